// Files whose sizes and lengths claim far more than they hold: every call ends
// with an error code or a result, never asks the host for an array that the
// file cannot fill, and leaves nothing alive. (Heap requests inside the
// readers are watched by the fuzz target's allocation limit, which replays
// these files among its seeds.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "readers/data_block.h"
#include "tests/support/attribute_writer.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/legacy_header_writer.h"
#include "tests/support/load_helpers.h"
#include "tests/support/memory_host.h"
#include "tests/support/seed_files.h"
#include "tests/support/temp_file.h"
#include "tests/support/zlib_encoder.h"

namespace vexload {
namespace {

using testing::BufferHeaderFields;
using testing::Bytes;
using testing::Concat;
using testing::EncodeBufferHeader;
using testing::LoadPath;
using testing::TempFile;

constexpr std::size_t kSmallLimit = 1 << 20;

int ErrorCodeOf(const host::CallOutcome& outcome) {
  if (!outcome.errorRaised) return 0;
  const std::string prefix = "vexload error #";
  if (outcome.errorMessage.rfind(prefix, 0) != 0) return -1;
  return std::atoi(outcome.errorMessage.c_str() + prefix.size());
}

struct GuardedLoad {
  host::CallOutcome outcome;
  int code = 0;
  std::size_t refusedRequests = 0;
  std::size_t arraysAliveAfter = 0;
};

// Loads the file with the host and the heap watched; the result is destroyed.
GuardedLoad LoadGuarded(const Bytes& contents) {
  TempFile file(contents);
  host::MemoryHost host;
  host.numericByteLimit = kSmallLimit;
  GuardedLoad load;
  load.outcome = LoadPath(host, file.Path());
  load.code = ErrorCodeOf(load.outcome);
  load.refusedRequests = host.refusedNumericRequests;
  if (load.outcome.result != nullptr) host::mxDestroyArray(load.outcome.result);
  load.outcome.result = nullptr;
  load.arraysAliveAfter = host::LiveArrayCount(host);
  return load;
}

void ExpectNothingLargeAndNothingLeft(const GuardedLoad& load) {
  EXPECT_EQ(load.refusedRequests, 0u) << "the host was asked for an array beyond the limit";
  EXPECT_EQ(load.arraysAliveAfter, 0u);
}

Bytes FewHundredBytes() {
  Bytes bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

BufferHeaderFields Claim(std::int32_t packType, std::int32_t format, std::int64_t sizeX, std::int64_t sizeY,
                         std::int64_t sizeZ = 1, std::int64_t sizeF = 1) {
  BufferHeaderFields fields;
  fields.packType = packType;
  fields.bufferFormat = format;
  fields.sizeX = sizeX;
  fields.sizeY = sizeY;
  fields.sizeZ = sizeZ;
  fields.sizeF = sizeF;
  return fields;
}

TEST(HostileFiles, HugeBufferClaimInASmallFileIsInvalidDataForEveryPacking) {
  struct Shape {
    const char* name;
    std::int64_t x, y, z, f;
  };
  const Shape shapes[] = {
      {"100000 x 100000", 100000, 100000, 1, 1},
      {"slices and frames", 100, 1, 1000, 100000},
      {"one long column", 2147483647, 1, 1, 1},
  };
  for (std::int32_t packType = 0; packType <= 18; ++packType) {
    for (const std::int32_t format : {-5, -4, -2, 0}) {
      for (const Shape& shape : shapes) {
        SCOPED_TRACE("pack type " + std::to_string(packType) + ", format " + std::to_string(format) + ", " +
                     shape.name);
        const GuardedLoad load = LoadGuarded(Concat(
            {EncodeBufferHeader(Claim(packType, format, shape.x, shape.y, shape.z, shape.f)), FewHundredBytes()}));
        EXPECT_EQ(load.code, 4);
        ExpectNothingLargeAndNothingLeft(load);
      }
    }
  }
}

TEST(HostileFiles, UnsupportedHeadersAreRefusedBeforeTheirClaimIsWeighed) {
  BufferHeaderFields sparse = Claim(0, -4, 100000, 100000);
  sparse.isSparse = 1;
  const BufferHeaderFields cases[] = {
      sparse,
      Claim(0, -1, 100000, 100000),
      Claim(0, 7, 100000, 100000),
      Claim(19, -4, 100000, 100000),
      Claim(-1, -4, 100000, 100000),
      Claim(0, -4, -100000, 100000),
  };
  for (const BufferHeaderFields& fields : cases) {
    SCOPED_TRACE("format " + std::to_string(fields.bufferFormat) + ", pack type " + std::to_string(fields.packType));
    const GuardedLoad load = LoadGuarded(Concat({EncodeBufferHeader(fields), FewHundredBytes()}));
    EXPECT_EQ(load.code, 3);
    ExpectNothingLargeAndNothingLeft(load);
  }
}

TEST(HostileFiles, FewestBytesOfEachPackingFollowTheLayouts) {
  constexpr std::uint64_t kAll = UINT64_MAX;
  constexpr std::uint64_t kWidest = UINT32_MAX;
  struct Case {
    const char* name;
    Packing packing;
    std::uint64_t rows, columns;
    std::size_t elementSize;
    std::uint64_t fewestBytes;
  };
  const Case cases[] = {
      {"raw uint16 3 x 2", Packing::kRaw, 3, 2, 2, 12},
      {"raw double 3 x 2", Packing::kRaw, 3, 2, 8, 48},
      {"raw empty column", Packing::kRaw, 0, 5, 8, 0},
      // Odd columns carry a fill byte; only the last one may be missing.
      {"8-bit odd rows", Packing::kPacked8, 3, 2, 2, 7},
      {"8-bit even rows", Packing::kPacked8, 4, 2, 2, 8},
      {"8-bit one sample", Packing::kPacked8, 1, 1, 1, 1},
      {"8-bit no samples", Packing::kPacked8, 3, 0, 1, 0},
      {"12-bit group and tail of three", Packing::kPacked12, 7, 1, 2, 12},
      {"12-bit tail only", Packing::kPacked12, 3, 2, 2, 12},
      {"12-bit two groups", Packing::kPacked12, 8, 3, 2, 36},
      // a and b, then two samples from every code byte at best.
      {"byte-delta 8 samples", Packing::kByteDelta, 4, 2, 2, 6},
      {"byte-delta 1 sample", Packing::kByteDelta, 1, 1, 2, 3},
      {"byte-delta no samples", Packing::kByteDelta, 0, 0, 2, 0},
      // The length word, then at best one byte for every 1032 inflated bytes.
      {"deflate 1032 bytes", Packing::kDeflate, 1032, 1, 1, 5},
      {"deflate 1033 bytes", Packing::kDeflate, 1033, 1, 1, 6},
      {"deflate single 10 x 10", Packing::kDeflate, 10, 10, 4, 5},
      // Claims beyond 64 bits stay at the largest count instead of wrapping.
      {"raw widest double", Packing::kRaw, kWidest, kWidest, 8, kAll},
      {"deflate widest double", Packing::kDeflate, kWidest, kWidest, 8, 4 + kAll / 1032 + 1},
      {"8-bit widest", Packing::kPacked8, kWidest, kWidest, 1, 2 * ((kWidest + 1) / 2) * kWidest - 1},
      {"byte-delta widest", Packing::kByteDelta, kWidest, kWidest, 2, 2 + (kWidest * kWidest + 1) / 2},
  };
  const auto kindOfSize = [](std::size_t elementSize) {
    switch (elementSize) {
      case 1: return ElementKind::kUint8;
      case 2: return ElementKind::kUint16;
      case 4: return ElementKind::kSingle;
      default: return ElementKind::kDouble;
    }
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FewestBlockBytes(c.packing, c.rows, c.columns, kindOfSize(c.elementSize)), c.fewestBytes) << c.name;
  }
}

TEST(HostileFiles, ZlibLengthOfAllOnesEndsInAnError) {
  testing::ZlibBlockOptions options;
  options.statedLength = 0xFFFFFFFF;
  options.truncatedBytes = 6;  // a stream that cannot inflate whole from what the file holds
  Bytes inflated(64);
  for (std::size_t i = 0; i < inflated.size(); ++i) inflated[i] = static_cast<std::uint8_t>(i * i);
  const GuardedLoad load =
      LoadGuarded(Concat({EncodeBufferHeader(Claim(2, -2, 8, 8)), testing::EncodeZlibBlock(inflated, options)}));
  EXPECT_TRUE(load.code == 4 || load.code == 5) << load.outcome.errorMessage;
  ExpectNothingLargeAndNothingLeft(load);
}

// A text record, then a comment whose size claims 2 GiB before a few bytes.
Bytes FileWithAttributeSizeOfTheLargestInt32() {
  return Concat({EncodeBufferHeader(Claim(0, -2, 1, 1)), Bytes{42}, testing::FreeTextRecord("before"),
                 testing::AttributeHead(testing::attribute_type::kComment, 0x7FFFFFFF),
                 testing::Bytes{'s', 'h', 'o', 'r', 't', 0}});
}

TEST(HostileFiles, AttributeSizeOfTheLargestInt32DropsTheRecord) {
  const GuardedLoad load = LoadGuarded(FileWithAttributeSizeOfTheLargestInt32());
  EXPECT_EQ(load.code, 0) << load.outcome.errorMessage;
  ExpectNothingLargeAndNothingLeft(load);
}

TEST(HostileFiles, AttributeSizeOfTheLargestInt32KeepsTheLinesBeforeIt) {
  TempFile temp(FileWithAttributeSizeOfTheLargestInt32());
  host::MemoryHost host;
  const host::CallOutcome outcome = LoadPath(host, temp.Path());
  ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
  EXPECT_EQ(testing::TextOf(outcome.result, "Attributes"), "before\n");
  EXPECT_EQ(testing::TextOf(outcome.result, "Comment1"), "");
  host::mxDestroyArray(outcome.result);
}

TEST(HostileFiles, LegacyHeaderWithTheWidestLongSizesAsksForNothingLarge) {
  struct Case {
    const char* name;
    testing::LegacyHeaderFields fields;
  };
  auto shape = [](std::int32_t columns, std::int64_t longColumns, std::int32_t rows, std::int64_t longRows) {
    testing::LegacyHeaderFields fields;
    fields.version = 60;
    fields.frameCount = 1;
    fields.columns = columns;
    fields.longColumns = longColumns;
    fields.rows = rows;
    fields.longRows = longRows;
    return fields;
  };
  testing::LegacyHeaderFields manyPlanes = shape(-1, 0xFFFFFFFF, -1, 0xFFFFFFFF);
  manyPlanes.version = 62;
  manyPlanes.extraPlanes = 32767;
  testing::LegacyHeaderFields manyFrames = shape(4, 0, -1, 0xFFFFFFFF);
  manyFrames.version = 54;
  manyFrames.frameCount = 32767;
  testing::LegacyHeaderFields deepest = shape(-1, 0xFFFFFFFF, -1, 0xFFFFFFFF);
  deepest.version = 99;
  deepest.depth = 0xFFFFFFFF;
  const Case cases[] = {
      {"widest columns", shape(-1, 0xFFFFFFFF, 1, 0)},
      {"widest rows", shape(1, 0, -1, 0xFFFFFFFF)},
      {"widest both", shape(-1, 0xFFFFFFFF, -1, 0xFFFFFFFF)},
      {"planes beyond 32 bits", manyPlanes},
      {"frames beyond 32 bits", manyFrames},
      {"widest depth", deepest},
  };
  for (const std::int32_t imageType : {1, 19, 20, 23}) {
    for (Case c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", image type " + std::to_string(imageType));
      c.fields.imageType = imageType;
      const GuardedLoad load = LoadGuarded(Concat({testing::EncodeLegacyHeader(c.fields), FewHundredBytes()}));
      // A shape beyond 32 bits may be refused as unsupported; any other is
      // more than the file holds.
      EXPECT_TRUE(load.code == 3 || load.code == 4) << load.outcome.errorMessage;
      ExpectNothingLargeAndNothingLeft(load);
    }
  }
}

// The fewest bytes never refuse a whole file: every seed file of every
// packing loads, and its reader leaves the stream where the attribute block
// begins, so all its records are read.
TEST(HostileFiles, EveryPackingOfBothHeaderKindsLoadsItsWholeFile) {
  for (const seeds::SeedFile& seed : seeds::MakeSeedFiles()) {
    SCOPED_TRACE(seed.name);
    if (seed.name.find("hostile") != std::string::npos) continue;
    TempFile file(seed.contents);
    host::MemoryHost host;
    const host::CallOutcome outcome = LoadPath(host, file.Path());
    ASSERT_FALSE(outcome.errorRaised) << outcome.errorMessage;
    const std::string attributes = testing::TextOf(outcome.result, "Attributes");
    if (seed.name != "buffer-empty") {
      EXPECT_EQ(std::count(attributes.begin(), attributes.end(), '\n'), 13) << attributes;
    }
    host::mxDestroyArray(outcome.result);
    EXPECT_EQ(host::LiveArrayCount(host), 0u);
  }
}

}  // namespace
}  // namespace vexload
