// The library's entry: s = vexload(filename), over the host operations.
#pragma once

#include "host/mex/host_api.h"
#include "vexload/vexload.h"

namespace vexload {

void mexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);

// A file's error (1 to 5) raises the host error with its message and
// identifier, which in MATLAB and Octave does not return; other outcomes do
// nothing.
void ReportError(ErrorCode code);

}  // namespace vexload
