#include "result/error_messages.h"

#include <cstdint>
#include <cstdio>

#include "result/version.h"

namespace vexload {

namespace {

const char* ErrorText(ErrorCode code) {
  switch (code) {
    case ErrorCode::kCannotOpenFile: return "Unable to open file!";
    case ErrorCode::kInvalidHeader: return "Invalid header!";
    case ErrorCode::kInvalidFormat: return "Invalid file format!";
    case ErrorCode::kInvalidData: return "Invalid data!";
    default: return "Unknown error!";
  }
}

}  // namespace

ErrorMessageText ErrorMessage(ErrorCode code) {
  ErrorMessageText message{};
  std::snprintf(message.text, sizeof message.text, "vexload error #%lu: %s\nUsing DLL: %s",
                static_cast<unsigned long>(static_cast<std::uint32_t>(code)), ErrorText(code), kVersionString);
  return message;
}

ErrorMessageText BadImageNumbersMessage(std::uint64_t imageCount) {
  ErrorMessageText message{};
  if (imageCount == 0) {
    std::snprintf(message.text, sizeof message.text, "The file holds no whole image to read.");
  } else {
    std::snprintf(message.text, sizeof message.text,
                  "Image numbers must be whole numbers from 1 to %llu in a double array.",
                  static_cast<unsigned long long>(imageCount));
  }
  return message;
}

const char* ErrorIdentifier(ErrorCode code) {
  switch (code) {
    case ErrorCode::kCannotOpenFile: return "vexload:openFailed";
    case ErrorCode::kInvalidHeader: return "vexload:invalidHeader";
    case ErrorCode::kInvalidFormat: return "vexload:invalidFormat";
    case ErrorCode::kInvalidData: return "vexload:invalidData";
    default: return "vexload:unknownError";
  }
}

}  // namespace vexload
