// The outcome of every header and reader operation. Only the entry point turns
// a nonzero code into the host error.
#pragma once

#include <cstdint>

namespace vexload {

enum class ErrorCode : std::int32_t {
  kSuccess = 0,
  kCannotOpenFile = 1,
  kInvalidHeader = 2,
  kInvalidFormat = 3,
  kInvalidData = 4,
  kUnknownError = 5,
  // The host's StopCheck ended the load: no error of the file's, so it has
  // no message; each host raises its own interrupt instead.
  kStopped = -2,
};

}  // namespace vexload
