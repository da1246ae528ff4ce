// The library's only entry: s = vexload(filename).
#pragma once

#include "host/host_api.h"
#include "result/error_code.h"

namespace vexload {

void mexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);

// Opens, reads and closes the file at path and fills the record, owning every
// resource of the load; on a nonzero code nothing of the load is left alive.
ErrorCode LoadFileIntoRecord(const char* path, host::mxArray* record);

}  // namespace vexload
