// Files of a few MiB in every packing, as large as a camera's frames: loaded
// whole and read in ranges of images on four threads at the library's own
// piece sizes, into memory that does not begin on a 2 MiB boundary (as the
// arrays of Octave and MATLAB do not), against the samples written. Their
// byte-delta codes are far longer than a read-ahead, their raw and packed
// blocks span several huge pages.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/buffer_header_writer.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/load_helpers.h"
#include "tests/support/packed_encoder.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"

namespace vexload {
namespace {

using testing::Bytes;
using testing::Samples;

constexpr std::uint32_t kRows = 1024;
constexpr std::uint32_t kImageColumns = 256;
constexpr std::uint32_t kImages = 8;
constexpr std::uint64_t kColumns = std::uint64_t{kImageColumns} * kImages;
constexpr std::uint64_t kSamples = kRows * kColumns;

struct SizedCase {
  const char* name;
  std::int32_t packType;
  std::int32_t format;  // -2 uint8, -4 uint16, 0 single
};

constexpr SizedCase kCases[] = {
    {"raw uint16", 0, -4},       {"raw single", 0, 0},      {"byte-delta uint16", 1, -4},
    {"byte-delta single", 1, 0}, {"deflate uint16", 2, -4}, {"packed12 uint16", 3, -4},
    {"packed12 single", 11, 0},  {"packed8 uint16", 6, -4}, {"packed8 uint8", 14, -2},
};

ElementKind KindOf(std::int32_t format) {
  return format == -2 ? ElementKind::kUint8 : format == -4 ? ElementKind::kUint16 : ElementKind::kSingle;
}

// Runs of nibble-sized steps, of byte-sized steps, and of jumps that only
// literals code, within the packing's bits.
Samples SamplesOf(const SizedCase& which) {
  const std::uint16_t mask = which.packType >= 6 ? 0xFF : which.packType >= 3 ? 0xFFF : 0xFFFF;
  Samples samples(kSamples);
  std::uint32_t state = 12345;
  std::uint16_t value = 2000;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const std::uint32_t draw = state >> 8;
    const std::size_t phase = i % 3000;
    if (phase >= 2000 && draw % 3 == 0) {
      value = static_cast<std::uint16_t>(draw >> 4);
    } else {
      const int span = phase < 1000 ? 7 : 100;
      value = static_cast<std::uint16_t>(value + static_cast<int>(draw % (2 * span + 1)) - span);
    }
    samples[i] = static_cast<std::uint16_t>(value & mask);
  }
  return samples;
}

Bytes ElementBytes(const Samples& samples, ElementKind kind) {
  Bytes bytes(samples.size() * ElementSize(kind));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    switch (kind) {
      case ElementKind::kUint16: std::memcpy(&bytes[2 * i], &samples[i], 2); break;
      case ElementKind::kUint8: bytes[i] = static_cast<std::uint8_t>(samples[i]); break;
      default: {
        const float value = samples[i];
        std::memcpy(&bytes[4 * i], &value, 4);
      }
    }
  }
  return bytes;
}

Bytes FileOf(const SizedCase& which, const Samples& samples) {
  testing::BufferHeaderFields fields;
  fields.packType = which.packType;
  fields.bufferFormat = which.format;
  fields.sizeX = kRows;
  fields.sizeY = kImageColumns;
  fields.sizeZ = kImages;
  Bytes data;
  switch (which.packType) {
    case 0: data = ElementBytes(samples, KindOf(which.format)); break;
    case 1: data = testing::ByteDeltaDataBlock(testing::EncodeByteDeltaWell(samples)); break;
    case 2: data = testing::EncodeZlibBlock(ElementBytes(samples, KindOf(which.format))); break;
    case 3:
    case 11: data = testing::EncodePacked12(samples, kRows); break;
    default: data = testing::EncodePacked8(samples, kRows); break;
  }
  return testing::Concat({testing::EncodeBufferHeader(fields), data});
}

// Memory for up to `bytes` whose first byte lies 4 KiB and 64 bytes past a
// 2 MiB boundary, filled with 0xA5 as memory that no one zeroed.
struct UnalignedMemory {
  explicit UnalignedMemory(std::size_t bytes) : storage(bytes + (std::size_t{4} << 20), 0xA5) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
    start = storage.data() + ((kHuge - base % kHuge) % kHuge + 4096 + 64);
  }
  Bytes storage;
  unsigned char* start = nullptr;
};

TEST(SizedReads, LoadsAndImageRangesOfFilesOfAFewMiBIntoUnalignedMemoryHoldTheSamplesWritten) {
  const testing::LoadThreadsForTest threads(4, 1, 0);
  for (const SizedCase& which : kCases) {
    SCOPED_TRACE(which.name);
    const ElementKind kind = KindOf(which.format);
    const Samples samples = SamplesOf(which);
    const Bytes expected = ElementBytes(samples, kind);
    const Bytes contents = FileOf(which, samples);
    if (which.packType == 1) {
      ASSERT_GT(contents.size(), std::size_t{1} << 20) << "a code far longer than a read-ahead";
    }
    const testing::TempFile file(contents);

    UnalignedMemory loaded(expected.size());
    FileDescription description;
    const auto makeArray = [&](const DataView& shape) -> std::optional<DataView> {
      return DataView{loaded.start, shape.rows, shape.columns, shape.kind};
    };
    ASSERT_EQ(LoadFile(file.Path().c_str(), makeArray, description, testing::Context()), ErrorCode::kSuccess);
    EXPECT_TRUE(std::memcmp(loaded.start, expected.data(), expected.size()) == 0) << "the full load";

    OpenedFile opened;
    ASSERT_EQ(OpenFile(file.Path().c_str(), opened, testing::Context()), ErrorCode::kSuccess);
    ASSERT_EQ(GeometryOf(opened).imageCount, kImages);
    const std::size_t imageBytes = std::size_t{kRows} * kImageColumns * ElementSize(kind);
    // Every image alone, runs of three, and all of them.
    for (const auto& [first, last] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {0, 3}, {2, 5}, {5, 8}, {0, 8}}) {
      SCOPED_TRACE("images " + std::to_string(first) + " to " + std::to_string(last));
      const std::size_t bytes = (last - first) * imageBytes;
      UnalignedMemory read(bytes);
      const DataView view{read.start, kRows, (last - first) * kImageColumns, kind};
      ASSERT_EQ(ReadImages(opened, first, last, view, testing::Context()), ErrorCode::kSuccess);
      EXPECT_TRUE(std::memcmp(read.start, expected.data() + first * imageBytes, bytes) == 0);
    }
  }
#if defined(__linux__)
  // Under tests/support/eintr_shim (the test eintr_reads) every third read of
  // a regular file was interrupted once.
  if (std::getenv("VEXLOAD_EINTR_SHIM") != nullptr) {
    const auto* injected =
        static_cast<const std::atomic<unsigned long>*>(dlsym(RTLD_DEFAULT, "vexload_injected_interruptions"));
    ASSERT_NE(injected, nullptr) << "the shim is not preloaded";
    EXPECT_GT(injected->load(), 100u);
  }
#endif
}

}  // namespace
}  // namespace vexload
