#include "header/legacy_header.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/mex/owned_array.h"
#include "tests/support/legacy_header_writer.h"
#include "tests/support/memory_host.h"

namespace vexload {
namespace {

using testing::kLongSize;
using testing::LegacyHeaderFields;

// The header as the entry point sees it: parsed, then the version rule applied.
LegacyImageHeader HeaderOf(const LegacyHeaderFields& fields) {
  const testing::Bytes bytes = testing::EncodeLegacyHeader(fields);
  HeaderBytes header{};
  std::copy(bytes.begin(), bytes.end(), header.begin());
  LegacyImageHeader parsed = ParseLegacyHeader(header);
  ApplyVersionRule(parsed);
  return parsed;
}

TEST(LegacyHeader, ParsesEveryFieldSignExtended) {
  LegacyHeaderFields fields;
  fields.imageType = 0x8000;
  fields.rows = -2;
  fields.columns = 640;
  fields.subType = 0xFFFF;
  fields.frameCount = -3;
  fields.grid = 0xFFFD;
  fields.version = 200;
  fields.date = "22.12.26";
  fields.time = "17:30:05";
  fields.axisX = {0.5f, -1.25f, "x label", "mm"};
  fields.axisY = {2.0f, 3.0f, "y label", "cm"};
  fields.axisI = {0.1f, -0.0f, "counts", "e-"};
  fields.comment1 = "first comment";
  fields.comment2 = "second comment";
  fields.longRows = 0xFFFFFFFF;
  fields.longColumns = 70000;
  fields.depth = 0x80000001;
  fields.extraPlanes = -4;
  // Garbage around the fields and behind every text's NUL is not read.
  fields.fillByte = 0xA5;

  testing::Bytes bytes = testing::EncodeLegacyHeader(fields);
  HeaderBytes raw{};
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  const LegacyImageHeader header = ParseLegacyHeader(raw);
  EXPECT_EQ(header.imageType, -32768);
  EXPECT_EQ(header.rows, -2);
  EXPECT_EQ(header.columns, 640);
  EXPECT_EQ(header.subType, -1);
  EXPECT_EQ(header.frameCount, -3);
  EXPECT_EQ(header.grid, -3);
  EXPECT_EQ(header.version, 200);
  EXPECT_EQ(header.date, "22.12.26");
  EXPECT_EQ(header.time, "17:30:05");
  EXPECT_EQ(header.scaleXFactor, 0.5f);
  EXPECT_EQ(header.scaleXOffset, -1.25f);
  EXPECT_EQ(header.labelX, "x label");
  EXPECT_EQ(header.unitX, "mm");
  EXPECT_EQ(header.scaleYFactor, 2.0f);
  EXPECT_EQ(header.scaleYOffset, 3.0f);
  EXPECT_EQ(header.labelY, "y label");
  EXPECT_EQ(header.unitY, "cm");
  EXPECT_EQ(header.scaleIFactor, 0.1f);
  EXPECT_EQ(header.scaleIOffset, 0.0f);
  EXPECT_EQ(header.labelI, "counts");
  EXPECT_EQ(header.unitI, "e-");
  EXPECT_EQ(header.comment1, "first comment");
  EXPECT_EQ(header.comment2, "second comment");
  EXPECT_EQ(header.longRows, 0xFFFFFFFFu);
  EXPECT_EQ(header.longColumns, 70000u);
  EXPECT_EQ(header.depth, 0x80000001u);
  EXPECT_EQ(header.extraPlanes, -4);
}

TEST(LegacyHeader, TextWithoutNulEndsAtTheEndOfItsField) {
  LegacyHeaderFields fields;
  fields.date = "ABCDEFGHI";
  fields.time = "JKLMNOPQR";
  fields.axisX.label = "0123456789a";
  fields.axisX.unit = "bcdefghijkl";
  fields.axisI.unit = "mnopqrstuvw";  // comment1 follows it
  fields.comment1 = std::string(40, 'c');
  fields.comment2 = std::string(40, 'd');  // the long sizes follow it
  fields.longRows = 0x41414141;
  fields.fillByte = 'z';
  const LegacyImageHeader header = HeaderOf(fields);
  EXPECT_EQ(header.date, "ABCDEFGHI");
  EXPECT_EQ(header.time, "JKLMNOPQR");
  EXPECT_EQ(header.labelX, "0123456789a");
  EXPECT_EQ(header.unitX, "bcdefghijkl");
  EXPECT_EQ(header.unitI, "mnopqrstuvw");
  EXPECT_EQ(header.comment1, std::string(40, 'c'));
  EXPECT_EQ(header.comment2, std::string(40, 'd'));
}

TEST(LegacyHeader, VersionRuleOnExtraPlanes) {
  struct VersionCase {
    int version;
    std::int16_t extraPlanesAfterRule;
  };
  const VersionCase cases[] = {{0, 0}, {61, 0}, {62, 5}, {80, 5}, {99, 5}, {100, 0}, {255, 0}};
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.version);
    LegacyHeaderFields fields;
    fields.version = c.version;
    fields.extraPlanes = 5;
    const LegacyImageHeader header = HeaderOf(fields);
    EXPECT_EQ(header.extraPlanes, c.extraPlanesAfterRule);
    EXPECT_EQ(CountLegacyPlanes(header), 1 + c.extraPlanesAfterRule);
  }
}

