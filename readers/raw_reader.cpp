#include "readers/data_array.h"
#include "readers/data_readers.h"

namespace vexload {

// The columns lie back to back in the array and in the file, so the whole
// block is one read straight into the array's memory.
ErrorCode ReadRaw(InputStream& stream, host::mxArray* array) {
  const host::mwSize rows = host::mxGetM(array);
  const host::mwSize columns = host::mxGetN(array);
  if (columns == 0) return ErrorCode::kSuccess;
  const ColumnLocation first = ColumnPointer(array, rows, 0);
  const std::uint64_t bytes = first.bytesPerColumn * columns;
  if (bytes == 0) return stream.failed ? ErrorCode::kInvalidData : ErrorCode::kSuccess;
  if (first.address == nullptr) return ErrorCode::kInvalidData;
  if (ReadBytes(stream, first.address, static_cast<std::size_t>(bytes)) != bytes) return ErrorCode::kInvalidData;
  return ErrorCode::kSuccess;
}

}  // namespace vexload
