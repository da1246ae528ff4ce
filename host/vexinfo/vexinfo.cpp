// vexinfo FILE... : loads each file as vexload does and shows what it returns.
//
//   vexinfo FILE...                          every field, one per line
//   vexinfo --json FILE...                   one JSON object per line and file
//   vexinfo --npy OUT FILE...                also writes Data as a .npy file
//   vexinfo --headers FILE...                the fields from the headers and attribute blocks alone
//   vexinfo --images A:B --npy OUT FILE...   writes images A to B-1 alone as a .npy file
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

#include "host/vexinfo/npy_writer.h"
#include "host/vexinfo/platform_io.h"
#include "host/vexinfo/record_view.h"
#include "vexload/vexload.h"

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

// What each load and read is given: the threads VEXLOAD_THREADS names (else
// the library's default); nothing stops them but the tool's own end.
vexload::ReadContext Context() {
  vexload::ReadContext context;
  context.threads = vexload::ThreadCountOfText(std::getenv("VEXLOAD_THREADS"));
  return context;
}

vexload::Outcome Load(const std::string& path, LoadedFile& file) {
  const auto makeArray = [&file](const vexload::DataView& shape) -> std::optional<vexload::DataView> {
    vexload::DataView view = shape;
    // The load writes every element.
    file.memory.reset(vexload::AllocateDataMemory(ElementCount(view), vexload::ElementSize(view.kind),
                                                  vexload::DataMemoryFill::kUninitialized));
    if (!file.memory) throw std::bad_alloc();
    view.elements = file.memory.get();
    file.data = view;
    return view;
  };
  return vexload::LoadFile(path.c_str(), makeArray, file.description, Context());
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

// Images [first, last) as --images names them: K, A:B, A: or :B, counted from 0.
struct ImageChoice {
  std::string text;  // as given, to name the images in a message
  bool given = false;
  bool one = false;  // K: one image, written as a 2-D array
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;  // none: to the last image
};

bool ParseNumber(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
  value = std::stoull(text);
  return true;
}

bool ParseImageChoice(const std::string& text, ImageChoice& choice) {
  choice.given = true;
  choice.text = text;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    choice.one = true;
    if (!ParseNumber(text, choice.first)) return false;
    choice.last = choice.first + 1;
    return true;
  }
  const std::string first = text.substr(0, colon);
  const std::string last = text.substr(colon + 1);
  if (!first.empty() && !ParseNumber(first, choice.first)) return false;
  if (!last.empty()) {
    std::uint64_t value = 0;
    if (!ParseNumber(last, value)) return false;
    choice.last = value;
  }
  return true;
}

// The file's fields without reading a sample, and the chosen images into
// memory of their own; nonzero: the library's code, or kUsageStatus with the
// reason in error for images the file does not have.
struct OpenedForImages {
  vexload::OpenedFile opened;
  vexload::DataView images;
  vexload::OwnedDataMemory memory;
};

int ReadChosenImages(OpenedForImages& file, const ImageChoice& choice, std::string& error) {
  const vexload::ImageGeometry layout = vexload::GeometryOf(file.opened);
  const std::uint64_t count = layout.imageCount;
  const std::uint64_t last = choice.last.value_or(count);
  if (choice.first > last || last > count) {
    // Named as given: "A to B" of a half-open range would read as including B.
    error = (choice.one ? "image " + choice.text + " is" : "images " + choice.text + " are") + " beyond its " +
            std::to_string(count) + (count == 1 ? " image" : " images") + " (counted from 0)";
    return kUsageStatus;
  }
  const std::uint64_t columns = (last - choice.first) * layout.imageColumns;
  vexload::Outcome outcome = vexload::CheckColumns(file.opened, choice.first * layout.imageColumns, columns);
  if (outcome.Succeeded()) {
    file.images = vexload::DataView{nullptr, layout.rows, columns, layout.kind};
    // The read writes every element.
    file.memory.reset(vexload::AllocateDataMemory(ElementCount(file.images), vexload::ElementSize(file.images.kind),
                                                  vexload::DataMemoryFill::kUninitialized));
    file.images.elements = file.memory.get();
    outcome = file.memory ? vexload::ReadImages(file.opened, choice.first, last, file.images, Context())
                          : vexload::Outcome(vexload::ErrorCode::kUnknownError);
  }
  if (!outcome.Succeeded()) error = vexload::ErrorMessage(outcome.code).text;
  return vexload::ErrorNumber(outcome.code);
}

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

