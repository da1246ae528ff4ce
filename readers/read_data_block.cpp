#include "readers/data_readers.h"

namespace vexload {

ErrorCode ReadDataBlock(InputStream& stream, Packing packing, host::mxArray* array) {
  switch (packing) {
    case Packing::kRaw: return ReadRaw(stream, array);
    case Packing::kDeltaCompressed: return ReadDeltaCompressed(stream, array);
    case Packing::kPacked8: return ReadPacked(stream, array, 8);
    case Packing::kPacked12: return ReadPacked(stream, array, 12);
    case Packing::kDeflated: return ReadDeflated(stream, array);
  }
  return ErrorCode::kInvalidFormat;
}

}  // namespace vexload
