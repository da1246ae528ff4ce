/* The stand-in's matrix.h: the part of the C Matrix API (libmx) that vexload
 * and the stand-in's host program use, declared from the signatures in
 * MathWorks' C Matrix API reference. Written for this project; it is not
 * MATLAB's header.
 *
 * The API level is named as "mex -R2017b" and matlab_add_mex(... R2017b)
 * name it, through MATLAB_DEFAULT_RELEASE. At that level sizes are size_t and
 * the functions whose arguments are sizes or indices take their 64-bit names,
 * with the suffix _730 (mxCreateNumericArray is mxCreateNumericArray_730).
 * Unlike MATLAB, which falls back to a default level, the stand-in refuses a
 * build that names none, so that a build against it shows the level is
 * pinned. */
#ifndef VEXLOAD_MATLAB_STANDIN_MATRIX_H
#define VEXLOAD_MATLAB_STANDIN_MATRIX_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#define MX_STANDIN_API_OF_R2017b 730
#define MX_STANDIN_JOIN(a, b) a##b
#define MX_STANDIN_API_OF(release) MX_STANDIN_JOIN(MX_STANDIN_API_OF_, release)

#ifndef MATLAB_DEFAULT_RELEASE
#error "No API level is named: build with -R2017b (MATLAB_DEFAULT_RELEASE=R2017b)"
#endif
/* 730 for -R2017b; any other release expands to an unknown name, 0 here. */
#define MX_TARGET_API_VERSION MX_STANDIN_API_OF(MATLAB_DEFAULT_RELEASE)
#if MX_TARGET_API_VERSION != 730
#error "The stand-in implements the R2017b API (MATLAB_DEFAULT_RELEASE=R2017b) only"
#endif

/* The stand-in's own libraries export their functions; a MEX file imports them. */
#ifdef MX_STANDIN_BUILDING_LIBRARY
#ifdef _WIN32
#define MX_STANDIN_API __declspec(dllexport)
#else
#define MX_STANDIN_API __attribute__((visibility("default")))
#endif
#else
#define MX_STANDIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;

typedef size_t mwSize;
typedef size_t mwIndex;
typedef ptrdiff_t mwSignedIndex;

typedef double mxDouble;

/* In the order of the reference's list of classes: 6 double, 7 single, 9 uint8, 11 uint16. */
typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX } mxComplexity;

/* Creating and destroying. */
MX_STANDIN_API mxArray* mxCreateNumericArray_730(mwSize ndim, const mwSize* dims, mxClassID classid,
                                                 mxComplexity flag);
MX_STANDIN_API mxArray* mxCreateUninitNumericArray_730(size_t ndim, size_t* dims, mxClassID classid,
                                                       mxComplexity flag);
MX_STANDIN_API mxArray* mxCreateDoubleMatrix_730(mwSize m, mwSize n, mxComplexity flag);
MX_STANDIN_API mxArray* mxCreateDoubleScalar(double value);
MX_STANDIN_API mxArray* mxCreateString(const char* str);
MX_STANDIN_API mxArray* mxCreateStructArray_730(mwSize ndim, const mwSize* dims, int nfields,
                                                const char** fieldnames);
MX_STANDIN_API void mxDestroyArray(mxArray* pm);

/* Structures. */
MX_STANDIN_API void mxSetField_730(mxArray* pm, mwIndex index, const char* fieldname, mxArray* pvalue);
MX_STANDIN_API mxArray* mxGetField_730(const mxArray* pm, mwIndex index, const char* fieldname);
MX_STANDIN_API int mxGetNumberOfFields(const mxArray* pm);
MX_STANDIN_API const char* mxGetFieldNameByNumber(const mxArray* pm, int fieldnumber);

/* Tests and sizes. */
MX_STANDIN_API bool mxIsChar(const mxArray* pm);
MX_STANDIN_API bool mxIsCell(const mxArray* pm);
MX_STANDIN_API mxArray* mxGetCell_730(const mxArray* pm, mwIndex index);
MX_STANDIN_API bool mxIsStruct(const mxArray* pm);
MX_STANDIN_API bool mxIsNumeric(const mxArray* pm);
MX_STANDIN_API mxClassID mxGetClassID(const mxArray* pm);
MX_STANDIN_API size_t mxGetM(const mxArray* pm);
MX_STANDIN_API size_t mxGetN(const mxArray* pm);
MX_STANDIN_API size_t mxGetNumberOfElements(const mxArray* pm);
MX_STANDIN_API size_t mxGetElementSize(const mxArray* pm);

/* Elements and text. */
MX_STANDIN_API void* mxGetData(const mxArray* pm);
MX_STANDIN_API mxDouble* mxGetPr(const mxArray* pm);
MX_STANDIN_API char* mxArrayToString(const mxArray* array_ptr);
MX_STANDIN_API char* mxArrayToUTF8String(const mxArray* array_ptr);
MX_STANDIN_API int mxGetString_730(const mxArray* pm, char* str, mwSize strlen);

#ifdef __cplusplus
}
#endif

/* The documented names, mapped onto the R2017b names. */
#define mxCreateNumericArray mxCreateNumericArray_730
#define mxCreateUninitNumericArray mxCreateUninitNumericArray_730
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_730
#define mxCreateStructArray mxCreateStructArray_730
#define mxSetField mxSetField_730
#define mxGetField mxGetField_730
#define mxGetCell mxGetCell_730
#define mxGetString mxGetString_730

#endif
