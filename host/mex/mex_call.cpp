#include "host/mex/mex_call.h"

#include <string>

#include "host/mex/entry_point.h"

namespace vexload {

void ReportError(ErrorCode code) {
  // A stopped load is no error of the file's: the host raises its interrupt.
  if (ErrorNumber(code) == 0) return;
  host::mexErrMsgIdAndTxt(ErrorIdentifier(code), ErrorMessage(code).text);
}

void RunMexCall(const MexFunctionShape& shape, int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  // Nothing would receive a further output, so no file is read for it.
  if (nlhs > shape.mostOutputs) {
    host::mexErrMsgIdAndTxt(shape.tooManyOutputsIdentifier, shape.tooManyOutputsMessage);
    return;
  }
  if (nrhs < 1) {
    host::mexEvalString((std::string("help ") + shape.name).c_str());
    return;
  }
  if (!host::mxIsChar(prhs[0])) {
    if (shape.notTextIdentifier != nullptr) {
      host::mexErrMsgIdAndTxt(shape.notTextIdentifier, kNotTextMessage);
    } else {
      // "filr" is the library's own text, kept as callers know it.
      host::mexPrintf("Argument has to be a filr name!\n");
    }
    return;
  }
  const MexCallResult result = shape.work(nlhs, plhs, nrhs, prhs);
  if (result.identifier != nullptr) {
    host::mexErrMsgIdAndTxt(result.identifier, result.message.text);
  } else if (result.outcome.code == ErrorCode::kStopped) {
    host::RaiseInterrupt();
  } else {
    ReportError(result.outcome.code);
  }
}

}  // namespace vexload
