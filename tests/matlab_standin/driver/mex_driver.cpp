// The stand-in's host program: opens a vexload MEX file as MATLAB does, calls
// its mexFunction through the stand-in's libmx and libmex on the seed files of
// every packing, on the files of the folders given (the damaged files) and on
// the calls that load nothing, and compares every outcome, field by field and
// byte by byte, with the library's own mexFunction in the memory host. Then
// the host's out-of-memory error, raised inside the load as MATLAB raises it,
// must unwind the call with the file closed and nothing destroyed on the way.
//
//   matlab_standin_driver MEX_FILE [FOLDER...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "call_image.h"
#include "mex_file.h"
#include "tests/support/seed_files.h"
#include "tests/support/temp_file.h"

namespace {

namespace fs = std::filesystem;
using vexload::standin::Argument;
using vexload::standin::CallImage;
using vexload::standin::CallRequest;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

void Write(const fs::path& path, const vexload::testing::Bytes& contents) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + Utf8(path));
}

// Open file descriptors (handles, on Windows) of this process; -1 where the
// system does not tell.
long OpenFileCount() {
#ifdef _WIN32
  // A process always holds handles; Wine answers 0, which counts nothing.
  DWORD handles = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0 ? static_cast<long>(handles) : -1;
#elif defined(__linux__)
  std::error_code error;
  long count = 0;
  for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) ++count;
  return error ? -1 : count;
#else
  return -1;
#endif
}

struct Tally {
  std::size_t calls = 0;
  std::size_t structures = 0;
  std::size_t errors = 0;
  std::size_t fields = 0;
  std::uint64_t bytes = 0;
  std::size_t mismatches = 0;
  std::size_t destroyedWhileUnwinding = 0;
};

void Compare(const vexload::standin::MexFile& mex, const CallRequest& request, Tally& tally) {
  vexload::standin::HostChecks checks;
  const CallImage throughMex = vexload::standin::CallThroughMexFile(mex, request, checks);
  const CallImage reference = vexload::standin::CallThroughMemoryHost(request);
  ++tally.calls;
  tally.destroyedWhileUnwinding += checks.destroyedWhileUnwinding;
  if (throughMex.hasResult) ++tally.structures;
  if (throughMex.errorRaised) ++tally.errors;
  const std::vector<std::string> differences = vexload::standin::Differences(throughMex, reference);
  if (!differences.empty()) {
    if (++tally.mismatches <= 20) {
      std::printf("DIFFERENT: %s\n", request.label.c_str());
      for (const std::string& line : differences) std::printf("  %s\n", line.c_str());
    }
    return;
  }
  tally.fields += throughMex.fields.size();
  for (const auto& field : throughMex.fields) tally.bytes += field.bytes.size();
}

