// What a header asks of the data block: the shape and element kind of the
// data array, and the packing its reader decodes.
#pragma once

#include <cstdint>

#include "core/data_view.h"
#include "readers/data_readers.h"

namespace vexload {

struct DataBlockPlan {
  ElementKind kind = ElementKind::kSingle;
  std::uint32_t rows = 0;     // M: elements of one column
  std::uint32_t columns = 0;  // N
  Packing packing = Packing::kRaw;
};

}  // namespace vexload
