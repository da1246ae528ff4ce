// The library's only entry: s = vexload(filename), over the host operations.
#pragma once

#include "core/error_code.h"
#include "host/mex/host_api.h"

namespace vexload {

void mexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);

// Codes 0 and kStopped do nothing; any other code raises the host error with
// its message and identifier, which in MATLAB and Octave does not return.
void ReportError(ErrorCode code);

}  // namespace vexload
