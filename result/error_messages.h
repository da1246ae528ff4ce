// The texts a failed load reports: the message and the identifier by which a
// caller's catch tells the failures apart.
#pragma once

#include <cstdint>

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

// The calls of vexfinfo (the fields without Data) and vexread (the data of
// chosen images) that read no file.
inline constexpr char kInfoTooManyOutputsIdentifier[] = "vexfinfo:tooManyOutputs";
inline constexpr char kInfoTooManyOutputsMessage[] =
    "vexfinfo returns at most two outputs: call it as [info, images] = vexfinfo(filename).";
inline constexpr char kInfoNotTextIdentifier[] = "vexfinfo:notText";
inline constexpr char kReadTooManyOutputsIdentifier[] = "vexread:tooManyOutputs";
inline constexpr char kReadTooManyOutputsMessage[] =
    "vexread returns one output, the data: call it as data = vexread(filename, images).";
inline constexpr char kReadNotTextIdentifier[] = "vexread:notText";
inline constexpr char kNotTextMessage[] = "The file name must be a character vector: pass char(name) for a string.";
inline constexpr char kBadImageNumbersIdentifier[] = "vexread:badIndex";
// "Image numbers must be whole numbers from 1 to <count> in a double array.",
// or, for a file without a whole image, that it holds none.
ErrorMessageText BadImageNumbersMessage(std::uint64_t imageCount);

}  // namespace vexload
