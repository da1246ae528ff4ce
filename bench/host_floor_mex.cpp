// The host floor of a MEX load: a MEX file that only makes a zero-filled
// array and returns it, the least any MEX function that returns one pays
// (the host's allocation and, in Octave, its copy of the returned array).
//   a = vexload_host_floor(M, N, class)   class: uint8, uint16, single, double
#include <cstring>

#include "mex.h"

namespace {

mxClassID ClassNamed(const char* name) {
  if (std::strcmp(name, "uint8") == 0) return mxUINT8_CLASS;
  if (std::strcmp(name, "uint16") == 0) return mxUINT16_CLASS;
  if (std::strcmp(name, "single") == 0) return mxSINGLE_CLASS;
  if (std::strcmp(name, "double") == 0) return mxDOUBLE_CLASS;
  return mxUNKNOWN_CLASS;
}

}  // namespace

extern "C" void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  char name[16] = {};
  if (nrhs < 3 || !mxIsChar(prhs[2]) || mxGetString(prhs[2], name, sizeof name) != 0 ||
      ClassNamed(name) == mxUNKNOWN_CLASS) {
    mexErrMsgIdAndTxt("vexload_host_floor:usage", "usage: a = vexload_host_floor(M, N, class)");
    return;
  }
  const mwSize dimensions[2] = {static_cast<mwSize>(mxGetScalar(prhs[0])), static_cast<mwSize>(mxGetScalar(prhs[1]))};
  plhs[0] = mxCreateNumericArray(2, dimensions, ClassNamed(name), mxREAL);
}
