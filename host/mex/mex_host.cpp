// The host operations over the host's own mex.h, for the MEX file that MATLAB
// or Octave loads, and the exported entry that the host calls.
//
// mex.h may map the host's plain names onto versioned ones by macros. The
// host is therefore called only through the forwarders below, written before
// those macros are removed and the library's own declarations are seen.
#include "mex.h"

#include <cstdlib>

#include "host/mex/mex_interrupt.h"

namespace {

using HostArray = ::mxArray;

void HostEvalString(const char* command) { ::mexEvalString(command); }
void HostPrint(const char* text) { ::mexPrintf("%s", text); }
void HostRaiseError(const char* identifier, const char* message) { ::mexErrMsgIdAndTxt(identifier, "%s", message); }
bool HostIsChar(const HostArray* array) { return ::mxIsChar(array); }
bool HostIsCell(const HostArray* array) { return ::mxIsCell(array); }
HostArray* HostGetCell(const HostArray* array, mwIndex index) { return ::mxGetCell(array, index); }
int HostGetClassID(const HostArray* array) { return static_cast<int>(::mxGetClassID(array)); }
mwSize HostGetNumberOfElements(const HostArray* array) { return ::mxGetNumberOfElements(array); }
// On Windows the library opens the path as UTF-8 text through the
// wide-character API. MATLAB gives UTF-8 only through mxArrayToUTF8String
// (R2015a and later; its mxArrayToString gives the local code page before
// R2022a); the MATLAB builds define VEXLOAD_HOST_HAS_UTF8_TEXT for it.
// Octave's mex.h has no such function, and Octave's texts are UTF-8 already.
// On Linux and macOS the locale's text is what fopen takes.
#if defined(_WIN32) && defined(VEXLOAD_HOST_HAS_UTF8_TEXT)
char* HostArrayToString(const HostArray* array) { return ::mxArrayToUTF8String(array); }
#else
char* HostArrayToString(const HostArray* array) { return ::mxArrayToString(array); }
#endif
HostArray* HostCreateStruct(mwSize count, const mwSize* dimensions, int fieldCount, const char** names) {
  return ::mxCreateStructArray(count, dimensions, fieldCount, names);
}
void HostSetField(HostArray* structure, mwIndex index, const char* name, HostArray* value) {
  ::mxSetField(structure, index, name, value);
}
HostArray* HostCreateString(const char* text) { return ::mxCreateString(text); }
HostArray* HostCreateDoubleMatrix(mwSize rows, mwSize columns) { return ::mxCreateDoubleMatrix(rows, columns, mxREAL); }
double* HostGetPr(const HostArray* array) { return ::mxGetPr(array); }
HostArray* HostCreateNumeric(mwSize count, const mwSize* dimensions, int classId) {
  return ::mxCreateNumericArray(count, dimensions, static_cast<mxClassID>(classId), mxREAL);
}
// Without the zeros that mxCreateNumericArray writes over every element
// (Octave writes them at once): the load writes every element itself. MATLAB
// has it from R2015a, which its builds mark with VEXLOAD_HOST_HAS_UNINIT_ARRAYS;
// MathWorks documents its sizes as not const.
HostArray* HostCreateUninitNumeric(mwSize count, const mwSize* dimensions, int classId) {
#if defined(HAVE_OCTAVE) || defined(VEXLOAD_HOST_HAS_UNINIT_ARRAYS)
  return ::mxCreateUninitNumericArray(count, const_cast<mwSize*>(dimensions), static_cast<mxClassID>(classId), mxREAL);
#else
  return ::mxCreateNumericArray(count, dimensions, static_cast<mxClassID>(classId), mxREAL);
#endif
}
void HostDestroy(HostArray* array) { ::mxDestroyArray(array); }
void* HostGetData(const HostArray* array) { return ::mxGetData(array); }

}  // namespace

#undef mexEvalString
#undef mexPrintf
#undef mexErrMsgIdAndTxt
#undef mxIsChar
#undef mxIsCell
#undef mxGetCell
#undef mxGetClassID
#undef mxGetNumberOfElements
#undef mxArrayToString
#undef mxCreateStructArray_730
#undef mxSetField_730
#undef mxCreateString
#undef mxCreateDoubleMatrix_730
#undef mxGetPr
#undef mxCreateNumericArray_730
#undef mxCreateUninitNumericArray
#undef mxDestroyArray
#undef mxGetData

#include "host/mex/entry_point.h"
#include "host/mex/host_api.h"
#include "host/mex/image_functions.h"

