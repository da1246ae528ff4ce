#include "host/mex/entry_point.h"

#include <optional>

#include "host/mex/mex_call.h"
#include "host/mex/result_record.h"

namespace vexload {

namespace {

// Loads the file into the record; every resource of the load is released
// before this returns, so the host error, which may not return, comes after.
// The data array has no owner object: MathWorks documents that mxDestroyArray
// is not to be called from a destructor, which MATLAB runs when its error
// unwinds the call. A failed load destroys it here; should the host end the
// call inside the load, the host reclaims it.
Outcome LoadIntoRecord(const char* path, host::mxArray* record) {
  host::mxArray* data = nullptr;
  const auto makeArray = [&data](const DataView& shape) { return MakeDataArray(shape, data); };
  FileDescription description;
  const Outcome outcome = LoadFile(path, makeArray, description, host::CallContext());
  if (!outcome.Succeeded()) {
    if (data != nullptr) host::mxDestroyArray(data);
    return outcome;
  }
  FillResultRecord(record, description, data);
  return outcome;
}

MexCallResult Load(int, host::mxArray* plhs[], int, const host::mxArray* prhs[]) {
  MexCallResult result;
  host::mxArray* record = CreateResultRecord();
  if (record == nullptr) {
    result.outcome = Outcome(ErrorCode::kUnknownError);
    return result;
  }
  // The host reclaims the text, and the record of a failed call.
  result.outcome = LoadIntoRecord(host::mxArrayToString(prhs[0]), record);
  // Octave copies a MEX file's result into an array of its own, where no
  // Ctrl-C is seen (about half a second a GiB): one that came after the
  // load's last question is taken here, before that copy.
  if (result.outcome.Succeeded() && IsStopRequested(host::CallContext().stop)) {
    result.outcome = Outcome(ErrorCode::kStopped);
  }
  if (result.outcome.Succeeded()) plhs[0] = record;
  return result;
}

constexpr MexFunctionShape kVexload{"vexload", 1, kTooManyOutputsIdentifier, kTooManyOutputsMessage, nullptr, Load};

}  // namespace

void mexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  RunMexCall(kVexload, nlhs, plhs, nrhs, prhs);
}

}  // namespace vexload
