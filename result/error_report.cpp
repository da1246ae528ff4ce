#include "result/error_report.h"

#include <cstdint>
#include <sstream>

#include "host/host_api.h"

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

std::string ErrorMessage(ErrorCode code) {
  std::ostringstream message;
  message << "vexload error #" << static_cast<std::uint32_t>(code) << ": " << ErrorText(code) << std::endl
          << "Using DLL: " << kVersionString;
  return message.str();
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

void ReportError(ErrorCode code) {
  if (code == ErrorCode::kSuccess) return;
  const std::string message = ErrorMessage(code);
  host::mexErrMsgIdAndTxt(ErrorIdentifier(code), message.c_str());
}

}  // namespace vexload
