#include "header/buffer_header.h"

#include <gtest/gtest.h>

#include "host/mex/owned_array.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/memory_host.h"

namespace vexload {
namespace {

using testing::BufferHeaderFields;
using testing::EncodeBufferHeader;

BufferHeader HeaderOf(const BufferHeaderFields& fields) {
  const testing::Bytes bytes = EncodeBufferHeader(fields);
  HeaderBytes header{};
  std::copy(bytes.begin(), bytes.end(), header.begin());
  return ParseBufferHeader(header);
}

TEST(BufferHeader, ParsesEveryFieldSignExtended) {
  BufferHeaderFields fields;
  fields.packType = -1;
  fields.bufferFormat = -2;
  fields.isSparse = 7;
  fields.sizeX = -5;
  fields.sizeY = 70000;
  fields.sizeZ = 3;
  fields.sizeF = 4;
  fields.scalarPlanes = -3;
  fields.grid = 0xFFFD;
  const BufferHeader header = HeaderOf(fields);
  EXPECT_EQ(header.headerKind, 0);
  EXPECT_EQ(header.packType, -1);
  EXPECT_EQ(header.bufferFormat, -2);
  EXPECT_EQ(header.isSparse, 7);
  EXPECT_EQ(header.sizeX, -5);
  EXPECT_EQ(header.sizeY, 70000);
  EXPECT_EQ(header.sizeZ, 3);
  EXPECT_EQ(header.sizeF, 4);
  EXPECT_EQ(header.scalarPlanes, -3);
  EXPECT_EQ(header.grid, -3);
}

TEST(BufferHeader, ClassAndComponentPlanesOfEveryFormat) {
  struct FormatCase {
    std::int32_t format;
    ElementKind kind;
    std::int32_t planes;
  };
  constexpr ElementKind kSingle = ElementKind::kSingle;
  const FormatCase cases[] = {
      {-20, kSingle, 1},
      {-6, kSingle, 1},
      {-5, ElementKind::kDouble, 1},
      {-4, ElementKind::kUint16, 1},
      {-3, kSingle, 1},
      {-2, ElementKind::kUint8, 1},
      {0, kSingle, 1},
      {1, kSingle, 9},
      {2, kSingle, 2},
      {3, kSingle, 10},
      {4, kSingle, 3},
      {5, kSingle, 14},
      {6, kSingle, 13},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    BufferHeaderFields fields;
    fields.bufferFormat = c.format;
    fields.scalarPlanes = 2;
    EXPECT_EQ(ElementKindOfBufferFormat(c.format), c.kind);
    EXPECT_EQ(CountBufferPlanes(HeaderOf(fields)), c.planes + 2);
  }
  for (const std::int32_t format : {-32768, -21, -19, -13, -7, -1, 7, 8, 32767}) {
    SCOPED_TRACE(format);
    EXPECT_FALSE(ElementKindOfBufferFormat(format).has_value());
  }
}

TEST(BufferHeader, ReaderOfEveryPackType) {
  std::optional<Packing> expected[19] = {Packing::kRaw,      Packing::kByteDelta, Packing::kDeflate, Packing::kPacked12,
                                         Packing::kPacked12, Packing::kPacked12,  Packing::kPacked8, Packing::kPacked8,
                                         Packing::kPacked8,  Packing::kPacked8,   Packing::kPacked8, Packing::kPacked12,
                                         Packing::kPacked12, Packing::kPacked12,  Packing::kPacked8, Packing::kPacked8,
                                         Packing::kPacked8,  Packing::kPacked8,   Packing::kPacked8};
  for (std::int32_t packType = 0; packType <= 18; ++packType) {
    SCOPED_TRACE(packType);
    EXPECT_EQ(PackingOfPackType(packType), expected[packType]);
  }
  for (const std::int32_t packType : {-32768, -2, -1, 19, 100, 32767}) {
    SCOPED_TRACE(packType);
    EXPECT_FALSE(PackingOfPackType(packType).has_value());
  }
}

struct PlanCase {
  const char* name;
  BufferHeaderFields fields;
  ErrorCode code;
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
};

BufferHeaderFields Fields(std::int32_t format, std::int32_t scalarPlanes, std::int64_t x, std::int64_t y,
                          std::int64_t z, std::int64_t f, std::int32_t packType = 0, std::int32_t isSparse = 0) {
  BufferHeaderFields fields;
  fields.bufferFormat = format;
  fields.scalarPlanes = scalarPlanes;
  fields.sizeX = x;
  fields.sizeY = y;
  fields.sizeZ = z;
  fields.sizeF = f;
  fields.packType = packType;
  fields.isSparse = isSparse;
  return fields;
}

TEST(BufferHeader, PlansShapeOrRefusesInCheckOrder) {
  const PlanCase cases[] = {
      {"format -20", Fields(-20, 0, 4, 3, 1, 1), ErrorCode::kSuccess, 4, 3},
      {"slices and frames", Fields(0, 0, 4, 3, 2, 5), ErrorCode::kSuccess, 4, 30},
      {"format 1 with scalar planes", Fields(1, 2, 4, 3, 1, 1), ErrorCode::kSuccess, 4, 33},
      {"all zero", Fields(0, 0, 0, 0, 0, 0), ErrorCode::kSuccess, 0, 0},
      {"columns fill 32 bits", Fields(-2, 0, 1, 65535, 65537, 1), ErrorCode::kSuccess, 1, 4294967295u},
      {"zero factor after a huge product", Fields(0, 0, 1, 0x7FFFFFFF, 0x7FFFFFFF, 0), ErrorCode::kSuccess, 1, 0},
      {"sparse before format", Fields(-1, 0, 4, 3, 1, 1, 0, 1), ErrorCode::kInvalidFormat},
      {"format without class", Fields(-7, 0, 4, 3, 1, 1), ErrorCode::kInvalidFormat},
      {"pack type without reader", Fields(0, 0, 4, 3, 1, 1, 19), ErrorCode::kInvalidFormat},
      {"negative pack type", Fields(0, 0, 4, 3, 1, 1, -1), ErrorCode::kInvalidFormat},
      {"negative sizeX", Fields(0, 0, -1, 3, 1, 1), ErrorCode::kInvalidFormat},
      {"negative sizeY", Fields(0, 0, 4, -3, 1, 1), ErrorCode::kInvalidFormat},
      {"negative sizeZ", Fields(0, 0, 4, 3, -1, 1), ErrorCode::kInvalidFormat},
      {"negative sizeF", Fields(0, 0, 4, 3, 1, -1), ErrorCode::kInvalidFormat},
      {"negative plane count", Fields(0, -2, 4, 3, 1, 1), ErrorCode::kInvalidFormat},
      {"columns beyond 32 bits", Fields(0, 0, 1, 65536, 65536, 1), ErrorCode::kInvalidFormat},
      {"wrapping product", Fields(1, 0, 1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), ErrorCode::kInvalidFormat},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    DataBlockPlan plan;
    ASSERT_EQ(PlanBufferData(HeaderOf(c.fields), plan), c.code);
    if (c.code != ErrorCode::kSuccess) continue;
    EXPECT_EQ(plan.rows, c.rows);
    EXPECT_EQ(plan.columns, c.columns);
  }
}

TEST(BufferHeader, PlanGivesTheArrayKindAndShape) {
  DataBlockPlan plan;
  ASSERT_EQ(PlanBufferData(HeaderOf(Fields(-5, 0, 4, 3, 2, 1)), plan), ErrorCode::kSuccess);
  EXPECT_EQ(plan.kind, ElementKind::kDouble);
  EXPECT_EQ(plan.rows, 4u);
  EXPECT_EQ(plan.columns, 6u);
}

}  // namespace
}  // namespace vexload
