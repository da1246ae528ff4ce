// One call of vexload as a host sees it afterwards, written down the same way
// for the MEX file in the stand-in and for the library in the memory host, so
// that the two can be compared field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexload::standin {

enum class Argument { kNone, kPath, kNumber };

struct CallRequest {
  std::string label;
  Argument argument = Argument::kPath;
  std::string path;  // UTF-8
  int outputs = 1;   // nlhs
};

enum class ValueKind { kAbsent, kNumeric, kChar, kStruct };

struct ValueImage {
  std::string field;
  ValueKind kind = ValueKind::kAbsent;
  int classId = 0;  // mxClassID: 2 struct, 4 char, 6 double, 7 single, 9 uint8, 11 uint16
  std::uint64_t rows = 0;
  std::uint64_t columns = 0;
  std::string bytes;  // the elements of a numeric array, the text of a char array
};

struct CallImage {
  bool errorRaised = false;
  std::string errorIdentifier;
  std::string errorMessage;
  std::string printedText;
  std::vector<std::string> evaluatedCommands;
  bool hasResult = false;
  std::vector<ValueImage> fields;  // the result's, in its order
  std::size_t arraysLeftToHost = 0;
};

// Every way in which the two differ, one line each; empty when they agree.
std::vector<std::string> Differences(const CallImage& mexFile, const CallImage& memoryHost);

// vexload's mexFunction through the memory host's CallMex, in this process.
CallImage CallThroughMemoryHost(const CallRequest& request);

}  // namespace vexload::standin
