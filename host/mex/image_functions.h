// The entries of vexfinfo and vexread beside vexload's, over the same host
// operations: each is the mexFunction of a MEX file of its own name.
//
//   info = vexfinfo(filename)            the 30 fields but Data, no sample read
//   [info, images] = vexfinfo(filename)  and the number of whole images
//   data = vexread(filename, images)     the Data columns of the chosen images
#pragma once

#include "host/mex/host_api.h"
#include "vexload/vexload.h"

namespace vexload {

void FileInfoFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);
void ReadImagesFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);

}  // namespace vexload
