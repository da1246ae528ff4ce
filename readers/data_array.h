// How the readers address the DataArray: M elements a column, columns one
// after another, in the array's own element class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_api.h"

namespace vexload {

struct ColumnLocation {
  unsigned char* address;  // null for an array of a class no reader fills
  std::uint64_t bytesPerColumn;
};

// Where column `column` of an array with `rows` elements a column begins.
ColumnLocation ColumnPointer(const host::mxArray* array, host::mwSize rows, std::uint32_t column);

// Bytes of one element of the four classes the readers fill; 0 for others.
std::size_t ElementSizeOfClass(host::mxClassID classId);

}  // namespace vexload
