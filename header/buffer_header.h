// The header of buffer files: first word 0, every used field in bytes 0-27.
#pragma once

#include <cstdint>
#include <optional>

#include "header/data_block_plan.h"
#include "header/header_bytes.h"
#include "vexload/vexload.h"

namespace vexload {

struct BufferHeader {
  std::int16_t headerKind = 0;
  std::int16_t packType = 0;
  std::int16_t bufferFormat = 0;
  std::int16_t isSparse = 0;
  std::int32_t sizeX = 0;
  std::int32_t sizeY = 0;
  std::int32_t sizeZ = 0;
  std::int32_t sizeF = 0;
  std::int16_t scalarPlanes = 0;
  std::int16_t grid = 0;
};

BufferHeader ParseBufferHeader(const HeaderBytes& bytes);

// None for a format without an element kind.
std::optional<ElementKind> ElementKindOfBufferFormat(std::int32_t bufferFormat);
// Only for a format that ElementKindOfBufferFormat accepts.
std::int32_t CountBufferPlanes(const BufferHeader& header);
std::optional<Packing> PackingOfPackType(std::int32_t packType);

// The checks that refuse a header as unsupported (ErrorCode 3), in the order
// sparse, format, pack type, shape; on success the plan is filled.
ErrorCode PlanBufferData(const BufferHeader& header, DataBlockPlan& plan);

}  // namespace vexload
