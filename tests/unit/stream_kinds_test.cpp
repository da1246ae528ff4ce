// What the file is, not only what it holds: a folder, a pipe that carries less
// than its header claims, a deflate block of random bytes, an endless device,
// a call that asks for two outputs; and a pipe that carries a whole file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/mex/entry_point.h"
#include "tests/support/attribute_writer.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/packed_encoder.h"
#include "tests/support/seed_files.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"

namespace vexload {
namespace {

using testing::BufferHeaderFields;
using testing::Bytes;
using testing::Concat;
using testing::EncodeBufferHeader;

struct Outcome {
  std::string identifier;  // empty when the call returned the structure
  std::uint64_t largestRequest = 0;
  std::size_t arraysAlive = 0;
};

Outcome Call(const std::string& path, int outputs = 1) {
  host::MemoryHost host;
  host::mxArray* argument = host::mxCreateString(path.c_str());
  const host::CallOutcome call = host::CallMex(host, &vexload::mexFunction, {argument}, outputs);
  host::mxDestroyArray(argument);
  Outcome outcome{call.errorIdentifier, host.largestNumericRequest, 0};
  if (call.result != nullptr) host::mxDestroyArray(call.result);
  outcome.arraysAlive = host::LiveArrayCount(host);
  return outcome;
}

// The file of the issue: 1 MiB of 0xFF under a deflate header claiming
// 65536 x 16511 uint16 (2 GiB), which the size bound alone would allow.
Bytes DeflateClaimOfRandomBytes() {
  BufferHeaderFields fields;
  fields.packType = 2;
  fields.bufferFormat = -4;  // uint16
  fields.sizeX = 65536;
  fields.sizeY = 16511;
  const std::uint32_t length = 1 << 20;
  const Bytes lengthBytes = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                             static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  return Concat({EncodeBufferHeader(fields), lengthBytes, Bytes(length, 0xFF)});
}

#ifndef _WIN32
Bytes RawClaim(std::int64_t sizeX, std::int64_t sizeY) {
  BufferHeaderFields fields;
  fields.bufferFormat = -4;  // uint16
  fields.sizeX = sizeX;
  fields.sizeY = sizeY;
  return EncodeBufferHeader(fields);
}

// A FIFO that a thread fills with the bytes and closes, as a pipe from another
// program would.
struct FeedingFifo {
  std::filesystem::path path;
  std::thread writer;

  explicit FeedingFifo(const Bytes& contents) : path(testing::UnusedTempPath(".fifo")) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    writer = std::thread([this, contents] {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    });
  }
  ~FeedingFifo() {
    writer.join();
    std::filesystem::remove(path);
  }
};
#endif

TEST(StreamKinds, NeitherAFolderNorAClaimNorTwoOutputsCostsMemory) {
  const std::filesystem::path folder = testing::UnusedTempPath(".folder");
  std::filesystem::create_directory(folder);
  const testing::TempFile deflate(DeflateClaimOfRandomBytes());
  const testing::TempFile valid(seeds::MakeSeedFiles().front().contents);
  struct Case {
    const char* name;
    std::string path;
    int outputs;
    const char* identifier;
    std::uint64_t mostBytesAsked;  // of one numeric array
  };
  // A returned structure holds scale pairs of 16 bytes.
  [[maybe_unused]] constexpr std::uint64_t kScalePair = 16;
  std::vector<Case> cases = {
      {"a folder", folder.string(), 1, "vexload:openFailed", 0},
      {"random bytes as a deflate stream", deflate.Path(), 1, "vexload:invalidData", 0},
      {"two outputs of a valid file", valid.Path(), 2, "vexload:tooManyOutputs", 0},
      {"two outputs of no file", testing::UnusedTempPath().string(), 2, "vexload:tooManyOutputs", 0},
#ifndef _WIN32
      {"the endless zeros of /dev/zero: an empty image", "/dev/zero", 1, "", kScalePair},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Call(c.path, c.outputs);
    EXPECT_EQ(outcome.identifier, c.identifier);
    EXPECT_LE(outcome.largestRequest, c.mostBytesAsked);
    EXPECT_EQ(outcome.arraysAlive, 0u);
  }
#ifndef _WIN32
  {
    SCOPED_TRACE("320 bytes piped under a raw claim of 2^31-1 x 2 uint16");
    FeedingFifo pipe(Concat({RawClaim(0x7FFFFFFF, 2), Bytes(64, 7)}));
    const Outcome outcome = Call(pipe.path.string());
    EXPECT_EQ(outcome.identifier, "vexload:invalidData");
    EXPECT_EQ(outcome.largestRequest, 0u);
  }
#endif
  std::filesystem::remove(folder);
}

#ifndef _WIN32
// Every field of two structures, the data's bytes included.
void ExpectSameRecord(const host::mxArray* a, const host::mxArray* b) {
  for (const std::string& name : host::FieldNames(a)) {
    SCOPED_TRACE(name);
    const host::mxArray* x = host::GetField(a, name.c_str());
    const host::mxArray* y = host::GetField(b, name.c_str());
    ASSERT_EQ(host::KindOf(x), host::KindOf(y));
    if (host::KindOf(x) == host::ArrayKind::kChar) {
      EXPECT_EQ(host::CharText(x), host::CharText(y));
      continue;
    }
    ASSERT_EQ(host::ClassOf(x), host::ClassOf(y));
    ASSERT_EQ(host::DataBytes(x), host::DataBytes(y));
    EXPECT_EQ(std::memcmp(host::mxGetData(x), host::mxGetData(y), host::DataBytes(x)), 0);
  }
}

TEST(StreamKinds, APipeCarryingAFileLoadsAsTheFileDoes) {
  for (const seeds::SeedFile& seed : seeds::MakeSeedFiles()) {
    SCOPED_TRACE(seed.name);
    const testing::TempFile file(seed.contents);
    host::MemoryHost host;
    const host::CallOutcome fromFile = testing::LoadPath(host, file.Path());
    FeedingFifo pipe(seed.contents);
    const host::CallOutcome fromPipe = testing::LoadPath(host, pipe.path.string());
    ASSERT_EQ(fromPipe.errorIdentifier, fromFile.errorIdentifier);
    if (fromFile.result == nullptr) continue;
    ASSERT_NE(fromPipe.result, nullptr);
    // Source names the path; every other field comes from the bytes.
    EXPECT_EQ(testing::TextOf(fromPipe.result, "Attributes"), testing::TextOf(fromFile.result, "Attributes"));
    host::mxSetField_730(fromPipe.result, 0, "Source", host::mxCreateString(file.Path().c_str()));
    ExpectSameRecord(fromFile.result, fromPipe.result);
    host::mxDestroyArray(fromFile.result);
    host::mxDestroyArray(fromPipe.result);
  }
}
#endif

#ifdef __linux__
// The record of a call but its Source, or the error's identifier.
std::string OutcomeText(host::MemoryHost& host, const std::string& path) {
  const host::CallOutcome call = testing::LoadPath(host, path);
  if (call.result == nullptr) return "error " + call.errorIdentifier;
  const std::string text = testing::RecordText(call.result);
  host::mxDestroyArray(call.result);
  return text;
}

// A real pipe that a thread fills with the bytes and closes; read by its
// path under /proc/self/fd, as a shell's process substitution gives it.
struct FilledPipe {
  int readEnd = -1;
  std::thread writer;

