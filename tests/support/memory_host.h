// A host that keeps its arrays in process memory, for unit tests, fuzzing and
// programs that run without MATLAB or Octave.
//
// A MemoryHost is the current host of the thread that created it, until it is
// destroyed; the operations of host_api.h act on the current host. Arrays are
// zero-filled (those of mxCreateUninitNumericArray are not), structures are
// 1x1 with named fields that own their values, and the error exit and the
// interrupt record what happened and return to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/mex/host_api.h"
#include "vexload/vexload.h"

namespace vexload::host {

struct MemoryArray;

struct MemoryHost {
  MemoryHost();
  ~MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // Requests for numeric arrays of more bytes than this fail as the host's
  // out-of-memory answer would.
  std::size_t numericByteLimit = std::numeric_limits<std::size_t>::max();
  // How many numeric array requests numericByteLimit refused.
  std::size_t refusedNumericRequests = 0;
  // The most bytes one numeric array request asked for, made or refused.
  std::uint64_t largestNumericRequest = 0;

  // Every array made and not yet destroyed, including field values.
  std::vector<MemoryArray*> liveArrays;
  // Texts handed out by mxArrayToString; released when the host goes.
  std::vector<std::unique_ptr<char[]>> argumentTexts;

  // The stop check of CallContext: what a test sets to interrupt a call.
  StopCheck interruptCheck;
  // Every element of an mxCreateUninitNumericArray array is set to this byte,
  // as an allocator may hand out used memory; none: fresh memory, untouched.
  std::optional<std::uint8_t> uninitializedFill;

  std::vector<std::string> evaluatedCommands;
  std::string printedText;
  int interruptCount = 0;
  int errorCount = 0;
  std::string errorIdentifier;
  std::string errorMessage;

  MemoryHost* previous = nullptr;
};

// The threads and piece sizes of every call's CallContext, for every host of
// the process (a test's settings; 0: the library's defaults).
struct CallSettings {
  unsigned threads = 0;
  std::uint64_t parallelMinimumBytes = 0;
  std::uint64_t pieceBytes = 0;
};
CallSettings& SettingsOfCalls();

using MexFunction = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// What one call left behind, as a host sees it when the call returns.
struct CallOutcome {
  mxArray* result = nullptr;  // plhs[0]; the caller owns it
  bool interruptRaised = false;
  bool errorRaised = false;
  std::string errorIdentifier;
  std::string errorMessage;
  std::string printedText;
  std::vector<std::string> evaluatedCommands;
  // Arrays the call made and neither returned, stored nor destroyed; the host
  // reclaims them as MATLAB does at the end of a MEX call.
  std::size_t arraysLeftToHost = 0;
};

// Runs one call the way the host does: fresh output slots, then the reclaiming
// of what the call left behind. On an error the result is discarded.
// outputCount is nlhs, the outputs the caller asks for (1 for s = f(...)).
CallOutcome CallMex(MemoryHost& host, MexFunction function, const std::vector<const mxArray*>& arguments,
                    int outputCount = 1);

std::size_t LiveArrayCount(const MemoryHost& host);

// Inspection, for tests and for programs that read a returned structure.
enum class ArrayKind { kNumeric, kChar, kStruct };
ArrayKind KindOf(const mxArray* array);
mxClassID ClassOf(const mxArray* array);
std::vector<std::string> FieldNames(const mxArray* structure);
// Null when the field is absent or was never set.
const mxArray* GetField(const mxArray* structure, const char* fieldName);
// How often the field was set since the structure was made.
int FieldSetCount(const mxArray* structure, const char* fieldName);
std::string CharText(const mxArray* array);
std::size_t DataBytes(const mxArray* array);
mwSize mxGetM(const mxArray* array);
mwSize mxGetN(const mxArray* array);
// The element kind of a numeric array of the four classes the library makes.
std::optional<ElementKind> ElementKindOf(const mxArray* array);

}  // namespace vexload::host
