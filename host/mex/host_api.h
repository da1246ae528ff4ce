// The host operations the entry points use, under the host's own names.
//
// They are declared here, beside their users, the entry points of vexload,
// vexfinfo and vexread; one
// implementation is linked into each program:
//   host/mex/mex_host.cpp         forwards to the host's own mex.h (the MEX file),
//   tests/support/memory_host.cpp keeps arrays in process memory (unit tests
//                                 and fuzzing).
// mxArray is an opaque handle; each implementation gives it its meaning.
#pragma once

#include <cstddef>

#include "vexload/vexload.h"

namespace vexload::host {

struct mxArray;

using mwSize = std::size_t;
using mwIndex = std::size_t;

enum mxClassID : int {
  mxUNKNOWN_CLASS = 0,
  mxDOUBLE_CLASS = 6,
  mxSINGLE_CLASS = 7,
  mxUINT8_CLASS = 9,
  mxUINT16_CLASS = 11,
};

enum mxComplexity : int { mxREAL = 0 };

// The host's class of the library's element kind.
constexpr mxClassID ClassOfElementKind(ElementKind kind) {
  switch (kind) {
    case ElementKind::kDouble: return mxDOUBLE_CLASS;
    case ElementKind::kSingle: return mxSINGLE_CLASS;
    case ElementKind::kUint8: return mxUINT8_CLASS;
    case ElementKind::kUint16: return mxUINT16_CLASS;
  }
  return mxUNKNOWN_CLASS;
}

void mexEvalString(const char* command);
// Prints one fixed text; it is never used as a format.
void mexPrintf(const char* text);
// Ends the call with a host error. In MATLAB and Octave it does not return;
// in the memory host it records the error and returns. The message is passed
// to the host as data, never as a format.
void mexErrMsgIdAndTxt(const char* identifier, const char* message);

bool mxIsChar(const mxArray* array);
bool mxIsCell(const mxArray* array);
// Element index of a cell array; null for an empty cell.
mxArray* mxGetCell(const mxArray* array, mwIndex index);
// The class of any array; classes the library does not name come as their number.
mxClassID mxGetClassID(const mxArray* array);
mwSize mxGetNumberOfElements(const mxArray* array);
// A NUL-terminated 8-bit copy of the text, owned by the host; null when the
// host cannot make one.
char* mxArrayToString(const mxArray* array);

mxArray* mxCreateStructArray_730(mwSize dimensionCount, const mwSize* dimensions, int fieldCount,
                                 const char** fieldNames);
// The structure owns the value from then on.
void mxSetField_730(mxArray* structure, mwIndex index, const char* fieldName, mxArray* value);
mxArray* mxCreateString(const char* text);
mxArray* mxCreateDoubleMatrix_730(mwSize rows, mwSize columns, mxComplexity complexity);
double* mxGetPr(const mxArray* array);
// Every element is zero; null when the array cannot be made.
mxArray* mxCreateNumericArray_730(mwSize dimensionCount, const mwSize* dimensions, mxClassID classId,
                                  mxComplexity complexity);
// The same array without its zeros: the elements hold anything until the
// load writes them (MATLAB from R2015a, Octave). Null when it cannot be made.
mxArray* mxCreateUninitNumericArray(mwSize dimensionCount, const mwSize* dimensions, mxClassID classId,
                                    mxComplexity complexity);
void mxDestroyArray(mxArray* array);
// Address of element (0, 0); the elements follow column after column.
void* mxGetData(const mxArray* array);

// Not operations of mex.h: what the host gives each call to read with. Its
// stop check is the host's way to tell that the user asked to interrupt the
// call (Ctrl-C), found once per call, which never stops where the host offers
// no way to tell; its thread count the one the environment variable
// VEXLOAD_THREADS names, read at each call, else the library's default.
ReadContext CallContext();
// Ends a call whose load an interrupt stopped, after everything of the load
// is released, with the host's own interrupt. In Octave it does not return;
// in MATLAB it returns and leaves the interrupt to MATLAB; the memory host
// records it and returns.
void RaiseInterrupt();

}  // namespace vexload::host
