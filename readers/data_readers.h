// The readers of the five packings of a data block. Each takes the stream at
// the first byte of the data block and the DataArray, fills the array by its
// own dimensions and leaves the stream at the first byte after the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_api.h"
#include "readers/input_stream.h"
#include "result/error_code.h"

namespace vexload {

enum class Packing {
  kRaw,
  kDeltaCompressed,
  kPacked8,
  kPacked12,
  kDeflated,
};

ErrorCode ReadRaw(InputStream& stream, host::mxArray* array);
ErrorCode ReadDeltaCompressed(InputStream& stream, host::mxArray* array);
ErrorCode ReadPacked(InputStream& stream, host::mxArray* array, int bitsPerSample);
ErrorCode ReadDeflated(InputStream& stream, host::mxArray* array);

ErrorCode ReadDataBlock(InputStream& stream, Packing packing, host::mxArray* array);

// The fewest bytes a data block of this packing can take when it fills an
// array of rows x columns elements of elementSize bytes. A file with fewer
// bytes left cannot hold the block, so no array needs to be asked for.
std::uint64_t MinimumDataBlockBytes(Packing packing, std::uint64_t rows, std::uint64_t columns,
                                    std::size_t elementSize);

}  // namespace vexload
