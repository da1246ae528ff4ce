#include "host/mex/entry_point.h"

#include <optional>

#include "host/mex/result_record.h"
#include "load/load_file.h"
#include "result/error_messages.h"

namespace vexload {

namespace {

// Loads the file into the record; every resource of the load is released
// before this returns, so the host error, which may not return, comes after.
// The data array has no owner object: MathWorks documents that mxDestroyArray
// is not to be called from a destructor, which MATLAB runs when its error
// unwinds the call. A failed load destroys it here; should the host end the
// call inside the load, the host reclaims it.
ErrorCode LoadIntoRecord(const char* path, host::mxArray* record) {
  host::mxArray* data = nullptr;
  const auto makeView = [&data](const DataBlockPlan& plan) -> std::optional<DataView> {
    const host::mwSize dimensions[2] = {plan.rows, plan.columns};
    data = host::mxCreateUninitNumericArray(2, dimensions, host::ClassOfElementKind(plan.kind), host::mxREAL);
    if (data == nullptr) return std::nullopt;
    return DataView{host::mxGetData(data), plan.rows, plan.columns, plan.kind};
  };
  FileDescription description;
  const ErrorCode code = LoadFile(path, makeView, description, {ArrayElements::kUninitialized}, host::InterruptCheck());
  if (code != ErrorCode::kSuccess) {
    if (data != nullptr) host::mxDestroyArray(data);
    return code;
  }
  FillResultRecord(record, description, data);
  return ErrorCode::kSuccess;
}

}  // namespace

void ReportError(ErrorCode code) {
  // A stopped load is no error of the file's: the host raises its interrupt.
  if (code == ErrorCode::kSuccess || code == ErrorCode::kStopped) return;
  host::mexErrMsgIdAndTxt(ErrorIdentifier(code), ErrorMessage(code).text);
}

void mexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  // Nothing would receive a second output, so no file is read for it.
  if (nlhs > 1) {
    host::mexErrMsgIdAndTxt(kTooManyOutputsIdentifier, kTooManyOutputsMessage);
    return;
  }
  if (nrhs < 1) {
    host::mexEvalString("help vexload");
    return;
  }
  if (!host::mxIsChar(prhs[0])) {
    // "filr" is the library's own text, kept as callers know it.
    host::mexPrintf("Argument has to be a filr name!\n");
    return;
  }
  host::mxArray* record = CreateResultRecord();
  if (record == nullptr) {
    ReportError(ErrorCode::kUnknownError);
    return;
  }
  // The host reclaims the text, and the record of a failed call.
  const char* path = host::mxArrayToString(prhs[0]);
  ErrorCode code = LoadIntoRecord(path, record);
  // Octave copies a MEX file's result into an array of its own, where no
  // Ctrl-C is seen (about half a second a GiB): one that came after the
  // load's last question is taken here, before that copy.
  if (code == ErrorCode::kSuccess && IsStopRequested(host::InterruptCheck())) code = ErrorCode::kStopped;
  if (code == ErrorCode::kStopped) {
    host::RaiseInterrupt();
    return;
  }
  if (code != ErrorCode::kSuccess) {
    ReportError(code);
    return;
  }
  plhs[0] = record;
}

}  // namespace vexload