// One frame of one slice, wherever the version lets them count.
LegacyHeaderFields Image(int version, int subType, int columns, int rows) {
  LegacyHeaderFields fields;
  fields.version = version;
  fields.subType = subType;
  fields.columns = columns;
  fields.rows = rows;
  fields.frameCount = 1;
  fields.depth = 1;
  return fields;
}

LegacyHeaderFields WithFrames(LegacyHeaderFields fields, int frameCount) {
  fields.frameCount = frameCount;
  return fields;
}

LegacyHeaderFields WithDepth(LegacyHeaderFields fields, std::int64_t depth) {
  fields.depth = depth;
  return fields;
}

LegacyHeaderFields WithExtraPlanes(LegacyHeaderFields fields, int extraPlanes) {
  fields.extraPlanes = extraPlanes;
  return fields;
}

LegacyHeaderFields WithLongSizes(LegacyHeaderFields fields, std::int64_t longColumns, std::int64_t longRows) {
  fields.longColumns = longColumns;
  fields.longRows = longRows;
  return fields;
}

struct DimsCase {
  const char* name;
  LegacyHeaderFields fields;
  ImageDims dims;
  std::int32_t planes;
  std::uint32_t arrayColumns;
};

TEST(LegacyHeader, ImageDimsPlanesAndShape) {
  const DimsCase cases[] = {
      // Frame count: versions 54 to 99, and only with sub-type 0.
      {"frames, version 53", WithFrames(Image(53, 0, 4, 6), 4), {4, 6, 1, 1}, 1, 6},
      {"frames, version 54", WithFrames(Image(54, 0, 4, 6), 4), {4, 6, 1, 4}, 1, 24},
      {"frames, version 99", WithFrames(Image(99, 0, 4, 6), 4), {4, 6, 1, 4}, 1, 24},
      {"frames, version 100", WithFrames(Image(100, 0, 4, 6), 4), {4, 6, 1, 1}, 1, 6},
      {"frames, sub-type 2", WithFrames(Image(54, 2, 4, 6), 4), {4, 3, 1, 1}, 2, 6},
      {"frames, sub-type -1", WithFrames(Image(70, -1, 4, 6), 4), {4, 6, 1, 1}, 1, 6},
      {"negative frames that do not count", WithFrames(Image(53, 0, 4, 6), -1), {4, 6, 1, 1}, 1, 6},
      {"zero frames", WithFrames(Image(60, 0, 4, 6), 0), {4, 6, 1, 0}, 1, 0},
      // Depth: versions 55 to 99; it never enters the shape.
      {"depth, version 54", WithDepth(Image(54, 0, 4, 6), 7), {4, 6, 1, 1}, 1, 6},
      {"depth, version 55", WithDepth(Image(55, 0, 4, 6), 7), {4, 6, 7, 1}, 1, 6},
      {"depth, version 99", WithDepth(Image(99, 0, 4, 6), 7), {4, 6, 7, 1}, 1, 6},
      {"depth, version 100", WithDepth(Image(100, 0, 4, 6), 7), {4, 6, 1, 1}, 1, 6},
      {"widest depth", WithDepth(Image(60, 0, 4, 6), 0xFFFFFFFF), {4, 6, 4294967295u, 1}, 1, 6},
      {"version 0 counts nothing",
       WithExtraPlanes(WithDepth(WithFrames(Image(0, 0, 4, 6), 3), 7), 2),
       {4, 6, 1, 1},
       1,
       6},
      {"640 x 480, 7 slices, 3 frames", WithDepth(WithFrames(Image(60, 0, 640, 480), 3), 7), {640, 480, 7, 3}, 1, 1440},
      // Sub-types divide the stored rows by their component planes.
      {"sub-type 1, remainder dropped", Image(40, 1, 5, 95), {5, 10, 1, 1}, 9, 90},
      {"sub-type 2 with an extra plane", WithExtraPlanes(Image(70, 2, 5, 200), 1), {5, 100, 1, 1}, 3, 300},
      {"sub-type 3", Image(40, 3, 5, 100), {5, 10, 1, 1}, 10, 100},
      {"sub-type 4", Image(40, 4, 5, 30), {5, 10, 1, 1}, 3, 30},
      {"sub-type 5", Image(40, 5, 5, 140), {5, 10, 1, 1}, 14, 140},
      {"sub-type 6", Image(40, 6, 5, 130), {5, 10, 1, 1}, 13, 130},
      {"sub-type -1 with extra planes", WithExtraPlanes(Image(62, -1, 5, 7), 2), {5, 7, 1, 1}, 3, 21},
      {"sub-type -32768", Image(62, -32768, 5, 7), {5, 7, 1, 1}, 1, 7},
      {"sub-type 7 with extra planes", WithExtraPlanes(Image(62, 7, 5, 7), 2), {5, 7, 1, 1}, 3, 21},
      {"sub-type 32767", Image(40, 32767, 5, 7), {5, 7, 1, 1}, 1, 7},
      {"sub-type 7 keeps frames switched off", WithFrames(Image(60, 7, 5, 7), 3), {5, 7, 1, 1}, 1, 7},
      {"extra planes make the plane count 0", WithExtraPlanes(Image(62, 0, 5, 7), -1), {5, 7, 1, 1}, 0, 0},
      // The -1 markers take the long sizes.
      {"long rows", WithLongSizes(Image(40, 0, 3, kLongSize), 9, 70000), {3, 70000, 1, 1}, 1, 70000},
      {"long columns", WithLongSizes(Image(40, 0, kLongSize, 2), 100000, 9), {100000, 2, 1, 1}, 1, 2},
      {"long rows divided by the sub-type",
       WithLongSizes(Image(40, 3, 3, kLongSize), 9, 100005),
       {3, 10000, 1, 1},
       10,
       100000},
      {"long sizes unused without the marker", WithLongSizes(Image(40, 0, 3, 2), 100000, 70000), {3, 2, 1, 1}, 1, 2},
      {"widest long sizes",
       WithLongSizes(Image(40, 0, kLongSize, kLongSize), 0xFFFFFFFF, 0xFFFFFFFF),
       {4294967295u, 4294967295u, 1, 1},
       1,
       4294967295u},
      {"widest 16-bit sizes", Image(40, 0, 32767, 32767), {32767, 32767, 1, 1}, 1, 32767},
  };
  for (const DimsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LegacyImageHeader header = HeaderOf(c.fields);
    const ImageDims dims = ComputeImageDims(header);
    EXPECT_EQ(dims.nx, c.dims.nx);
    EXPECT_EQ(dims.ny, c.dims.ny);
    EXPECT_EQ(dims.nz, c.dims.nz);
    EXPECT_EQ(dims.nf, c.dims.nf);
    EXPECT_EQ(CountLegacyPlanes(header), c.planes);
    DataBlockPlan plan;
    ASSERT_EQ(PlanLegacyData(header, plan), ErrorCode::kSuccess);
    EXPECT_EQ(plan.rows, c.dims.nx);
    EXPECT_EQ(plan.columns, c.arrayColumns);
  }
}

