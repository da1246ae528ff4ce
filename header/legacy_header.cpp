#include "header/legacy_header.h"

#include <algorithm>

#include "core/little_endian.h"
#include "header/component_planes.h"

namespace vexload {

namespace {

// rows or columns of this value: the long field holds the size.
constexpr std::int16_t kLongSizeMarker = -1;

constexpr std::size_t kDateOffset = 34, kDateWidth = 9;
constexpr std::size_t kTimeOffset = 43, kTimeWidth = 9;
constexpr std::size_t kAxisTextWidth = 11;
constexpr std::size_t kCommentWidth = 40;

bool VersionWithin(const LegacyImageHeader& header, int lowest, int highest) {
  return header.version >= lowest && header.version <= highest;
}

// A text ends at its first NUL, and never past its own field, so it cannot
// run into the next field or out of the header.
std::string FieldText(const HeaderBytes& bytes, std::size_t offset, std::size_t width) {
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto last = first + static_cast<std::ptrdiff_t>(width);
  return std::string(first, std::find(first, last, std::uint8_t{0}));
}

// The sizes as signed 64-bit values, before any check: a negative one is
// possible for every 16-bit field.
std::int64_t WidthOf(const LegacyImageHeader& header) {
  return header.columns == kLongSizeMarker ? std::int64_t{header.longColumns} : std::int64_t{header.columns};
}

std::int64_t StoredRowsOf(const LegacyImageHeader& header) {
  return header.rows == kLongSizeMarker ? std::int64_t{header.longRows} : std::int64_t{header.rows};
}

std::int64_t FramesOf(const LegacyImageHeader& header) {
  return VersionWithin(header, 54, 99) && header.subType == 0 ? std::int64_t{header.frameCount} : 1;
}

// A sub-type outside the table stores one component plane, like a negative one.
std::int32_t ComponentPlanesOf(std::int16_t subType) {
  if (subType < 0 || static_cast<std::size_t>(subType) >= kComponentPlanes.size()) return 1;
  return kComponentPlanes[static_cast<std::size_t>(subType)];
}

// The stored rows count every component plane; one plane has this many.
std::uint32_t RowsOfOnePlane(const LegacyImageHeader& header) {
  const auto storedRows = static_cast<std::uint32_t>(StoredRowsOf(header));
  return storedRows / static_cast<std::uint32_t>(ComponentPlanesOf(header.subType));
}

}  // namespace

LegacyImageHeader ParseLegacyHeader(const HeaderBytes& bytes) {
  LegacyImageHeader header;
  header.imageType = LoadInt16(bytes.data() + 0);
  header.rows = LoadInt16(bytes.data() + 10);
  header.columns = LoadInt16(bytes.data() + 12);
  header.subType = LoadInt16(bytes.data() + 14);
  header.frameCount = LoadInt16(bytes.data() + 18);
  header.grid = LoadInt16(bytes.data() + 20);
  header.version = bytes[33];
  header.date = FieldText(bytes, kDateOffset, kDateWidth);
  header.time = FieldText(bytes, kTimeOffset, kTimeWidth);
  header.scaleXFactor = LoadFloat32(bytes.data() + 54);
  header.scaleXOffset = LoadFloat32(bytes.data() + 58);
  header.labelX = FieldText(bytes, 62, kAxisTextWidth);
  header.unitX = FieldText(bytes, 73, kAxisTextWidth);
  header.scaleYFactor = LoadFloat32(bytes.data() + 86);
  header.scaleYOffset = LoadFloat32(bytes.data() + 90);
  header.labelY = FieldText(bytes, 94, kAxisTextWidth);
  header.unitY = FieldText(bytes, 105, kAxisTextWidth);
  header.scaleIFactor = LoadFloat32(bytes.data() + 118);
  header.scaleIOffset = LoadFloat32(bytes.data() + 122);
  header.labelI = FieldText(bytes, 126, kAxisTextWidth);
  header.unitI = FieldText(bytes, 137, kAxisTextWidth);
  header.comment1 = FieldText(bytes, 148, kCommentWidth);
  header.comment2 = FieldText(bytes, 188, kCommentWidth);
  header.longRows = LoadUint32(bytes.data() + 228);
  header.longColumns = LoadUint32(bytes.data() + 232);
  header.depth = LoadUint32(bytes.data() + 236);
  header.extraPlanes = LoadInt16(bytes.data() + 240);
  return header;
}

void ApplyVersionRule(LegacyImageHeader& header) {
  if (!VersionWithin(header, 62, 99)) header.extraPlanes = 0;
}

ImageDims ComputeImageDims(const LegacyImageHeader& header) {
  ImageDims dims;
  dims.nx = static_cast<std::uint32_t>(WidthOf(header));
  dims.ny = RowsOfOnePlane(header);
  dims.nz = VersionWithin(header, 55, 99) ? header.depth : 1;
  dims.nf = static_cast<std::uint32_t>(FramesOf(header));
  return dims;
}

std::int32_t CountLegacyPlanes(const LegacyImageHeader& header) {
  return ComponentPlanesOf(header.subType) + header.extraPlanes;
}

ElementKind ElementKindOfImageType(std::int32_t imageType) {
  switch (imageType) {
    case 20: return ElementKind::kSingle;
    case 23: return ElementKind::kUint8;
    default: return ElementKind::kUint16;
  }
}

Packing PackingOfImageType(std::int32_t imageType) {
  switch (imageType) {
    case 19: return Packing::kByteDelta;
    case 23: return Packing::kPacked8;
    default: return Packing::kRaw;
  }
}

ErrorCode PlanLegacyData(const LegacyImageHeader& header, DataBlockPlan& plan) {
  const std::int64_t width = WidthOf(header);
  const std::int64_t frames = FramesOf(header);
  const std::int32_t planes = CountLegacyPlanes(header);
  if (width < 0 || StoredRowsOf(header) < 0 || frames < 0 || planes < 0) return ErrorCode::kInvalidFormat;
  // Below 2^16 x 2^32 x 2^15, so the product cannot wrap in 64 bits.
  const std::uint64_t columns =
      static_cast<std::uint64_t>(planes) * RowsOfOnePlane(header) * static_cast<std::uint64_t>(frames);
  if (columns > UINT32_MAX) return ErrorCode::kInvalidFormat;
  plan.kind = ElementKindOfImageType(header.imageType);
  plan.rows = static_cast<std::uint32_t>(width);
  plan.columns = static_cast<std::uint32_t>(columns);
  plan.packing = PackingOfImageType(header.imageType);
  return ErrorCode::kSuccess;
}

}  // namespace vexload
