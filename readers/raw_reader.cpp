#include "readers/data_readers.h"

namespace vexload {

// The columns lie back to back in the view and in the file, so the whole
// block is one read straight into the view's memory.
ErrorCode ReadRaw(InputStream& stream, const DataView& view) {
  if (view.columns == 0) return ErrorCode::kSuccess;
  const std::uint64_t bytes = ByteCount(view);
  if (bytes == 0) return stream.failed ? ErrorCode::kInvalidData : ErrorCode::kSuccess;
  if (view.elements == nullptr) return ErrorCode::kInvalidData;
  if (ReadBytes(stream, view.elements, static_cast<std::size_t>(bytes)) != bytes) return ErrorCode::kInvalidData;
  return ErrorCode::kSuccess;
}

}  // namespace vexload