// MATLAB ends the call from inside mxCreateNumericArray or
// mxCreateDoubleMatrix when it has no memory for the array, unwinding the
// load: refused as the first numeric array, the data array; as the second,
// the first field's value, while the data array is made and not yet stored.
// Either way the file is closed, nothing is destroyed while the call unwinds
// and the host reclaims what the call made.
bool OutOfMemoryUnwindsTheLoad(const vexload::standin::MexFile& mex, const std::string& path) {
  bool ok = true;
  for (std::size_t refused = 1; refused <= 2; ++refused) {
    const long filesBefore = OpenFileCount();
    vexload::standin::RefuseHostNumericRequest(refused);
    vexload::standin::HostChecks checks;
    const CallImage outcome =
        vexload::standin::CallThroughMexFile(mex, {"out of memory", Argument::kPath, path, 1}, checks);
    vexload::standin::RefuseHostNumericRequest(0);
    const long filesAfter = OpenFileCount();
    const std::size_t expectedLeft = refused;  // the record, and then the data array
    const bool passed = outcome.errorRaised && outcome.errorIdentifier == "MATLAB:nomem" && !outcome.hasResult &&
                        outcome.arraysLeftToHost == expectedLeft && checks.destroyedWhileUnwinding == 0 &&
                        vexload::standin::HostLiveArrays() == 0 && filesAfter == filesBefore;
    std::printf(
        "%s: out of memory at numeric array %zu of the load (%s): error %s; %zu arrays reclaimed by the host; "
        "%zu mxDestroyArray while unwinding; open files %ld before, %ld after%s\n",
        passed ? "PASS" : "FAIL", refused, refused == 1 ? "the data array" : "the first field's value",
        outcome.errorIdentifier.c_str(), outcome.arraysLeftToHost, checks.destroyedWhileUnwinding, filesBefore,
        filesAfter, filesBefore < 0 ? " (not counted on this system)" : "");
    ok = ok && passed;
  }
  return ok;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MEX_FILE [FOLDER...]\n", argv[0]);
    return 2;
  }
  vexload::standin::MexFile mex;
  std::string reason;
  if (!vexload::standin::OpenMexFile(argv[1], mex, reason)) {
    std::printf("FAIL: cannot open %s: %s\n", argv[1], reason.c_str());
    return 1;
  }
  std::printf("Opened %s: mexFunction found, built for API level %u\n", argv[1], mex.targetApiVersion);
  if (mex.targetApiVersion != 730) {
    std::printf("FAIL: the MEX file is not built for the R2017b API (730)\n");
    return 1;
  }

  const fs::path folder = vexload::testing::UnusedTempPath("");
  fs::create_directory(folder);
  struct RemoveFolder {
    fs::path path;
    ~RemoveFolder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removeFolder{folder};

  std::vector<CallRequest> requests;
  const std::vector<vexload::seeds::SeedFile> seeds = vexload::seeds::MakeSeedFiles();
  for (const auto& seed : seeds) {
    const fs::path path = folder / (seed.name + ".img");
    Write(path, seed.contents);
    requests.push_back({"seed " + seed.name, Argument::kPath, Utf8(path), 1});
  }
  const std::string firstSeed = requests.front().path;
  std::string seedWithData;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    if (seeds[i].name == "buffer-raw-single") seedWithData = requests[i].path;
  }
  if (seedWithData.empty()) throw std::runtime_error("no seed file buffer-raw-single");
  const fs::path greek = folder / FromUtf8("\xCE\xB4\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE.img");
  Write(greek, seeds.front().contents);
  requests.push_back({"a name outside ASCII", Argument::kPath, Utf8(greek), 1});
  const std::size_t seedCalls = requests.size();
  requests.push_back({"no argument", Argument::kNone, "", 1});
  requests.push_back({"a number for the file name", Argument::kNumber, "", 1});
  requests.push_back({"two outputs", Argument::kPath, firstSeed, 2});
  requests.push_back({"no output asked for", Argument::kPath, firstSeed, 0});
  requests.push_back({"no such file", Argument::kPath, Utf8(folder / "missing.img"), 1});
  requests.push_back({"a folder", Argument::kPath, Utf8(folder), 1});
  const std::size_t otherCalls = requests.size() - seedCalls;

  std::size_t folderFiles = 0;
  for (int i = 2; i < argc; ++i) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(FromUtf8(argv[i]))) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) requests.push_back({Utf8(file), Argument::kPath, Utf8(file), 1});
    folderFiles += files.size();
  }

  vexload::standin::StartHost();
  Tally tally;
  for (const CallRequest& request : requests) Compare(mex, request, tally);
  const std::size_t liveAfterCalls = vexload::standin::HostLiveArrays();
  const bool outOfMemory = OutOfMemoryUnwindsTheLoad(mex, seedWithData);
  vexload::standin::StopHost();

  std::printf(
      "%zu calls: %zu seed files (one of them also under a Greek name), %zu files from folders, %zu calls "
      "that load nothing or fail first\n",
      tally.calls, seeds.size(), folderFiles, otherCalls);
  std::printf("  %zu returned a structure, %zu raised an error; %zu fields (%llu bytes of values) compared\n",
              tally.structures, tally.errors, tally.fields, static_cast<unsigned long long>(tally.bytes));
  std::printf("  mxDestroyArray while an error unwound a call: %zu; arrays alive in the host after the calls: %zu\n",
              tally.destroyedWhileUnwinding, liveAfterCalls);
  const bool ok = tally.mismatches == 0 && tally.destroyedWhileUnwinding == 0 && liveAfterCalls == 0 && outOfMemory;
  if (tally.mismatches == 0) {
    std::printf(
        "%s: every call identical to the memory host's: error, message, printed text, every field's "
        "name, class, size and contents\n",
        ok ? "PASS" : "FAIL");
  } else {
    std::printf("FAIL: %zu of %zu calls differ from the memory host's\n", tally.mismatches, tally.calls);
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::printf("FAIL: %s\n", error.what());
    return 1;
  }
}
