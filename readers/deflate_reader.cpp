// A data block that is one zlib stream after its 32-bit length, read in
// pieces and inflated as it arrives, straight into the elements.
//
// The results are those of zlib's one-shot `uncompress` over the whole
// stream: its inflate loop is run here with the input supplied piece by
// piece, and its end states are mapped as it maps them. inflate stops only
// for want of input or of output room, so where the pieces end changes how
// often it returns, never where it finally stops.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "core/little_endian.h"
#include "readers/data_readers.h"
#include "readers/deflate_reader.h"

namespace vexload {

namespace {

// The compressed bytes as the file gives them: at most the stated length and,
// in a measured file, no more than it holds, so a damaged length costs
// nothing but the bytes that are there.
struct CompressedSource {
  InputStream& stream;
  std::uint64_t unread;
  bool measured;
  unsigned char* piece;
  std::size_t pieceBytes;
};

std::size_t ReadPiece(CompressedSource& source) {
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(source.unread, source.pieceBytes));
  if (count == 0) return 0;
  const std::size_t obtained = ReadBytes(source.stream, source.piece, count);
  source.unread = obtained < count ? 0 : source.unread - obtained;
  return obtained;
}

// The stream stands after the block however early inflate stopped: bytes it
// did not need are passed over (read, where the file cannot seek).
void PassUnreadBytes(CompressedSource& source) {
  if (source.measured) {
    if (source.unread != 0) SkipBytes(source.stream, source.unread);
    source.unread = 0;
    return;
  }
  while (ReadPiece(source) != 0) {
  }
}

// uncompress's loop and its reading of the end state. An empty destination
// gets uncompress's own spare byte, so a stream with output is still told
// from one without. Output room is offered in chunks that uInt can count.
int Inflate(CompressedSource& source, unsigned char* destination, std::uint64_t capacity,
            std::uint64_t outputChunkBytes, std::uint64_t& inflatedBytes) {
  inflatedBytes = 0;
  unsigned char spare[1];
  std::uint64_t roomLeft = capacity;
  if (capacity == 0) {
    destination = spare;
    roomLeft = 1;
  }
  const std::uint64_t chunk = std::clamp<std::uint64_t>(outputChunkBytes, 1, UINT_MAX);

  z_stream z{};
  int result = inflateInit(&z);
  if (result != Z_OK) return result;
  z.next_out = destination;
  z.avail_out = 0;
  do {
    if (z.avail_out == 0) {
      z.avail_out = static_cast<uInt>(std::min(roomLeft, chunk));
      roomLeft -= z.avail_out;
    }
    if (z.avail_in == 0) {
      z.next_in = source.piece;
      z.avail_in = static_cast<uInt>(ReadPiece(source));
    }
    result = inflate(&z, Z_NO_FLUSH);
  } while (result == Z_OK);
  // No progress with room to spare means the input ran out: an incomplete
  // stream. For an empty destination that is so even when the spare byte is
  // full, since the stream then holds more than the elements can take.
  const bool roomRemains = capacity == 0 || roomLeft + z.avail_out != 0;
  if (capacity != 0) inflatedBytes = capacity - roomLeft - z.avail_out;
  inflateEnd(&z);

  switch (result) {
    case Z_STREAM_END: return Z_OK;
    case Z_NEED_DICT: return Z_DATA_ERROR;
    case Z_BUF_ERROR: return roomRemains ? Z_DATA_ERROR : Z_BUF_ERROR;
    default: return result;
  }
}

ErrorCode ErrorCodeOfZlibResult(int result) {
  switch (result) {
    case Z_OK: return ErrorCode::kSuccess;
    case Z_DATA_ERROR: return ErrorCode::kInvalidData;
    case Z_MEM_ERROR:
    case Z_BUF_ERROR: return ErrorCode::kUnknownError;
    default: return ErrorCode::kSuccess;
  }
}

}  // namespace

ErrorCode ReadDeflateInPieces(InputStream& stream, const DataView& view, const InflatePieces& pieces) {
  std::uint64_t inflatedBytes = 0;
  return ReadDeflateCounting(stream, view, pieces, inflatedBytes);
}

ErrorCode ReadDeflateCounting(InputStream& stream, const DataView& view, const InflatePieces& pieces,
                              std::uint64_t& inflatedBytes) {
  inflatedBytes = 0;
  unsigned char lengthBytes[4] = {};
  std::uint32_t length = 0;
  if (ReadBytes(stream, lengthBytes, sizeof lengthBytes) == sizeof lengthBytes) length = LoadUint32(lengthBytes);

  const std::uint64_t capacity = ByteCount(view);
  if (view.elements == nullptr && capacity != 0) return ErrorCode::kInvalidData;

  const std::uint64_t left = BytesLeft(stream);
  const bool measured = left != kUnknownSize;
  const std::uint64_t available = measured ? std::min<std::uint64_t>(length, left) : length;
  // A short stream needs no more than its own size of buffer.
  const auto pieceBytes =
      static_cast<std::size_t>(std::max<std::uint64_t>(std::min<std::uint64_t>(available, pieces.inputBytes), 1));
  const std::unique_ptr<unsigned char[]> piece(new unsigned char[pieceBytes]);

  CompressedSource source{stream, available, measured, piece.get(), pieceBytes};
  const int result =
      Inflate(source, static_cast<unsigned char*>(view.elements), capacity, pieces.outputBytes, inflatedBytes);
  PassUnreadBytes(source);
  return ErrorCodeOfZlibResult(result);
}

ErrorCode ReadDeflate(InputStream& stream, const DataView& view) {
  return ReadDeflateInPieces(stream, view, InflatePieces{});
}

ErrorCode ProveDeflateStart(InputStream& stream, std::uint64_t capacity) {
  // An empty array costs nothing to make.
  if (capacity == 0) return ErrorCode::kSuccess;
  const unsigned char* bytes = nullptr;
  const std::size_t peeked = PeekBytes(stream, 4 + kDeflateProofInputBytes, &bytes);
  if (peeked < 4) return ErrorCode::kSuccess;
  const std::uint32_t length = LoadUint32(bytes);

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return ErrorCode::kUnknownError;
  z.next_in = const_cast<unsigned char*>(bytes + 4);
  z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(peeked - 4, length));
  // The output is counted and dropped; past the array's size the reader
  // itself would stop, so the proof stops there too.
  unsigned char scratch[kDeflateProofOutputBytes];
  std::uint64_t produced = 0;
  int result = Z_OK;
  while (result == Z_OK && produced < capacity && z.avail_in != 0) {
    z.next_out = scratch;
    z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(sizeof scratch, capacity - produced));
    const uInt offered = z.avail_out;
    result = inflate(&z, Z_NO_FLUSH);
    produced += offered - z.avail_out;
  }
  inflateEnd(&z);
  // What fails here fails at the same byte in the reader, which sees the same
  // bytes with at least as much room.
  switch (result) {
    case Z_NEED_DICT:
    case Z_DATA_ERROR: return ErrorCode::kInvalidData;
    case Z_MEM_ERROR: return ErrorCode::kUnknownError;
    default: return ErrorCode::kSuccess;
  }
}

}  // namespace vexload
