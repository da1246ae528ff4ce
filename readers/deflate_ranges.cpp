// The range is cut out of the output of the whole block's inflate loop
// (readers/deflate_reader.cpp), run here with the output room offered in
// pieces: a scratch buffer before the range, the view inside it and, for a
// range that ends at the array's end, nothing more. inflate stops only for
// want of input or of room, so where the pieces of room end changes how often
// it returns, never what it produces or where it finally stops.
#include "readers/deflate_ranges.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace vexload {

namespace {

constexpr std::size_t kInputPieceBytes = std::size_t{64} << 10;
constexpr std::size_t kScratchBytes = std::size_t{64} << 10;

bool StopRequested(const StopCheck& stop) { return stop.requested != nullptr && stop.requested(stop.context); }

}  // namespace

ErrorCode ReadDeflateRange(const PositionedFile& file, const DeflateStream& stream, std::uint64_t firstByte,
                           const DataView& view, StopCheck stop) {
  const std::uint64_t count = ByteCount(view);
  if (firstByte > stream.capacity || count > stream.capacity - firstByte) return ErrorCode::kUnknownError;
  if (count != 0 && view.elements == nullptr) return ErrorCode::kInvalidData;
  const std::uint64_t rangeEnd = firstByte + count;
  const bool toTheEnd = rangeEnd == stream.capacity;
  if (count == 0 && !toTheEnd) return ErrorCode::kSuccess;
  auto* const elements = static_cast<unsigned char*>(view.elements);

  const auto pieceBytes = static_cast<std::size_t>(
      std::max<std::uint64_t>(std::min<std::uint64_t>(stream.bytes, kInputPieceBytes), 1));
  const std::unique_ptr<unsigned char[]> piece(new unsigned char[pieceBytes]);
  const std::unique_ptr<unsigned char[]> scratch(new unsigned char[kScratchBytes]);
  std::uint64_t unread = stream.bytes;
  std::uint64_t nextInput = stream.start;

  z_stream z{};
  int result = inflateInit(&z);
  if (result != Z_OK) return result == Z_MEM_ERROR ? ErrorCode::kUnknownError : ErrorCode::kSuccess;
  // The reader's empty array gets one spare byte of room, so a stream with
  // output is told from one without.
  const std::uint64_t room = stream.capacity == 0 ? 1 : stream.capacity;
  std::uint64_t offered = 0;  // output room handed to inflate so far
  bool rangeFilled = false;
  do {
    if (z.avail_out == 0 && offered < room) {
      // The next piece of room: scratch before the range and after the
      // capacity, the view inside the range.
      if (offered >= firstByte && offered < rangeEnd) {
        z.next_out = elements + (offered - firstByte);
        z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(rangeEnd - offered, UINT_MAX));
      } else {
        const std::uint64_t limit = offered < firstByte ? firstByte : room;
        z.next_out = scratch.get();
        z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(limit - offered, kScratchBytes));
      }
      offered += z.avail_out;
    }
    if (z.avail_in == 0) {
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(unread, pieceBytes));
      const std::size_t obtained = wanted == 0 ? 0 : ReadAt(file, nextInput, piece.get(), wanted);
      unread = obtained < wanted ? 0 : unread - obtained;
      nextInput += obtained;
      z.next_in = piece.get();
      z.avail_in = static_cast<uInt>(obtained);
    }
    result = inflate(&z, Z_NO_FLUSH);
    const std::uint64_t produced = offered - z.avail_out;
    if (!toTheEnd && produced >= rangeEnd && result == Z_OK) rangeFilled = true;
    if (StopRequested(stop)) {
      inflateEnd(&z);
      return ErrorCode::kInvalidData;
    }
  } while (result == Z_OK && !rangeFilled);
  const std::uint64_t produced = offered - z.avail_out;
  const bool roomRemains = stream.capacity == 0 || produced < stream.capacity;
  inflateEnd(&z);
  if (rangeFilled) return ErrorCode::kSuccess;

  switch (result) {
    case Z_STREAM_END:
      // A stream that ends early leaves zeros, as the reader's array holds.
      if (produced < rangeEnd) {
        const std::uint64_t zeroFrom = std::max(produced, firstByte);
        std::memset(elements + (zeroFrom - firstByte), 0, static_cast<std::size_t>(rangeEnd - zeroFrom));
      }
      return ErrorCode::kSuccess;
    case Z_NEED_DICT:
    case Z_DATA_ERROR: return ErrorCode::kInvalidData;
    case Z_BUF_ERROR: return roomRemains ? ErrorCode::kInvalidData : ErrorCode::kUnknownError;
    case Z_MEM_ERROR: return ErrorCode::kUnknownError;
    default: return ErrorCode::kSuccess;
  }
}

}  // namespace vexload