  explicit FilledPipe(const Bytes& contents) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    readEnd = ends[0];
    writer = std::thread([writeEnd = ends[1], contents] {
      std::size_t written = 0;
      while (written < contents.size()) {
        const ssize_t count = write(writeEnd, contents.data() + written, contents.size() - written);
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
      }
      close(writeEnd);
    });
  }
  ~FilledPipe() {
    writer.join();
    close(readEnd);
  }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(readEnd); }
};

// Whatever reads ahead on a pipe must keep only the bytes that arrived: a
// pipe a few bytes shorter than its header claims loads as the file cut at
// the same byte does, for every packing (for most of them: error 4; where
// the bytes are not needed, the same structure).
TEST(StreamKinds, APipeAFewBytesShortLoadsAsTheFileCutAtTheSameByte) {
  const auto header = [](std::int32_t packType, std::int32_t format, std::int64_t sizeX, std::int64_t sizeY) {
    BufferHeaderFields fields;
    fields.packType = packType;
    fields.bufferFormat = format;
    fields.sizeX = sizeX;
    fields.sizeY = sizeY;
    return EncodeBufferHeader(fields);
  };
  const std::vector<double> six = {1, 2, 3, 4, 5, 6};
  const std::vector<std::uint16_t> ten = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  struct Case {
    const char* name;
    Bytes contents;
  };
  const Case cases[] = {
      {"raw 3 x 2 uint16",
       Concat({header(0, -4, 3, 2), testing::EncodeRawSamples(testing::SampleClass::kUint16, six)})},
      {"byte-delta 5 x 2",
       Concat({header(1, -4, 5, 2), testing::ByteDeltaDataBlock(testing::EncodeByteDeltaWell(ten))})},
      {"8-bit packed 5 x 2", Concat({header(6, -4, 5, 2), testing::EncodePacked8(ten, 5, 0xEE)})},
      {"12-bit packed 5 x 2", Concat({header(3, -4, 5, 2), testing::EncodePacked12(ten, 5)})},
      {"deflate 3 x 2 uint16", Concat({header(2, -4, 3, 2), testing::EncodeZlibBlock(testing::EncodeRawSamples(
                                                                testing::SampleClass::kUint16, six))})},
  };
  host::MemoryHost host;
  for (const Case& c : cases) {
    for (std::size_t shortBy = 1; shortBy <= 4; ++shortBy) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(shortBy) + " bytes short");
      const Bytes cut(c.contents.begin(), c.contents.end() - static_cast<std::ptrdiff_t>(shortBy));
      const testing::TempFile file(cut);
      const std::string fromFile = OutcomeText(host, file.Path());
      const FilledPipe pipe(cut);
      EXPECT_EQ(OutcomeText(host, pipe.Path()), fromFile);
      // The example: 5 of 6 samples arrive; no zero may stand in for the 6th.
      if (&c == &cases[0]) {
        EXPECT_EQ(fromFile, "error vexload:invalidData");
      }
    }
  }
}
#endif

}  // namespace
}  // namespace vexload
