// vexinfo FILE... : loads each file as vexload does and shows what it returns.
//
//   vexinfo FILE...            every field, one per line
//   vexinfo --json FILE...     one JSON object per line and file
//   vexinfo --npy OUT FILE...  also writes Data as a .npy file
//
// A file that does not load gets "FILE: " and the library's message on
// stderr; the others go on. The exit status is the ErrorCode of the first
// failure, 0 when every file loaded (see the usage text for the rest).
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "load/entry_point.h"
#include "host/memory_host.h"
#include "tools/common/platform_io.h"
#include "tools/vexinfo/npy_writer.h"
#include "tools/vexinfo/record_view.h"

namespace {

namespace host = vexload::host;
using vexload::tools::PathOfUtf8;
using vexload::tools::Utf8OfPath;

// Exit statuses of the tool's own failures, apart from the library's 1 to 5.
constexpr int kUsageStatus = 64;
constexpr int kCannotWriteStatus = 73;

// "vexload error #<code>: ..." gives the code; a message without one counts
// as the library's unknown error.
int CodeOfMessage(const std::string& message) {
  constexpr char kPrefix[] = "vexload error #";
  constexpr int kUnknownError = 5;
  if (message.rfind(kPrefix, 0) != 0) return kUnknownError;
  long long code = 0;
  std::size_t position = sizeof kPrefix - 1;
  if (position >= message.size() || !std::isdigit(static_cast<unsigned char>(message[position]))) return kUnknownError;
  while (position < message.size() && std::isdigit(static_cast<unsigned char>(message[position])) && code < 1000) {
    code = code * 10 + (message[position++] - '0');
  }
  // An exit status holds 1 to 255; zero would read as success.
  return code >= 1 && code <= 255 ? static_cast<int>(code) : kUnknownError;
}

struct Progress {
  bool shown = false;
  std::size_t total = 0;

  void Show(std::size_t index, const std::string& path) const {
    if (shown) std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", index + 1, total, path.c_str());
  }
  void Clear() const {
    if (shown) std::fputs("\r\033[K", stderr);
  }
};

struct NpyTarget {
  std::string out;
  bool intoDirectory = false;
  std::set<std::filesystem::path> written;
};

// The .npy path for one input, or empty with the reason in error.
std::filesystem::path NpyPathFor(NpyTarget& target, const std::string& input, std::string& error) {
  if (!target.intoDirectory) return PathOfUtf8(target.out);
  std::filesystem::path path = PathOfUtf8(target.out) / PathOfUtf8(input).filename();
  path += ".npy";
  if (!target.written.insert(path).second) {
    error = "an earlier file already wrote " + Utf8OfPath(path);
    return {};
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  vexload::tools::KeepOutputBytesAsWritten();
  // File names in UTF-8, as the library takes them on every platform.
  const std::vector<std::string> arguments = vexload::tools::Utf8Arguments(argc, argv);
  std::vector<const char*> argumentTexts;
  for (const std::string& argument : arguments) argumentTexts.push_back(argument.c_str());

  CLI::App app{"Loads image data files as vexload does and shows the returned fields."};
  app.footer(
      "Exit status: 0 when every file loaded; otherwise the ErrorCode (1 to 5) of the first file that\n"
      "failed, or 73 when a .npy file could not be written; 64 for a usage error.\n"
      "With --npy and several FILEs, or when OUT is a directory, each file's Data goes to\n"
      "OUT/<file name>.npy (OUT is created); with one FILE, OUT is the .npy file itself.");
  // CLI11 takes /x for an option on Windows; a path such as /data/scan.img
  // (the root of the current drive there) must stay a FILE.
  app.allow_windows_style_options(false);
  std::vector<std::string> files;
  bool json = false;
  std::string npyOut;
  app.add_option("FILE", files, "image data files")->required();
  app.add_flag("--json", json, "one JSON object per line and file, with all fields");
  app.add_option("--npy", npyOut, "write Data as a NumPy .npy file (see below)");
  try {
    app.parse(static_cast<int>(argumentTexts.size()), argumentTexts.data());
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& failure) {
    app.exit(failure);
    return kUsageStatus;
  }

  NpyTarget npy;
  if (!npyOut.empty()) {
    npy.out = npyOut;
    npy.intoDirectory = files.size() > 1 || std::filesystem::is_directory(PathOfUtf8(npyOut));
    std::error_code ignored;
    if (npy.intoDirectory) std::filesystem::create_directories(PathOfUtf8(npyOut), ignored);
  }

  Progress progress;
  progress.shown = files.size() > 1 && vexload::tools::StderrIsEscapeTerminal();
  progress.total = files.size();

  host::MemoryHost memoryHost;
  int status = 0;
  auto fail = [&status](int code) {
    if (status == 0) status = code;
  };

  for (std::size_t index = 0; index < files.size(); ++index) {
    const std::string& path = files[index];
    progress.Show(index, path);

    host::mxArray* argument = host::mxCreateString(path.c_str());
    const host::CallOutcome outcome = host::CallMex(memoryHost, &vexload::mexFunction, {argument});
    host::mxDestroyArray(argument);
    progress.Clear();

    if (outcome.errorRaised || outcome.result == nullptr) {
      if (outcome.result != nullptr) host::mxDestroyArray(outcome.result);
      const std::string message = outcome.errorRaised ? outcome.errorMessage : "the call returned nothing";
      std::cerr << path << ": " << message << std::endl;
      fail(CodeOfMessage(message));
      continue;
    }

    if (json) {
      std::cout << vexinfo::RecordJson(outcome.result).dump(-1, ' ', true) << '\n';
    } else {
      if (index > 0) std::cout << '\n';
      std::cout << vexinfo::FormatRecordText(outcome.result);
    }
    std::cout.flush();

    if (!npy.out.empty()) {
      std::string error;
      const std::filesystem::path target = NpyPathFor(npy, path, error);
      const host::mxArray* data = host::GetField(outcome.result, "Data");
      if (target.empty() || data == nullptr || !vexinfo::WriteNpy(data, target, error)) {
        std::cerr << path << ": " << (error.empty() ? "no data to write" : error) << std::endl;
        fail(kCannotWriteStatus);
      }
    }
    host::mxDestroyArray(outcome.result);
  }
  return status;
}
