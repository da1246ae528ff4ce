// A data block that is one zlib stream after its 32-bit length, inflated in
// one step straight into the array's memory.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include "readers/data_array.h"
#include "readers/data_readers.h"

namespace vexload {

namespace {

struct FreeDeleter {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using ByteBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

struct CompressedStream {
  ByteBuffer bytes;
  std::size_t size = 0;
};

// A file that cannot be measured is read in doubling steps, so a damaged
// length asks for at most about twice the bytes that actually arrive.
constexpr std::size_t kFirstUnmeasuredStep = std::size_t{1} << 20;

// Reads up to `length` bytes of the compressed stream; the file may hold
// fewer. False only when no buffer can be had.
bool ReadCompressedStream(InputStream& stream, std::uint32_t length, CompressedStream& out) {
  const std::uint64_t left = BytesLeft(stream);
  if (left != kUnknownSize) {
    const auto capacity = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
    if (capacity == 0) return true;
    out.bytes.reset(static_cast<unsigned char*>(std::malloc(capacity)));
    if (!out.bytes) return false;
    out.size = ReadBytes(stream, out.bytes.get(), capacity);
    return true;
  }
  std::size_t capacity = 0;
  while (out.size < length && !stream.failed) {
    const std::size_t grown = static_cast<std::size_t>(std::min<std::uint64_t>(
        length, capacity == 0 ? kFirstUnmeasuredStep : std::uint64_t{capacity} * 2));
    auto* moved = static_cast<unsigned char*>(std::realloc(out.bytes.get(), grown));
    if (moved == nullptr) return false;
    out.bytes.release();
    out.bytes.reset(moved);
    capacity = grown;
    out.size += ReadBytes(stream, out.bytes.get() + out.size, capacity - out.size);
  }
  return true;
}

// The only call into the decompressor. zlib counts bytes in uLong, which may
// be 32 bits wide: a larger array is offered only as much room as uLong can
// state, and data beyond that room do not fit. The source, at most the 32-bit
// stated length, always fits.
int Inflate(unsigned char* destination, std::uint64_t capacity, const unsigned char* source, std::size_t size) {
  static_assert(sizeof(uLong) >= sizeof(std::uint32_t));
  uLongf destinationSize = static_cast<uLongf>(std::min<std::uint64_t>(capacity, std::numeric_limits<uLong>::max()));
  return uncompress(destination, &destinationSize, source, static_cast<uLong>(size));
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

ErrorCode ReadDeflated(InputStream& stream, host::mxArray* array) {
  unsigned char lengthBytes[4] = {};
  std::uint32_t length = 0;
  if (ReadBytes(stream, lengthBytes, sizeof lengthBytes) == sizeof lengthBytes) {
    length = static_cast<std::uint32_t>(lengthBytes[0]) | static_cast<std::uint32_t>(lengthBytes[1]) << 8 |
             static_cast<std::uint32_t>(lengthBytes[2]) << 16 | static_cast<std::uint32_t>(lengthBytes[3]) << 24;
  }

  const host::mwSize rows = host::mxGetM(array);
  const std::uint64_t columns = host::mxGetN(array);
  const ColumnLocation first = ColumnPointer(array, rows, 0);
  const std::uint64_t capacity = first.bytesPerColumn * columns;
  if (first.address == nullptr && capacity != 0) return ErrorCode::kInvalidData;

  CompressedStream compressed;
  if (!ReadCompressedStream(stream, length, compressed)) return ErrorCode::kUnknownError;
  return ErrorCodeOfZlibResult(Inflate(first.address, capacity, compressed.bytes.get(), compressed.size));
}

}  // namespace vexload
