// The stand-in's libmex: the C MEX API functions of mex.h, exported under
// MATLAB's names. The host's state is kept in libmx.
#define MX_STANDIN_BUILDING_LIBRARY
#include <cstdarg>
#include <cstdio>
#include <string>

#include "standin_host.h"

namespace {

// Formats in two passes, the first only measuring. A va_list cannot be reused after vsnprintf has
// read it, so the measuring pass takes a copy. Empty output and a formatting error both give an
// empty string.
std::string Formatted(const char* format, std::va_list arguments) {
  std::va_list counting;
  va_copy(counting, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  if (length <= 0) return {};
  // vsnprintf needs room for its terminator, cut off again below: a length of 5 takes 6 bytes.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

extern "C" {

int mexPrintf(const char* message, ...) {
  std::va_list arguments;
  va_start(arguments, message);
  const std::string text = Formatted(message, arguments);
  va_end(arguments);
  standin_RecordPrint(text.c_str());
  return static_cast<int>(text.size());
}

int mexEvalString(const char* command) {
  standin_RecordEval(command);
  return 0;
}

// The message goes on as it stands, without formatting, and with an empty identifier.
void mexErrMsgTxt(const char* errormsg) { standin_RaiseError("", errormsg); }

void mexErrMsgIdAndTxt(const char* errorid, const char* errormsg, ...) {
  std::va_list arguments;
  va_start(arguments, errormsg);
  const std::string message = Formatted(errormsg, arguments);
  // Must come before the raise, which leaves this function by an exception.
  va_end(arguments);
  standin_RaiseError(errorid, message.c_str());
}

}  // extern "C"
