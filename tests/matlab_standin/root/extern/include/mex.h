/* The stand-in's mex.h: the part of the C MEX API (libmex) that vexload uses,
 * declared from the signatures in MathWorks' C MEX API reference, and the
 * entry that every MEX file defines. Written for this project; it is not
 * MATLAB's header. */
#ifndef VEXLOAD_MATLAB_STANDIN_MEX_H
#define VEXLOAD_MATLAB_STANDIN_MEX_H

#include "matrix.h"

/* matlab_add_mex defines DLL_EXPORT_SYM for the MEX file's own sources (as
 * __declspec(dllexport) on Windows, default visibility elsewhere); the entry
 * is exported with it. */
#ifndef DLL_EXPORT_SYM
#ifdef _WIN32
#define DLL_EXPORT_SYM __declspec(dllexport)
#else
#define DLL_EXPORT_SYM __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The entry the host calls: nlhs outputs asked for, plhs[0] always offered;
 * nrhs arguments. */
DLL_EXPORT_SYM void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

/* Which API level the MEX file was built for (MX_TARGET_API_VERSION): defined
 * by extern/version/c_mexapi_version.c or cpp_mexapi_version.cpp, which
 * matlab_add_mex adds to every MEX file, and asked for by the host before
 * it calls the entry. */
DLL_EXPORT_SYM void mexfilerequiredapiversion(unsigned int* builtByRelease, unsigned int* targetApiVersion);

MX_STANDIN_API int mexPrintf(const char* message, ...);
MX_STANDIN_API int mexEvalString(const char* command);
/* Neither returns: the host ends the call with an error, unwinding it. */
MX_STANDIN_API void mexErrMsgTxt(const char* errormsg);
MX_STANDIN_API void mexErrMsgIdAndTxt(const char* errorid, const char* errormsg, ...);

#ifdef __cplusplus
}
#endif

#endif
