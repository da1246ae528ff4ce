// What a header asks of the data block: the element class and shape of the
// DataArray, and the packing its reader decodes.
#pragma once

#include <cstdint>

#include "host/host_api.h"
#include "readers/data_readers.h"

namespace vexload {

struct DataBlockPlan {
  host::mxClassID elementClass = host::mxUNKNOWN_CLASS;
  std::uint32_t rows = 0;     // M: elements of one column
  std::uint32_t columns = 0;  // N
  Packing packing = Packing::kRaw;
};

// A real rows x columns array of the plan's class, every element 0, or null.
host::mxArray* CreateDataArray(const DataBlockPlan& plan);

// The fewest bytes the plan's data block can take.
std::uint64_t MinimumDataBlockBytes(const DataBlockPlan& plan);

}  // namespace vexload