TEST(LegacyHeader, ClassAndReaderOfImageType) {
  struct TypeCase {
    std::int32_t imageType;
    ElementKind kind;
    Packing packing;
  };
  const TypeCase cases[] = {
      {19, ElementKind::kUint16, Packing::kByteDelta}, {20, ElementKind::kSingle, Packing::kRaw},
      {23, ElementKind::kUint8, Packing::kPacked8},    {1, ElementKind::kUint16, Packing::kRaw},
      {-5, ElementKind::kUint16, Packing::kRaw},       {18, ElementKind::kUint16, Packing::kRaw},
      {21, ElementKind::kUint16, Packing::kRaw},       {22, ElementKind::kUint16, Packing::kRaw},
      {24, ElementKind::kUint16, Packing::kRaw},       {-19, ElementKind::kUint16, Packing::kRaw},
      {-32768, ElementKind::kUint16, Packing::kRaw},   {32767, ElementKind::kUint16, Packing::kRaw},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.imageType);
    LegacyHeaderFields fields = Image(60, 0, 4, 3);
    fields.imageType = c.imageType;
    DataBlockPlan plan;
    ASSERT_EQ(PlanLegacyData(HeaderOf(fields), plan), ErrorCode::kSuccess);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.packing, c.packing);
    EXPECT_EQ(plan.rows, 4u);
    EXPECT_EQ(plan.columns, 3u);
    EXPECT_EQ(PackingOfImageType(c.imageType), c.packing);
    EXPECT_EQ(ElementKindOfImageType(c.imageType), c.kind);
  }
}

