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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/data_memory.h"
#include "host/vexinfo/npy_writer.h"
#include "host/vexinfo/platform_io.h"
#include "host/vexinfo/record_view.h"
#include "load/load_file.h"
#include "result/error_messages.h"
#include "result/version.h"

namespace {

using vexload::tools::PathOfUtf8;
using vexload::tools::Utf8OfPath;

// Exit statuses of the tool's own failures, apart from the library's 1 to 5.
constexpr int kUsageStatus = 64;
constexpr int kCannotWriteStatus = 73;

// One file as the library loads it: its description and its data array.
struct LoadedFile {
  vexload::FileDescription description;
  vexload::DataView data;
  vexload::OwnedDataMemory memory;
};

vexload::ErrorCode Load(const std::string& path, LoadedFile& file) {
  const auto makeView = [&file](const vexload::DataBlockPlan& plan) -> std::optional<vexload::DataView> {
    vexload::DataView view{nullptr, plan.rows, plan.columns, plan.kind};
    // The load writes every element, the zeros after a short block included.
    file.memory.reset(vexload::AllocateDataMemory(ElementCount(view), vexload::ElementSize(view.kind),
                                                  vexload::DataMemoryFill::kUninitialized));
    if (!file.memory) throw std::bad_alloc();
    view.elements = file.memory.get();
    file.data = view;
    return view;
  };
  return vexload::LoadFile(path.c_str(), makeView, file.description);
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
  app.set_version_flag("--version", std::string("vexinfo ") + VEXLOAD_VERSION + ", library " + vexload::kVersionString);
  app.add_option("FILE", files, "image data files")->required();
  app.add_flag("--json", json, "one JSON object per line and file, with all fields");
  app.add_option("--npy", npyOut, "write Data as a NumPy .npy file (see below)");
  try {
    app.parse(static_cast<int>(argumentTexts.size()), argumentTexts.data());
  } catch (const CLI::Success& helpOrVersion) {  // --help, --version: printed, exit status 0
    return app.exit(helpOrVersion);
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

  int status = 0;
  auto fail = [&status](int code) {
    if (status == 0) status = code;
  };

  for (std::size_t index = 0; index < files.size(); ++index) {
    const std::string& path = files[index];
    progress.Show(index, path);

    LoadedFile file;
    const vexload::ErrorCode code = Load(path, file);
    progress.Clear();

    if (code != vexload::ErrorCode::kSuccess) {
      std::cerr << path << ": " << vexload::ErrorMessage(code).text << std::endl;
      // The exit status is the code itself, 1 to 5.
      fail(static_cast<int>(code));
      continue;
    }

    if (json) {
      std::cout << vexinfo::RecordJson(file.description, file.data).dump(-1, ' ', true) << '\n';
    } else {
      if (index > 0) std::cout << '\n';
      std::cout << vexinfo::FormatRecordText(file.description, file.data);
    }
    std::cout.flush();

    if (!npy.out.empty()) {
      std::string error;
      const std::filesystem::path target = NpyPathFor(npy, path, error);
      if (target.empty() || !vexinfo::WriteNpy(file.data, target, error)) {
        std::cerr << path << ": " << error << std::endl;
        fail(kCannotWriteStatus);
      }
    }
  }
  return status;
}
