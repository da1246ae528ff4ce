/* The stand-in's own functions, beside MATLAB's: what its host program (the
 * test driver) does where MATLAB would, and what libmex asks of libmx. A MEX
 * file must import none of them. */
#ifndef VEXLOAD_MATLAB_STANDIN_HOST_H
#define VEXLOAD_MATLAB_STANDIN_HOST_H

#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*standin_MexFunction)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

/* What one call of a MEX file left behind, once the host has cleaned up
 * after it. The texts stay valid until the next call. */
typedef struct standin_CallOutcome {
  mxArray* result; /* plhs[0], owned by the caller; null after an error */
  int errorRaised;
  const char* errorIdentifier;
  const char* errorMessage;
  const char* printedText;
  const char* evaluatedCommands;  /* one a line */
  size_t arraysLeftToHost;        /* made by the call and reclaimed by the host */
  size_t destroyedWhileUnwinding; /* mxDestroyArray calls while an error unwound the call */
} standin_CallOutcome;

/* The started host holds the memory: every array lives in it until destroyed
 * or until the host stops. One host a thread at a time. */
MX_STANDIN_API void standin_StartHost(void);
MX_STANDIN_API void standin_StopHost(void);
MX_STANDIN_API size_t standin_LiveArrayCount(void);
/* The count-th numeric array that a call asks for from now on (1: the next) is
 * refused, and the refusal ends the call with the host's out-of-memory error,
 * as MATLAB ends a MEX file's call; 0 refuses none. */
MX_STANDIN_API void standin_RefuseNumericRequest(size_t count);

/* Calls the entry as the host does: fresh output slots, the error of
 * mexErrMsgIdAndTxt caught where it ends the call, then every array the call
 * made and neither returned nor stored reclaimed. */
MX_STANDIN_API void standin_CallMexFunction(standin_MexFunction entry, int nlhs, int nrhs, const mxArray* prhs[],
                                            standin_CallOutcome* outcome);

/* libmex's half of the host, kept in libmx with the memory. */
MX_STANDIN_API void standin_RecordPrint(const char* text);
MX_STANDIN_API void standin_RecordEval(const char* command);
/* Records the error and unwinds the call; does not return. */
MX_STANDIN_API void standin_RaiseError(const char* identifier, const char* message);

#ifdef __cplusplus
}
#endif

#endif
