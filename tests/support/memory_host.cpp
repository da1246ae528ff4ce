/*
 * Stands in for MATLAB's mx and mex functions with ordinary heap objects, so that entry-point code
 * can run in a test and be inspected afterwards. An mxArray pointer is really a MemoryArray,
 * registered on creation in the liveArrays of the thread's current MemoryHost and removed by
 * Release together with its fields. CallMex resets the host's record of the last call, runs the
 * function, collects errors, text and result, and frees whatever the call made but did not return.
 * A MemoryHost must exist on the thread before an array is made, and nested hosts must end in
 * reverse order of construction.
 */
#include "tests/support/memory_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/data_memory.h"

namespace vexload::host {

// The object behind an mxArray handle; kind decides which members carry meaning. In a structure
// the three field vectors have equal length and share one slot index. Ownership forms a tree: an
// array sits in at most one slot, and its owner frees it.
struct MemoryArray {
  ArrayKind kind = ArrayKind::kNumeric;
  mxClassID classId = mxUNKNOWN_CLASS;
  mwSize rows = 0;
  mwSize columns = 0;
  std::unique_ptr<unsigned char, DataMemoryDeleter> data;  // numeric elements
  std::string text;                                        // char arrays
  std::vector<std::string> fieldNames;                     // structures
  std::vector<MemoryArray*> fieldValues;
  // Counts assignments to each slot, so a field written twice shows 2 even though only the last
  // value remains.
  std::vector<int> fieldSetCounts;
  MemoryArray* owner = nullptr;  // the structure that holds it
  // Grows with each array made on the thread; CallMex uses it to tell a call's own arrays from
  // earlier ones.
  std::uint64_t serial = 0;
};

namespace {

// Both are per thread. A host made on one thread is not current on another, so creating an array
// from a worker thread without its own host ends in the abort below.
thread_local MemoryHost* currentHost = nullptr;
thread_local std::uint64_t nextSerial = 1;

MemoryHost& Current() {
  if (currentHost == nullptr) {
    std::fputs("memory host: no MemoryHost is current on this thread\n", stderr);
    std::abort();
  }
  return *currentHost;
}

// Valid only for pointers that came from Handle. Null passes through as null in both directions,
// which unset fields rely on.
MemoryArray* Of(const mxArray* array) { return reinterpret_cast<MemoryArray*>(const_cast<mxArray*>(array)); }

mxArray* Handle(MemoryArray* array) { return reinterpret_cast<mxArray*>(array); }

MemoryArray* NewArray(ArrayKind kind) {
  auto* array = new MemoryArray();
  array->kind = kind;
  array->serial = nextSerial++;
  Current().liveArrays.push_back(array);
  return array;
}

// Frees the fields first, then the array. The owner's slot is not cleared, so this must be called
// on a root; the callers either climb to the root, skip owned arrays or abort on them.
void Release(MemoryArray* array) {
  for (MemoryArray* value : array->fieldValues) {
    if (value != nullptr) Release(value);
  }
  auto& live = Current().liveArrays;
  live.erase(std::remove(live.begin(), live.end(), array), live.end());
  delete array;
}

// These four classes are the only ones a numeric array can be made of here.
std::optional<ElementKind> ElementKindOfClass(mxClassID classId) {
  switch (classId) {
    case mxDOUBLE_CLASS: return ElementKind::kDouble;
    case mxSINGLE_CLASS: return ElementKind::kSingle;
    case mxUINT8_CLASS: return ElementKind::kUint8;
    case mxUINT16_CLASS: return ElementKind::kUint16;
    default: return std::nullopt;
  }
}

// 0 for a class without elements of its own.
std::size_t ElementSizeOfClass(mxClassID classId) {
  const std::optional<ElementKind> kind = ElementKindOfClass(classId);
  return kind ? ElementSize(*kind) : 0;
}

}  // namespace

MemoryHost::MemoryHost() : previous(currentHost) { currentHost = this; }

MemoryHost::~MemoryHost() {
  while (!liveArrays.empty()) {
    // Release shrinks liveArrays, so each round starts again from the back instead of iterating.
    // With a structure and then its two fields in the list, the last field leads up to the
    // structure, and one Release removes all three.
    MemoryArray* root = liveArrays.back();
    while (root->owner != nullptr) root = root->owner;
    Release(root);
  }
  // Restored only after the loop, because Release removes arrays from the list of the current
  // host.
  currentHost = previous;
}

void mexEvalString(const char* command) { Current().evaluatedCommands.emplace_back(command); }

void mexPrintf(const char* text) { Current().printedText += text; }

// Records the error and returns, whereas MATLAB's function does not come back to its caller. Code
// after the call therefore still runs here. A second error replaces the identifier and message,
// while the count keeps both.
void mexErrMsgIdAndTxt(const char* identifier, const char* message) {
  MemoryHost& host = Current();
  ++host.errorCount;
  host.errorIdentifier = identifier;
  host.errorMessage = message;
}

bool mxIsChar(const mxArray* array) { return Of(array)->kind == ArrayKind::kChar; }

// The memory host makes no cell arrays.
bool mxIsCell(const mxArray*) { return false; }
mxArray* mxGetCell(const mxArray*, mwIndex) { return nullptr; }

mxClassID mxGetClassID(const mxArray* array) {
  const MemoryArray* source = Of(array);
  // Char and structure arrays keep classId at mxUNKNOWN_CLASS, so their class is derived from
  // kind. ClassOf below reports them as unknown instead.
  switch (source->kind) {
    case ArrayKind::kNumeric: return source->classId;
    case ArrayKind::kChar: return static_cast<mxClassID>(4);    // mxCHAR_CLASS
    case ArrayKind::kStruct: return static_cast<mxClassID>(2);  // mxSTRUCT_CLASS
  }
  return mxUNKNOWN_CLASS;
}

mwSize mxGetNumberOfElements(const mxArray* array) {
  const MemoryArray* source = Of(array);
  return source->kind == ArrayKind::kStruct ? 1 : source->rows * source->columns;
}

char* mxArrayToString(const mxArray* array) {
  const MemoryArray* source = Of(array);
  if (source->kind != ArrayKind::kChar) return nullptr;
  auto copy = std::make_unique<char[]>(source->text.size() + 1);
  std::memcpy(copy.get(), source->text.c_str(), source->text.size() + 1);
  char* text = copy.get();
  // The host keeps the copy, and the pointer stays good until CallMex clears these texts at its
  // end; the caller must not free it. Moving the unique_ptr does not move the characters, so the
  // address taken before remains valid.
  Current().argumentTexts.push_back(std::move(copy));
  return text;
}

mxArray* mxCreateStructArray_730(mwSize dimensionCount, const mwSize* dimensions, int fieldCount,
                                 const char** fieldNames) {
  // Only a single 1x1 structure can be made; other shapes give null.
  if (dimensionCount != 2 || dimensions[0] != 1 || dimensions[1] != 1 || fieldCount < 0) return nullptr;
  MemoryArray* array = NewArray(ArrayKind::kStruct);
  array->rows = 1;
  array->columns = 1;
  for (int i = 0; i < fieldCount; ++i) array->fieldNames.emplace_back(fieldNames[i]);
  array->fieldValues.assign(static_cast<std::size_t>(fieldCount), nullptr);
  array->fieldSetCounts.assign(static_cast<std::size_t>(fieldCount), 0);
  return Handle(array);
}

void mxSetField_730(mxArray* structure, mwIndex index, const char* fieldName, mxArray* value) {
  MemoryArray* target = Of(structure);
  // A wrong kind, index or field name is ignored silently. The value then stays without an owner,
  // and CallMex counts it as left to the host if the call made it.
  if (target->kind != ArrayKind::kStruct || index != 0) return;
  auto name = std::find(target->fieldNames.begin(), target->fieldNames.end(), fieldName);
  if (name == target->fieldNames.end()) return;
  auto slot = static_cast<std::size_t>(name - target->fieldNames.begin());
  // Like MATLAB, a replaced value is not released; it stays the caller's.
  if (target->fieldValues[slot] != nullptr) target->fieldValues[slot]->owner = nullptr;
  target->fieldValues[slot] = Of(value);
  ++target->fieldSetCounts[slot];
  // Set after the old value was detached, so storing the same array again in its slot leaves it
  // owned. A null value empties the slot.
  if (value != nullptr) Of(value)->owner = target;
}

mxArray* mxCreateString(const char* text) {
  MemoryArray* array = NewArray(ArrayKind::kChar);
  array->classId = mxUNKNOWN_CLASS;
  array->text = text;
  // An empty text becomes 0x0, not 1x0.
  array->rows = array->text.empty() ? 0 : 1;
  array->columns = array->text.size();
  return Handle(array);
}

mxArray* mxCreateDoubleMatrix_730(mwSize rows, mwSize columns, mxComplexity complexity) {
  const mwSize dimensions[2] = {rows, columns};
  return mxCreateNumericArray_730(2, dimensions, mxDOUBLE_CLASS, complexity);
}

double* mxGetPr(const mxArray* array) {
  MemoryArray* source = Of(array);
  if (source->kind != ArrayKind::kNumeric || source->classId != mxDOUBLE_CLASS) return nullptr;
  return reinterpret_cast<double*>(source->data.get());
}

namespace {

mxArray* CreateNumericArray(mwSize dimensionCount, const mwSize* dimensions, mxClassID classId, mxComplexity complexity,
                            bool zeroed) {
  const std::size_t elementSize = ElementSizeOfClass(classId);
  // An element size of zero marks a class without elements, and refusing it here also keeps the
  // divisions below from dividing by zero.
  if (dimensionCount != 2 || elementSize == 0 || complexity != mxREAL) return nullptr;
  const mwSize rows = dimensions[0];
  const mwSize columns = dimensions[1];
  MemoryHost& host = Current();
  // Saturates instead of wrapping. For 2^32 x 2^32 doubles, UINT64_MAX / 8 / 2^32 is 2^29 - 1,
  // fewer than the columns asked for, so the request is recorded as UINT64_MAX.
  const std::uint64_t asked =
      rows != 0 && columns > UINT64_MAX / elementSize / rows ? UINT64_MAX : std::uint64_t{rows} * columns * elementSize;
  // Recorded before the limit is applied, so refused requests count towards the largest as well.
  host.largestNumericRequest = std::max(host.largestNumericRequest, asked);
  const std::size_t limit = host.numericByteLimit;
  // Dividing the limit avoids an overflowing product. With a limit of 100 bytes and 3 rows of
  // doubles, 100 / 8 / 3 gives 4 columns: 4 take 96 bytes and pass, 5 would take 120 and are
  // refused.
  if (rows != 0 && columns > limit / elementSize / rows) {
    ++host.refusedNumericRequests;
    return nullptr;
  }
  const std::size_t bytes = rows * columns * elementSize;
  if (bytes > limit) {
    ++host.refusedNumericRequests;
    return nullptr;
  }
  // Placed for huge pages as the Python module's arrays are; both kinds keep
  // the pages of a large array untouched until they are written.
  void* memory = AllocateDataMemory(bytes, 1, zeroed ? DataMemoryFill::kZeroed : DataMemoryFill::kUninitialized);
  // Running out of memory is not counted as a refusal, and nothing has been registered with the
  // host yet.
  if (memory == nullptr) return nullptr;
  // Gives an uninitialized array known contents when the test sets a fill byte, so code that
  // wrongly expects zeros there can be noticed. It writes to every page of the array.
  if (!zeroed && host.uninitializedFill) std::memset(memory, *host.uninitializedFill, bytes);
  MemoryArray* array = NewArray(ArrayKind::kNumeric);
  array->classId = classId;
  array->rows = rows;
  array->columns = columns;
  array->data.reset(static_cast<unsigned char*>(memory));
  return Handle(array);
}

}  // namespace

mxArray* mxCreateNumericArray_730(mwSize dimensionCount, const mwSize* dimensions, mxClassID classId,
                                  mxComplexity complexity) {
  return CreateNumericArray(dimensionCount, dimensions, classId, complexity, true);
}

mxArray* mxCreateUninitNumericArray(mwSize dimensionCount, const mwSize* dimensions, mxClassID classId,
                                    mxComplexity complexity) {
  return CreateNumericArray(dimensionCount, dimensions, classId, complexity, false);
}

// One object for the process, made on first use. It belongs to no host, so settings persist from
// one MemoryHost to the next until they are changed.
CallSettings& SettingsOfCalls() {
  static CallSettings settings;
  return settings;
}

ReadContext CallContext() {
  const CallSettings& settings = SettingsOfCalls();
  ReadContext context;
  // The stop check belongs to the thread's current host, so this must run on a thread that has
  // one.
  context.stop = Current().interruptCheck;
  context.threads = settings.threads;
  context.parallelMinimumBytes = settings.parallelMinimumBytes;
  context.pieceBytes = settings.pieceBytes;
  return context;
}

// Only counts; CallMex later reports the interrupt and withholds the result.
void RaiseInterrupt() { ++Current().interruptCount; }

void mxDestroyArray(mxArray* array) {
  if (array == nullptr) return;
  MemoryArray* target = Of(array);
  // Freeing an owned array would leave a dangling pointer in the structure's slot, to be freed
  // again with the structure.
  if (target->owner != nullptr) {
    std::fputs("memory host: mxDestroyArray on an array that a structure owns\n", stderr);
    std::abort();
  }
  Release(target);
}

mwSize mxGetM(const mxArray* array) { return Of(array)->rows; }
mwSize mxGetN(const mxArray* array) { return Of(array)->columns; }
// Null for char and structure arrays, which hold no element memory.
void* mxGetData(const mxArray* array) { return Of(array)->data.get(); }

CallOutcome CallMex(MemoryHost& host, MexFunction function, const std::vector<const mxArray*>& arguments,
                    int outputCount) {
  // Only the record of a single call is reset. The numeric request statistics are left as they are
  // and accumulate over calls.
  host.evaluatedCommands.clear();
  host.printedText.clear();
  host.interruptCount = 0;
  host.errorCount = 0;
  host.errorIdentifier.clear();
  host.errorMessage.clear();
  // Arrays made from here on have this serial or a higher one; the arguments were made earlier and
  // so escape the cleanup below.
  const std::uint64_t firstSerial = nextSerial;

  // The host always offers at least the first output slot.
  std::vector<mxArray*> outputs(static_cast<std::size_t>(std::max(outputCount, 1)), nullptr);
  function(outputCount, outputs.data(), static_cast<int>(arguments.size()),
           const_cast<const mxArray**>(arguments.data()));

  CallOutcome outcome;
  outcome.interruptRaised = host.interruptCount > 0;
  outcome.errorRaised = host.errorCount > 0;
  outcome.errorIdentifier = host.errorIdentifier;
  outcome.errorMessage = host.errorMessage;
  outcome.printedText = host.printedText;
  outcome.evaluatedCommands = host.evaluatedCommands;
  // After an error or interrupt the output is withheld, so an array the call had already stored
  // there is released below as left behind.
  outcome.result = outcome.errorRaised || outcome.interruptRaised ? nullptr : outputs[0];

  // Collected first, because Release erases from the list being walked. Owned arrays are skipped
  // as they go with their root: an abandoned structure with three fields counts as one.
  std::vector<MemoryArray*> leftBehind;
  for (MemoryArray* array : host.liveArrays) {
    if (array->owner == nullptr && array->serial >= firstSerial && Handle(array) != outcome.result) {
      leftBehind.push_back(array);
    }
  }
  outcome.arraysLeftToHost = leftBehind.size();
  for (MemoryArray* array : leftBehind) Release(array);
  host.argumentTexts.clear();
  return outcome;
}

std::size_t LiveArrayCount(const MemoryHost& host) { return host.liveArrays.size(); }

ArrayKind KindOf(const mxArray* array) { return Of(array)->kind; }

mxClassID ClassOf(const mxArray* array) {
  const MemoryArray* source = Of(array);
  return source->kind == ArrayKind::kNumeric ? source->classId : mxUNKNOWN_CLASS;
}

std::vector<std::string> FieldNames(const mxArray* structure) { return Of(structure)->fieldNames; }

namespace {
std::ptrdiff_t FieldSlot(const MemoryArray* structure, const char* fieldName) {
  auto name = std::find(structure->fieldNames.begin(), structure->fieldNames.end(), fieldName);
  return name == structure->fieldNames.end() ? -1 : name - structure->fieldNames.begin();
}
}  // namespace

// Null stands both for a name the structure lacks and for a field that was never set.
const mxArray* GetField(const mxArray* structure, const char* fieldName) {
  const MemoryArray* source = Of(structure);
  const std::ptrdiff_t slot = FieldSlot(source, fieldName);
  return slot < 0 ? nullptr : Handle(source->fieldValues[static_cast<std::size_t>(slot)]);
}

int FieldSetCount(const mxArray* structure, const char* fieldName) {
  const MemoryArray* source = Of(structure);
  const std::ptrdiff_t slot = FieldSlot(source, fieldName);
  return slot < 0 ? 0 : source->fieldSetCounts[static_cast<std::size_t>(slot)];
}

std::string CharText(const mxArray* array) { return Of(array)->text; }

std::size_t DataBytes(const mxArray* array) {
  const MemoryArray* source = Of(array);
  // Zero for char and structure arrays, whose class has no element size; a 512x512 uint16 array
  // gives 524288.
  return source->rows * source->columns * ElementSizeOfClass(source->classId);
}

std::optional<ElementKind> ElementKindOf(const mxArray* array) { return ElementKindOfClass(ClassOf(array)); }

}  // namespace vexload::host
