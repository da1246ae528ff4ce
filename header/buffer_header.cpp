#include "header/buffer_header.h"

#include <array>

#include "core/little_endian.h"
#include "header/component_planes.h"

namespace vexload {

namespace {

constexpr std::int32_t kLowestFormat = -20;

constexpr std::optional<ElementKind> kNone = std::nullopt;
constexpr std::optional<ElementKind> kSingle = ElementKind::kSingle;

// Element kind by bufferFormat + 20, for the formats -20 to 6.
constexpr std::array<std::optional<ElementKind>, 27> kElementKindOfFormat = {
    kSingle,  // -20
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,                 // -19 to -7
    kSingle,               // -6
    ElementKind::kDouble,  // -5
    ElementKind::kUint16,  // -4
    kSingle,               // -3
    ElementKind::kUint8,   // -2
    kNone,                 // -1
    kSingle,
    kSingle,
    kSingle,
    kSingle,
    kSingle,
    kSingle,
    kSingle,  // 0 to 6
};

// Reader by pack type 0 to 18.
constexpr std::array<Packing, 19> kPackingOfPackType = {
    Packing::kRaw,      Packing::kByteDelta, Packing::kDeflate,  Packing::kPacked12, Packing::kPacked12,
    Packing::kPacked12, Packing::kPacked8,   Packing::kPacked8,  Packing::kPacked8,  Packing::kPacked8,
    Packing::kPacked8,  Packing::kPacked12,  Packing::kPacked12, Packing::kPacked12, Packing::kPacked8,
    Packing::kPacked8,  Packing::kPacked8,   Packing::kPacked8,  Packing::kPacked8,
};

}  // namespace

BufferHeader ParseBufferHeader(const HeaderBytes& bytes) {
  BufferHeader header;
  header.headerKind = LoadInt16(bytes.data() + 0);
  header.packType = LoadInt16(bytes.data() + 2);
  header.bufferFormat = LoadInt16(bytes.data() + 4);
  header.isSparse = LoadInt16(bytes.data() + 6);
  header.sizeX = LoadInt32(bytes.data() + 8);
  header.sizeY = LoadInt32(bytes.data() + 12);
  header.sizeZ = LoadInt32(bytes.data() + 16);
  header.sizeF = LoadInt32(bytes.data() + 20);
  header.scalarPlanes = LoadInt16(bytes.data() + 24);
  header.grid = LoadInt16(bytes.data() + 26);
  return header;
}

std::optional<ElementKind> ElementKindOfBufferFormat(std::int32_t bufferFormat) {
  if (bufferFormat < kLowestFormat || bufferFormat > 6) return std::nullopt;
  return kElementKindOfFormat[static_cast<std::size_t>(bufferFormat - kLowestFormat)];
}

std::int32_t CountBufferPlanes(const BufferHeader& header) {
  const std::int32_t format = header.bufferFormat;
  const std::int32_t componentPlanes = format >= 0 ? kComponentPlanes[static_cast<std::size_t>(format)] : 1;
  return componentPlanes + header.scalarPlanes;
}

std::optional<Packing> PackingOfPackType(std::int32_t packType) {
  if (static_cast<std::uint32_t>(packType) > 18) return std::nullopt;
  return kPackingOfPackType[static_cast<std::size_t>(packType)];
}

ErrorCode PlanBufferData(const BufferHeader& header, DataBlockPlan& plan) {
  if (header.isSparse != 0) return ErrorCode::kInvalidFormat;
  const std::optional<ElementKind> kind = ElementKindOfBufferFormat(header.bufferFormat);
  if (!kind) return ErrorCode::kInvalidFormat;
  const std::optional<Packing> packing = PackingOfPackType(header.packType);
  if (!packing) return ErrorCode::kInvalidFormat;

  const std::int32_t planes = CountBufferPlanes(header);
  if (header.sizeX < 0 || header.sizeY < 0 || header.sizeZ < 0 || header.sizeF < 0 || planes < 0) {
    return ErrorCode::kInvalidFormat;
  }
  // Each factor is below 2^31, so a partial product still below 2^32 keeps
  // the next multiplication inside 64 bits; a zero factor empties the shape.
  std::uint64_t columns = 0;
  if (planes != 0 && header.sizeY != 0 && header.sizeZ != 0 && header.sizeF != 0) {
    columns = static_cast<std::uint64_t>(planes);
    for (const std::int32_t factor : {header.sizeY, header.sizeZ, header.sizeF}) {
      columns *= static_cast<std::uint64_t>(factor);
      if (columns > UINT32_MAX) return ErrorCode::kInvalidFormat;
    }
  }
  plan.kind = *kind;
  plan.rows = static_cast<std::uint32_t>(header.sizeX);
  plan.columns = static_cast<std::uint32_t>(columns);
  plan.packing = *packing;
  return ErrorCode::kSuccess;
}

}  // namespace vexload