TEST(LegacyHeader, RefusesImpossibleShapesBeforeAnyArrayIsAsked) {
  const std::pair<const char*, LegacyHeaderFields> cases[] = {
      {"columns -2", Image(40, 0, -2, 3)},
      {"columns -32768", Image(40, 0, -32768, 3)},
      {"rows -2", Image(40, 0, 4, -2)},
      {"rows -2 with a dividing sub-type", Image(40, 1, 4, -2)},
      {"counted frame count -1", WithFrames(Image(54, 0, 4, 3), -1)},
      {"counted frame count -32768", WithFrames(Image(99, 0, 4, 3), -32768)},
      {"plane count -1", WithExtraPlanes(Image(62, 0, 4, 3), -2)},
      {"plane count of sub-type 5 below 0", WithExtraPlanes(Image(99, 5, 4, 28), -15)},
      // An empty shape does not excuse a negative factor.
      {"counted frame count -1 with no rows", WithFrames(Image(60, 0, 4, 0), -1)},
      {"plane count -1 with no rows", WithExtraPlanes(Image(62, 0, 4, 0), -2)},
      {"columns -2 with no rows", Image(40, 0, -2, 0)},
      // These wrap to small or empty shapes in 32-bit arithmetic.
      {"2 planes of 2^31 rows", WithExtraPlanes(WithLongSizes(Image(62, 0, 1, kLongSize), 0, 0x80000000), 1)},
      {"2 frames of 2^31 rows", WithFrames(WithLongSizes(Image(60, 0, 1, kLongSize), 0, 0x80000000), 2)},
      {"widest rows, planes and frames",
       WithFrames(WithExtraPlanes(WithLongSizes(Image(62, 0, 1, kLongSize), 0, 0xFFFFFFFF), 32767), 32767)},
  };
  for (const auto& [name, fields] : cases) {
    SCOPED_TRACE(name);
    DataBlockPlan plan;
    EXPECT_EQ(PlanLegacyData(HeaderOf(fields), plan), ErrorCode::kInvalidFormat);
  }
}

TEST(LegacyHeader, VersionRuleDecidesWhetherNegativeFieldsAreRefused) {
  // Fields switched off by the version are never looked at.
  for (const LegacyHeaderFields& fields :
       {WithExtraPlanes(Image(61, 0, 4, 3), -2), WithExtraPlanes(Image(100, 0, 4, 3), -2),
        WithFrames(Image(53, 0, 4, 3), -1), WithFrames(Image(54, 1, 4, 27), -1)}) {
    DataBlockPlan plan;
    EXPECT_EQ(PlanLegacyData(HeaderOf(fields), plan), ErrorCode::kSuccess);
  }
}

TEST(LegacyHeader, PlanGivesTheArrayKindAndShape) {
  LegacyHeaderFields fields = WithExtraPlanes(Image(62, 2, 3, 4), 1);
  fields.imageType = 20;
  DataBlockPlan plan;
  ASSERT_EQ(PlanLegacyData(HeaderOf(fields), plan), ErrorCode::kSuccess);
  EXPECT_EQ(plan.kind, ElementKind::kSingle);
  EXPECT_EQ(plan.rows, 3u);
  EXPECT_EQ(plan.columns, 6u);
}

}  // namespace
}  // namespace vexload