namespace vexload::host {

namespace {
HostArray* In(const mxArray* array) { return reinterpret_cast<HostArray*>(const_cast<mxArray*>(array)); }
mxArray* Out(HostArray* array) { return reinterpret_cast<mxArray*>(array); }
}  // namespace

void mexEvalString(const char* command) { HostEvalString(command); }
void mexPrintf(const char* text) { HostPrint(text); }
void mexErrMsgIdAndTxt(const char* identifier, const char* message) { HostRaiseError(identifier, message); }
bool mxIsChar(const mxArray* array) { return HostIsChar(In(array)); }
bool mxIsCell(const mxArray* array) { return HostIsCell(In(array)); }
mxArray* mxGetCell(const mxArray* array, mwIndex index) {
  return Out(HostGetCell(In(array), static_cast<::mwIndex>(index)));
}
mxClassID mxGetClassID(const mxArray* array) { return static_cast<mxClassID>(HostGetClassID(In(array))); }
mwSize mxGetNumberOfElements(const mxArray* array) { return HostGetNumberOfElements(In(array)); }
char* mxArrayToString(const mxArray* array) { return HostArrayToString(In(array)); }
mxArray* mxCreateStructArray_730(mwSize dimensionCount, const mwSize* dimensions, int fieldCount,
                                 const char** fieldNames) {
  const ::mwSize hostDimensions[2] = {static_cast<::mwSize>(dimensions[0]), static_cast<::mwSize>(dimensions[1])};
  if (dimensionCount != 2) return nullptr;
  return Out(HostCreateStruct(2, hostDimensions, fieldCount, fieldNames));
}
void mxSetField_730(mxArray* structure, mwIndex index, const char* fieldName, mxArray* value) {
  HostSetField(In(structure), static_cast<::mwIndex>(index), fieldName, In(value));
}
mxArray* mxCreateString(const char* text) { return Out(HostCreateString(text)); }
mxArray* mxCreateDoubleMatrix_730(mwSize rows, mwSize columns, mxComplexity) {
  return Out(HostCreateDoubleMatrix(static_cast<::mwSize>(rows), static_cast<::mwSize>(columns)));
}
double* mxGetPr(const mxArray* array) { return HostGetPr(In(array)); }
mxArray* mxCreateNumericArray_730(mwSize dimensionCount, const mwSize* dimensions, mxClassID classId, mxComplexity) {
  if (dimensionCount != 2) return nullptr;
  const ::mwSize hostDimensions[2] = {static_cast<::mwSize>(dimensions[0]), static_cast<::mwSize>(dimensions[1])};
  return Out(HostCreateNumeric(2, hostDimensions, classId));
}
mxArray* mxCreateUninitNumericArray(mwSize dimensionCount, const mwSize* dimensions, mxClassID classId, mxComplexity) {
  if (dimensionCount != 2) return nullptr;
  const ::mwSize hostDimensions[2] = {static_cast<::mwSize>(dimensions[0]), static_cast<::mwSize>(dimensions[1])};
  return Out(HostCreateUninitNumeric(2, hostDimensions, classId));
}
void mxDestroyArray(mxArray* array) { HostDestroy(In(array)); }
void* mxGetData(const mxArray* array) { return HostGetData(In(array)); }
ReadContext CallContext() {
  ReadContext context;
  context.stop = mex_interrupt::FindInterruptCheck();
#ifdef _MSC_VER
  char* text = nullptr;
  std::size_t length = 0;
  if (_dupenv_s(&text, &length, "VEXLOAD_THREADS") == 0 && text != nullptr) {
    context.threads = ThreadCountOfText(text);
    std::free(text);
  }
#else
  context.threads = ThreadCountOfText(std::getenv("VEXLOAD_THREADS"));
#endif
  return context;
}
void RaiseInterrupt() { mex_interrupt::RaiseHostInterrupt(); }

}  // namespace vexload::host

// One MEX file is one function, named by the file: vexload, or the one its
// build names (VEXLOAD_MEX_FUNCTION_VEXFINFO, VEXLOAD_MEX_FUNCTION_VEXREAD).
#if defined(VEXLOAD_MEX_FUNCTION_VEXFINFO)
#define VEXLOAD_MEX_ENTRY vexload::FileInfoFunction
#elif defined(VEXLOAD_MEX_FUNCTION_VEXREAD)
#define VEXLOAD_MEX_ENTRY vexload::ReadImagesFunction
#else
#define VEXLOAD_MEX_ENTRY vexload::mexFunction
#endif

extern "C" void mexFunction(int nlhs, HostArray* plhs[], int nrhs, const HostArray* prhs[]) {
  VEXLOAD_MEX_ENTRY(nlhs, reinterpret_cast<vexload::host::mxArray**>(plhs), nrhs,
                    reinterpret_cast<const vexload::host::mxArray**>(prhs));
}
