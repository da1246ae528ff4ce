// The one skeleton of the calls of vexload, vexfinfo and vexread: the checks
// of the outputs asked for and of the file name, the help of a call without
// arguments, the function's own work, and then its outcome reported as the
// host's error or interrupt, after the work has released everything.
#pragma once

#include "host/mex/host_api.h"
#include "vexload/vexload.h"

namespace vexload {

// What the work of a call left to report: its outcome, or an error of the
// function's own (identifier and message), such as image numbers that name no
// image.
struct MexCallResult {
  Outcome outcome;
  const char* identifier = nullptr;
  ErrorMessageText message{};
};

struct MexFunctionShape {
  const char* name;  // "help <name>" for a call without arguments
  int mostOutputs;
  const char* tooManyOutputsIdentifier;
  const char* tooManyOutputsMessage;
  // The error of a file name that is not text; null: vexload's printed text.
  const char* notTextIdentifier;
  // The work, once the first argument is known to be text: it writes the
  // outputs on success and releases everything else before it returns.
  MexCallResult (*work)(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);
};

void RunMexCall(const MexFunctionShape& shape, int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);

}  // namespace vexload
