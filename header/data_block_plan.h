// What a header asks of the data block: the shape and element kind of the
// data array, and the packing of its samples.
#pragma once

#include <cstdint>

#include "vexload/vexload.h"

namespace vexload {

enum class Packing : std::uint8_t {
  kRaw,        // the samples as the array holds them
  kByteDelta,  // a byte-oriented difference code of 16-bit samples
  kPacked8,    // one byte a sample, each column filled to an even count
  kPacked12,   // four samples in six bytes, a column's last one to three as 16-bit words
  kDeflate,    // one zlib stream after its 32-bit length
};

struct DataBlockPlan {
  ElementKind kind = ElementKind::kSingle;
  std::uint32_t rows = 0;     // M: elements of one column
  std::uint32_t columns = 0;  // N
  Packing packing = Packing::kRaw;
};

}  // namespace vexload
