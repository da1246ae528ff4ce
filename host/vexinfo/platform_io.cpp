#include "host/vexinfo/platform_io.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#else
#include <unistd.h>
#endif

namespace vexload::tools {

#ifdef _WIN32

namespace {

std::string Utf8OfWide(const wchar_t* text) {
  const int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (count <= 1) return {};
  std::string utf8(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), count, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(count - 1));  // without the NUL
  return utf8;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int wideCount = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  std::vector<std::string> arguments;
  if (wide != nullptr && wideCount == argc) {
    for (int i = 0; i < wideCount; ++i) arguments.push_back(Utf8OfWide(wide[i]));
  } else {
    arguments.assign(argv, argv + argc);  // the command line could not be read again
  }
  if (wide != nullptr) LocalFree(wide);
  return arguments;
}

std::filesystem::path PathOfUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void KeepOutputBytesAsWritten() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool StderrIsEscapeTerminal() {
  if (!_isatty(_fileno(stderr))) return false;
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
  // Windows 10 and later; older consoles would print the escapes as text.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::filesystem::path PathOfUtf8(const std::string& text) { return std::filesystem::path(text); }

std::string Utf8OfPath(const std::filesystem::path& path) { return path.string(); }

void KeepOutputBytesAsWritten() {}

bool StderrIsEscapeTerminal() { return isatty(STDERR_FILENO) != 0; }

#endif

}  // namespace vexload::tools