void Show(const vexload::FileDescription& description, const vexinfo::DataSummary& data, bool json, std::size_t index) {
  if (json) {
    std::cout << vexinfo::RecordJson(description, data).dump(-1, ' ', true) << '\n';
  } else {
    if (index > 0) std::cout << '\n';
    std::cout << vexinfo::FormatRecordText(description, data);
  }
  std::cout.flush();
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
      "OUT/<file name>.npy (OUT is created); with one FILE, OUT is the .npy file itself.\n"
      "--headers and --images open each file without loading its data: the fields come from the header\n"
      "and the attribute block, Data shows its class, size and image count, and only the images that\n"
      "--images names are read. --images K writes image K (counted from 0) as an array (Ny, Nx); A:B,\n"
      "A: or :B writes images A to B-1 as (count, Ny, Nx), as Python's vexload.open(...).images gives\n"
      "them. An image range beyond a file's images exits with 64 for that file.");
  // CLI11 takes /x for an option on Windows; a path such as /data/scan.img
  // (the root of the current drive there) must stay a FILE.
  app.allow_windows_style_options(false);
  std::vector<std::string> files;
  bool json = false;
  bool headers = false;
  std::string npyOut;
  std::string imagesText;
  app.set_version_flag("-V,--version",
                       std::string("vexinfo ") + VEXLOAD_VERSION + ", library " + vexload::kVersionString);
  app.add_option("FILE", files, "image data files")->required();
  app.add_flag("--json", json, "one JSON object per line and file, with all fields");
  app.add_option("--npy", npyOut, "write Data as a NumPy .npy file (see below)");
  app.add_flag("--headers", headers, "the fields from the headers and attribute blocks alone, reading no sample");
  app.add_option("--images", imagesText, "with --npy: write only these images (K, A:B, A: or :B; see below)");
  try {
    app.parse(static_cast<int>(argumentTexts.size()), argumentTexts.data());
  } catch (const CLI::Success& helpOrVersion) {  // --help, --version: printed, exit status 0
    return app.exit(helpOrVersion);
  } catch (const CLI::ParseError& failure) {
    app.exit(failure);
    return kUsageStatus;
  }

  ImageChoice choice;
  if (!imagesText.empty() && !ParseImageChoice(imagesText, choice)) {
    std::cerr << "--images: " << imagesText << " is not K, A:B, A: or :B (whole numbers from 0)" << std::endl;
    return kUsageStatus;
  }
  if (choice.given && npyOut.empty()) {
    std::cerr << "--images names the images that --npy writes: give --npy OUT" << std::endl;
    return kUsageStatus;
  }
  if (headers && !npyOut.empty() && !choice.given) {
    std::cerr << "--npy writes Data, which --headers does not read: choose images with --images" << std::endl;
    return kUsageStatus;
  }
  const bool opensOnly = headers || choice.given;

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

    if (opensOnly) {
      OpenedForImages file;
      const vexload::Outcome outcome = vexload::OpenFile(path.c_str(), file.opened, Context());
      progress.Clear();
      if (!outcome.Succeeded()) {
        std::cerr << path << ": " << vexload::ErrorMessage(outcome.code).text << std::endl;
        fail(vexload::ErrorNumber(outcome.code));
        continue;
      }
      const vexload::ImageGeometry layout = vexload::GeometryOf(file.opened);
      const vexinfo::DataSummary summary =
          vexinfo::SummarizeUnreadData(layout.kind, layout.rows, layout.columns, layout.imageCount);
      Show(vexload::DescriptionOf(file.opened), summary, json, index);
      if (!choice.given) continue;
      std::string error;
      if (const int imageStatus = ReadChosenImages(file, choice, error); imageStatus != 0) {
        std::cerr << path << ": " << error << std::endl;
        fail(imageStatus);
        continue;
      }
      const std::filesystem::path target = NpyPathFor(npy, path, error);
      if (target.empty() || !vexinfo::WriteNpyImages(file.images, static_cast<std::size_t>(layout.imageColumns),
                                                     choice.one, target, error)) {
        std::cerr << path << ": " << error << std::endl;
        fail(kCannotWriteStatus);
      }
      continue;
    }

    LoadedFile file;
    const vexload::Outcome outcome = Load(path, file);
    progress.Clear();

    if (!outcome.Succeeded()) {
      std::cerr << path << ": " << vexload::ErrorMessage(outcome.code).text << std::endl;
      // The exit status is the code itself, 1 to 5.
      fail(vexload::ErrorNumber(outcome.code));
      continue;
    }
    Show(file.description, vexinfo::SummarizeData(file.data), json, index);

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
