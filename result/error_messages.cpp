// The numbers, messages and identifiers of the outcomes, made where a host
// reports them.
#include <cstdint>
#include <cstdio>

#include "vexload/vexload.h"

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

int ErrorNumber(ErrorCode code) {
  switch (code) {
    case ErrorCode::kCannotOpenFile: return 1;
    case ErrorCode::kInvalidHeader: return 2;
    case ErrorCode::kInvalidFormat: return 3;
    case ErrorCode::kInvalidData: return 4;
    case ErrorCode::kUnknownError: return 5;
    case ErrorCode::kSuccess:
    case ErrorCode::kStopped:
    case ErrorCode::kFileChanged:
    case ErrorCode::kMisuse: break;
  }
  return 0;
}

ErrorMessageText ErrorMessage(ErrorCode code) {
  ErrorMessageText message{};
  switch (code) {
    case ErrorCode::kSuccess: break;
    case ErrorCode::kStopped: std::snprintf(message.text, sizeof message.text, "stopped"); break;
    case ErrorCode::kFileChanged:
      std::snprintf(message.text, sizeof message.text,
                    "the file changed since it was opened: it is not the file, or not of the size, header, times or "
                    "code, that the open saw");
      break;
    case ErrorCode::kMisuse:
      std::snprintf(message.text, sizeof message.text, "a read beyond the file's columns, or of a closed file");
      break;
    default:
      std::snprintf(message.text, sizeof message.text, "vexload error #%d: %s\nUsing DLL: %s", ErrorNumber(code),
                    ErrorText(code), kVersionString);
  }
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

ErrorMessageText RegionOutsideMessage(std::uint64_t rows, std::uint64_t columns) {
  ErrorMessageText message{};
  std::snprintf(message.text, sizeof message.text,
                "PixelRegion must lie within the image's %llu rows and %llu columns.",
                static_cast<unsigned long long>(rows), static_cast<unsigned long long>(columns));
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
