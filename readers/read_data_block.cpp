/*
 * Sends a data block to the several-thread reader when ReadsInParallel accepts it, otherwise to
 * the one-thread reader of its packing; the counting overload adds how many bytes were written.
 */
#include "readers/data_readers.h"
#include "readers/deflate_reader.h"
#include "readers/parallel_reader.h"

namespace vexload {

ErrorCode ReadDataBlock(InputStream& stream, Packing packing, const DataView& view) {
  if (ReadsInParallel(stream, packing, view)) return ReadDataBlockInParallel(stream, packing, view, stream.stop);
  // Its slot of the thread budget, which large loads on other threads share.
  const CallerSlot reading;
  switch (packing) {
    case Packing::kRaw: return ReadRaw(stream, view);
    case Packing::kByteDelta: return ReadByteDelta(stream, view);
    case Packing::kPacked8: return ReadPacked8(stream, view);
    case Packing::kPacked12: return ReadPacked12(stream, view);
    case Packing::kDeflate: return ReadDeflate(stream, view);
  }
  // Reached only by a packing value that matches no case above.
  return ErrorCode::kInvalidFormat;
}

ErrorCode ReadDataBlock(InputStream& stream, Packing packing, const DataView& view, std::uint64_t& writtenBytes) {
  writtenBytes = 0;
  if (packing == Packing::kDeflate) return ReadDeflateCounting(stream, view, InflatePieces{}, writtenBytes);
  const ErrorCode code = ReadDataBlock(stream, packing, view);
  // A failed read reports 0 here, even if some columns were already stored; only the deflate path
  // above passes writtenBytes to its reader.
  if (code == ErrorCode::kSuccess) writtenBytes = ByteCount(view);
  return code;
}

}  // namespace vexload
