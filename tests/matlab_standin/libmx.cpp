// The stand-in's libmx: the C Matrix API functions of matrix.h over the
// memory host's arrays, exported under MATLAB's names, and the host's side of
// a call (standin_host.h). MATLAB's API functions take no context, so the
// host's memory is the one started on the calling thread.
#define MX_STANDIN_BUILDING_LIBRARY
#include "standin_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The memory host names it as the library does, without the suffix that
// matrix.h maps the documented name onto.
#undef mxCreateUninitNumericArray
#include "tests/support/memory_host.h"

namespace {

namespace mem = vexload::host;

// The exception that ends a call with the host's error, as MATLAB unwinds a
// MEX file's call: destructors on the way run.
struct CallEndedByError {};

struct HostState {
  mem::MemoryHost host;
  standin_MexFunction entry = nullptr;
  bool inCall = false;
  std::size_t destroyedWhileUnwinding = 0;
  // Counts numeric arrays down to the one refused; 0: none is.
  std::size_t numericRequestsToRefusal = 0;
  // What the last call left, for its standin_CallOutcome.
  std::string errorIdentifier;
  std::string errorMessage;
  std::string printedText;
  std::string evaluatedCommands;
  // Field names handed out by mxGetFieldNameByNumber, until the next call.
  std::vector<std::unique_ptr<std::string>> fieldNames;
};

thread_local HostState* currentHost = nullptr;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "MATLAB stand-in: %s\n", what);
  std::abort();
}

HostState& Current() {
  if (currentHost == nullptr) Fail("no host started on this thread");
  return *currentHost;
}

mem::mxArray* Of(const mxArray* array) { return reinterpret_cast<mem::mxArray*>(const_cast<mxArray*>(array)); }
mxArray* Handle(mem::mxArray* array) { return reinterpret_cast<mxArray*>(array); }
mxArray* Handle(const mem::mxArray* array) { return Handle(const_cast<mem::mxArray*>(array)); }

// The memory host's call runs this in place of the entry, with its handles.
void CallEntry(int nlhs, mem::mxArray* plhs[], int nrhs, const mem::mxArray* prhs[]) {
  HostState& state = Current();
  try {
    state.entry(nlhs, reinterpret_cast<mxArray**>(plhs), nrhs, reinterpret_cast<const mxArray**>(prhs));
  } catch (const CallEndedByError&) {
    // The memory host holds the error.
  } catch (...) {
    // MATLAB turns an exception that leaves a MEX file into an error.
    mem::mexErrMsgIdAndTxt("MATLAB:standin:exceptionLeftMexFile", "An exception left the MEX file.");
  }
}

// MATLAB ends a MEX file's call when it cannot make a numeric array, rather
// than return none: the refused request raises the out-of-memory error.
void RefuseWhenCounted() {
  HostState& state = Current();
  if (state.inCall && state.numericRequestsToRefusal > 0 && --state.numericRequestsToRefusal == 0) {
    standin_RaiseError("MATLAB:nomem", "Out of memory.");
  }
}

mxArray* MadeOrRaised(mem::mxArray* array) {
  if (array == nullptr && Current().inCall) {
    standin_RaiseError("MATLAB:standin:unsupported", "The stand-in makes real 2-D arrays of four classes only.");
  }
  return Handle(array);
}

bool IsKind(const mxArray* array, mem::ArrayKind kind) { return mem::KindOf(Of(array)) == kind; }

}  // namespace

