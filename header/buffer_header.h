// The header of buffer files: first word 0, every used field in bytes 0-27.
#pragma once

#include <cstdint>
#include <optional>

#include "header/data_plan.h"
#include "header/header_bytes.h"
#include "readers/input_stream.h"
#include "result/error_code.h"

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

// mxUNKNOWN_CLASS for a format without an element class.
host::mxClassID ClassOfBufferFormat(std::int32_t bufferFormat);
// Only for a format that ClassOfBufferFormat accepts.
std::int32_t CountBufferPlanes(const BufferHeader& header);
std::optional<Packing> PackingOfPackType(std::int32_t packType);

// The checks that refuse a header as unsupported (ErrorCode 3), in the order
// sparse, format, pack type, shape; on success the plan is filled.
ErrorCode PlanBufferData(const BufferHeader& header, DataBlockPlan& plan);

// Null when the header is refused or the host cannot make the array.
host::mxArray* CreateBufferArray(const BufferHeader& header);
ErrorCode ReadBufferData(InputStream& stream, std::int32_t packType, host::mxArray* array);

}  // namespace vexload
