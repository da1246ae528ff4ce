// libFuzzer target: the fuzzer's bytes are a file, loaded by the whole call
// through the memory host, then described by vexfinfo and its first, second
// and last images read by vexread. After every input no array may be left
// alive, no file may be left open, and the host may never have been asked for
// an array larger than the file can fill; an image read of a file that loads
// must be its columns of Data; any of these aborts as a finding.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/mex/entry_point.h"
#include "host/mex/image_functions.h"
#include "tests/support/memory_host.h"

namespace {

// Deflate cannot expand one byte into more than 1032, and no packing fills an
// element of more than 8 bytes from fewer file bytes than that; a request above
// this bound means a size was trusted that the file cannot back.
constexpr std::size_t kLargestExpansion = 1032;
constexpr std::size_t kSmallArrayBytes = 64 * 1024;

[[noreturn]] void Finding(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "vexload fuzz finding: %s %s\n", what, detail.c_str());
  std::abort();
}

std::size_t OpenDescriptorCount() {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) Finding("cannot list /proc/self/fd");
  std::size_t count = 0;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(directory);
  return count;
}

// One in-memory file per process, rewritten for every input; the library
// opens it by its /proc path like any other file.
struct InputFile {
  int descriptor = -1;
  std::string path;
};

InputFile& TheInputFile() {
  static InputFile file = [] {
    InputFile made;
    made.descriptor = memfd_create("vexload-fuzz-input", 0);
    if (made.descriptor < 0) Finding("memfd_create failed");
    made.path = "/proc/self/fd/" + std::to_string(made.descriptor);
    return made;
  }();
  return file;
}

void WriteInput(const InputFile& file, const std::uint8_t* data, std::size_t size) {
  if (ftruncate(file.descriptor, 0) != 0) Finding("ftruncate failed");
  std::size_t written = 0;
  while (written < size) {
    const ssize_t step = pwrite(file.descriptor, data + written, size - written, static_cast<off_t>(written));
    if (step <= 0) Finding("pwrite failed");
    written += static_cast<std::size_t>(step);
  }
}

void CheckOutcome(const vexload::host::CallOutcome& outcome) {
  if (outcome.errorRaised) {
    const std::string& message = outcome.errorMessage;
    if (message.rfind("vexload error #", 0) != 0) Finding("error without the library's message:", message);
    // The file exists, so it can always be opened.
    if (message.rfind("vexload error #1:", 0) == 0) Finding("input file could not be opened");
    // A failed call leaves the host only its empty result record.
    if (outcome.arraysLeftToHost > 1) Finding("failed call left arrays behind");
    return;
  }
  if (outcome.result == nullptr) Finding("call returned neither a result nor an error");
  if (outcome.arraysLeftToHost != 0) Finding("successful call left arrays behind");
  if (vexload::host::GetField(outcome.result, "Data") == nullptr) Finding("result without Data");
}

// vexfinfo, and vexread of images 1, 2 and the last; loaded is vexload's
// structure, or null when the file did not load.
void CheckImageFunctions(vexload::host::MemoryHost& current, vexload::host::mxArray* path,
                         const vexload::host::mxArray* loaded) {
  namespace host = vexload::host;
  host::CallOutcome info = host::CallMex(current, &vexload::FileInfoFunction, {path});
  if (info.errorRaised) {
    if (loaded != nullptr) Finding("vexfinfo failed on a file that loads");
    return;
  }
  if (info.arraysLeftToHost != 0) Finding("vexfinfo left arrays behind");
  host::mxDestroyArray(info.result);
  const host::mxArray* data = loaded != nullptr ? host::GetField(loaded, "Data") : nullptr;
  for (const double number : {1.0, 2.0, 1e9}) {
    host::mxArray* chosen = host::mxCreateDoubleMatrix_730(1, 1, host::mxREAL);
    *host::mxGetPr(chosen) = number;
    host::CallOutcome read = host::CallMex(current, &vexload::ReadImagesFunction, {path, chosen});
    host::mxDestroyArray(chosen);
    if (read.arraysLeftToHost != 0) Finding("vexread left arrays behind");
    if (read.errorRaised) continue;
    if (data != nullptr) {
      const std::size_t columnBytes = host::mxGetN(data) == 0 ? 0 : host::DataBytes(data) / host::mxGetN(data);
      const std::size_t offset = (static_cast<std::size_t>(number) - 1) * host::mxGetN(read.result) * columnBytes;
      if (offset + host::DataBytes(read.result) > host::DataBytes(data) ||
          std::memcmp(static_cast<const char*>(host::mxGetData(data)) + offset, host::mxGetData(read.result),
                      host::DataBytes(read.result)) != 0) {
        Finding("an image read differs from its columns of Data");
      }
    }
    host::mxDestroyArray(read.result);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const InputFile& file = TheInputFile();
  WriteInput(file, data, size);
  const std::size_t descriptorsBefore = OpenDescriptorCount();
  {
    vexload::host::MemoryHost host;
    host.numericByteLimit = kSmallArrayBytes + kLargestExpansion * size;
    vexload::host::mxArray* argument = vexload::host::mxCreateString(file.path.c_str());
    const vexload::host::CallOutcome outcome = vexload::host::CallMex(host, &vexload::mexFunction, {argument});
    CheckOutcome(outcome);
    if (host.refusedNumericRequests != 0) {
      Finding("array requested beyond what the file can fill, limit", std::to_string(host.numericByteLimit) + " bytes");
    }
    CheckImageFunctions(host, argument, outcome.result);
    if (host.refusedNumericRequests != 0) Finding("an image read asked for an array beyond what the file can fill");
    if (outcome.result != nullptr) vexload::host::mxDestroyArray(outcome.result);
    vexload::host::mxDestroyArray(argument);
    if (vexload::host::LiveArrayCount(host) != 0) {
      Finding("arrays alive after the call:", std::to_string(vexload::host::LiveArrayCount(host)));
    }
  }
  if (OpenDescriptorCount() != descriptorsBefore) Finding("the call left a file open");
  return 0;
}