extern "C" {

mxArray* mxCreateNumericArray_730(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag) {
  RefuseWhenCounted();
  return MadeOrRaised(mem::mxCreateNumericArray_730(ndim, dims, static_cast<mem::mxClassID>(classid),
                                                    static_cast<mem::mxComplexity>(flag)));
}

mxArray* mxCreateUninitNumericArray_730(size_t ndim, size_t* dims, mxClassID classid, mxComplexity flag) {
  RefuseWhenCounted();
  return MadeOrRaised(mem::mxCreateUninitNumericArray(ndim, dims, static_cast<mem::mxClassID>(classid),
                                                      static_cast<mem::mxComplexity>(flag)));
}

mxArray* mxCreateDoubleMatrix_730(mwSize m, mwSize n, mxComplexity flag) {
  RefuseWhenCounted();
  return MadeOrRaised(mem::mxCreateDoubleMatrix_730(m, n, static_cast<mem::mxComplexity>(flag)));
}

mxArray* mxCreateDoubleScalar(double value) {
  mxArray* scalar = mxCreateDoubleMatrix_730(1, 1, mxREAL);
  if (scalar != nullptr) *mxGetPr(scalar) = value;
  return scalar;
}

mxArray* mxCreateString(const char* str) { return Handle(mem::mxCreateString(str)); }

mxArray* mxCreateStructArray_730(mwSize ndim, const mwSize* dims, int nfields, const char** fieldnames) {
  return Handle(mem::mxCreateStructArray_730(ndim, dims, nfields, fieldnames));
}

void mxDestroyArray(mxArray* pm) {
  // MathWorks documents that mxDestroyArray is not to be called from a
  // destructor, which MATLAB runs when an error unwinds the call.
  if (std::uncaught_exceptions() > 0) ++Current().destroyedWhileUnwinding;
  mem::mxDestroyArray(Of(pm));
}

void mxSetField_730(mxArray* pm, mwIndex index, const char* fieldname, mxArray* pvalue) {
  mem::mxSetField_730(Of(pm), index, fieldname, Of(pvalue));
}

mxArray* mxGetField_730(const mxArray* pm, mwIndex index, const char* fieldname) {
  if (!IsKind(pm, mem::ArrayKind::kStruct) || index != 0) return nullptr;
  return Handle(mem::GetField(Of(pm), fieldname));
}

int mxGetNumberOfFields(const mxArray* pm) {
  return IsKind(pm, mem::ArrayKind::kStruct) ? static_cast<int>(mem::FieldNames(Of(pm)).size()) : 0;
}

const char* mxGetFieldNameByNumber(const mxArray* pm, int fieldnumber) {
  if (fieldnumber < 0 || fieldnumber >= mxGetNumberOfFields(pm)) return nullptr;
  auto& names = Current().fieldNames;
  names.push_back(std::make_unique<std::string>(mem::FieldNames(Of(pm))[static_cast<std::size_t>(fieldnumber)]));
  return names.back()->c_str();
}

bool mxIsChar(const mxArray* pm) { return mem::mxIsChar(Of(pm)); }
// The stand-in makes no cell arrays.
bool mxIsCell(const mxArray*) { return false; }
mxArray* mxGetCell_730(const mxArray*, mwIndex) { return nullptr; }
bool mxIsStruct(const mxArray* pm) { return IsKind(pm, mem::ArrayKind::kStruct); }
bool mxIsNumeric(const mxArray* pm) { return IsKind(pm, mem::ArrayKind::kNumeric); }

mxClassID mxGetClassID(const mxArray* pm) {
  switch (mem::KindOf(Of(pm))) {
    case mem::ArrayKind::kChar: return mxCHAR_CLASS;
    case mem::ArrayKind::kStruct: return mxSTRUCT_CLASS;
    case mem::ArrayKind::kNumeric: break;
  }
  return static_cast<mxClassID>(mem::ClassOf(Of(pm)));
}

size_t mxGetM(const mxArray* pm) { return mem::mxGetM(Of(pm)); }
size_t mxGetN(const mxArray* pm) { return mem::mxGetN(Of(pm)); }
size_t mxGetNumberOfElements(const mxArray* pm) { return mxGetM(pm) * mxGetN(pm); }

// 0 for what is not one of the numeric classes the stand-in makes.
size_t mxGetElementSize(const mxArray* pm) {
  const std::optional<vexload::ElementKind> kind = mem::ElementKindOf(Of(pm));
  return kind ? vexload::ElementSize(*kind) : 0;
}

void* mxGetData(const mxArray* pm) { return mem::mxGetData(Of(pm)); }
mxDouble* mxGetPr(const mxArray* pm) { return mem::mxGetPr(Of(pm)); }

// The stand-in's texts are 8-bit already: both give the bytes as stored.
char* mxArrayToString(const mxArray* array_ptr) { return mem::mxArrayToString(Of(array_ptr)); }
char* mxArrayToUTF8String(const mxArray* array_ptr) { return mem::mxArrayToString(Of(array_ptr)); }

int mxGetString_730(const mxArray* pm, char* str, mwSize strlen) {
  if (!mxIsChar(pm) || strlen == 0) return 1;
  const std::string text = mem::CharText(Of(pm));
  const std::size_t copied = text.size() < strlen ? text.size() : strlen - 1;
  std::memcpy(str, text.data(), copied);
  str[copied] = '\0';
  return copied == text.size() ? 0 : 1;
}

void standin_StartHost(void) {
  if (currentHost != nullptr) Fail("a host is started on this thread already");
  currentHost = new HostState();
}

void standin_StopHost(void) {
  delete &Current();
  currentHost = nullptr;
}

size_t standin_LiveArrayCount(void) { return mem::LiveArrayCount(Current().host); }

void standin_RefuseNumericRequest(size_t count) { Current().numericRequestsToRefusal = count; }

void standin_CallMexFunction(standin_MexFunction entry, int nlhs, int nrhs, const mxArray* prhs[],
                             standin_CallOutcome* outcome) {
  HostState& state = Current();
  if (state.inCall) Fail("a call while another runs");
  state.entry = entry;
  state.inCall = true;
  state.destroyedWhileUnwinding = 0;
  state.fieldNames.clear();
  std::vector<const mem::mxArray*> arguments;
  for (int i = 0; i < nrhs; ++i) arguments.push_back(Of(prhs[i]));
  mem::CallOutcome call = mem::CallMex(state.host, &CallEntry, arguments, nlhs);
  state.inCall = false;

  state.errorIdentifier = call.errorIdentifier;
  state.errorMessage = call.errorMessage;
  state.printedText = call.printedText;
  state.evaluatedCommands.clear();
  for (const std::string& command : call.evaluatedCommands) state.evaluatedCommands += command + "\n";
  outcome->result = Handle(call.result);
  outcome->errorRaised = call.errorRaised ? 1 : 0;
  outcome->errorIdentifier = state.errorIdentifier.c_str();
  outcome->errorMessage = state.errorMessage.c_str();
  outcome->printedText = state.printedText.c_str();
  outcome->evaluatedCommands = state.evaluatedCommands.c_str();
  outcome->arraysLeftToHost = call.arraysLeftToHost;
  outcome->destroyedWhileUnwinding = state.destroyedWhileUnwinding;
}

void standin_RecordPrint(const char* text) { mem::mexPrintf(text); }
void standin_RecordEval(const char* command) { mem::mexEvalString(command); }

void standin_RaiseError(const char* identifier, const char* message) {
  if (!Current().inCall) Fail("an error raised outside a call");
  mem::mexErrMsgIdAndTxt(identifier, message);
  throw CallEndedByError{};
}

}  // extern "C"
