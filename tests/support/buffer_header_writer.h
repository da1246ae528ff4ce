// Buffer files for tests, from the header fields and the samples.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

namespace vexload::testing {

struct BufferHeaderFields {
  std::int32_t packType = 0;
  std::int32_t bufferFormat = 0;
  std::int32_t isSparse = 0;
  std::int64_t sizeX = 0;
  std::int64_t sizeY = 0;
  std::int64_t sizeZ = 1;
  std::int64_t sizeF = 1;
  std::int32_t scalarPlanes = 0;
  std::int32_t grid = 0;
  std::int32_t headerKind = 0;  // a buffer header is told by 0 here
};

// The 256 header bytes; every byte that holds no field is 0.
Bytes EncodeBufferHeader(const BufferHeaderFields& fields);

enum class SampleClass { kUint8, kUint16, kSingle, kDouble };

// Samples in the array's own little-endian representation, as raw data holds them.
Bytes EncodeRawSamples(SampleClass sampleClass, const std::vector<double>& samples);

}  // namespace vexload::testing
