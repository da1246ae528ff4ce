/*
 * Finds where a column begins in a column-major host array, and how wide an element is, for four
 * element classes.
 */
#include "readers/data_array.h"

namespace vexload {

ColumnLocation ColumnPointer(const host::mxArray* array, host::mwSize rows, std::uint32_t column) {
  const std::uint64_t bytesPerColumn = std::uint64_t{rows} * host::mxGetElementSize(array);
  std::size_t elementSize = 0;
  if (host::mxIsSingle(array)) {
    elementSize = 4;
  } else if (host::mxIsUint16(array)) {
    elementSize = 2;
  } else if (host::mxIsUint8(array)) {
    elementSize = 1;
  } else if (host::mxIsDouble(array)) {
    elementSize = 8;
  }
  // Any other class still gets its column size, taken from the host, but no address.
  if (elementSize == 0) return {nullptr, bytesPerColumn};
  auto* first = static_cast<unsigned char*>(host::mxGetData(array));
  // Column 2 of a uint16 array with 3 rows begins 3 * 2 * 2 = 12 bytes in.
  return {first + std::uint64_t{rows} * column * elementSize, bytesPerColumn};
}

std::size_t ElementSizeOfClass(host::mxClassID classId) {
  switch (classId) {
    case host::mxDOUBLE_CLASS: return 8;
    case host::mxSINGLE_CLASS: return 4;
    case host::mxUINT8_CLASS: return 1;
    case host::mxUINT16_CLASS: return 2;
    default: return 0;
  }
}

}  // namespace vexload
