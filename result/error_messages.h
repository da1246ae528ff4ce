// The texts a failed load reports: the message and the identifier by which a
// caller's catch tells the failures apart.
#pragma once

#include "core/error_code.h"

namespace vexload {

// "vexload error #<code>: <text>", LF, "Using DLL: " and the version text,
// made without taking memory, so that even a load that ran out of it can be
// reported.
struct ErrorMessageText {
  char text[128];
};
ErrorMessageText ErrorMessage(ErrorCode code);
const char* ErrorIdentifier(ErrorCode code);

// A call that asks for more than the one structure, before any file is opened.
inline constexpr char kTooManyOutputsIdentifier[] = "vexload:tooManyOutputs";
inline constexpr char kTooManyOutputsMessage[] =
    "vexload returns one output, the structure: call it as s = vexload(filename).";

}  // namespace vexload
