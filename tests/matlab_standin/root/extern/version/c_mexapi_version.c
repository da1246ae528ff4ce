/* Compiled into every C MEX file by matlab_add_mex: tells the host which API
 * level the file was built for. The stand-in's own version of this file. */
#include "mex.h"

void mexfilerequiredapiversion(unsigned int* builtByRelease, unsigned int* targetApiVersion) {
  *builtByRelease = MX_TARGET_API_VERSION;
  *targetApiVersion = MX_TARGET_API_VERSION;
}
