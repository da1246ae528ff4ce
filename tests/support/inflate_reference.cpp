// Test and fuzzing builds only: the one-shot inflaters the deflate reader is
// held to (see inflate_reference.h).
#include "tests/support/inflate_reference.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "core/little_endian.h"

#if VEXLOAD_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#if VEXLOAD_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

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
    out.size = ReadBytes(stream, out.bytes.get(), capacity, StopCheck{});
    return true;
  }
  std::size_t capacity = 0;
  while (out.size < length && !stream.failed) {
    const std::size_t grown = static_cast<std::size_t>(
        std::min<std::uint64_t>(length, capacity == 0 ? kFirstUnmeasuredStep : std::uint64_t{capacity} * 2));
    auto* moved = static_cast<unsigned char*>(std::realloc(out.bytes.get(), grown));
    if (moved == nullptr) return false;
    out.bytes.release();
    out.bytes.reset(moved);
    capacity = grown;
    out.size += ReadBytes(stream, out.bytes.get() + out.size, capacity - out.size, StopCheck{});
  }
  return true;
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

ErrorCode ReadDeflateOneShot(InputStream& stream, const DataView& view) {
  unsigned char lengthBytes[4] = {};
  std::uint32_t length = 0;
  if (ReadBytes(stream, lengthBytes, sizeof lengthBytes, StopCheck{}) == sizeof lengthBytes) {
    length = LoadUint32(lengthBytes);
  }

  const std::uint64_t capacity = ByteCount(view);
  if (view.elements == nullptr && capacity != 0) return ErrorCode::kInvalidData;

  CompressedStream compressed;
  if (!ReadCompressedStream(stream, length, compressed)) return ErrorCode::kUnknownError;
  std::size_t produced = static_cast<std::size_t>(capacity);
  return ErrorCodeOfZlibResult(InflateWithZlib(view.elements, &produced, compressed.bytes.get(), compressed.size));
}

// zlib counts bytes in uLong, which may be 32 bits wide: a larger destination
// is offered only as much room as uLong can state. The source, at most the
// 32-bit stated length of a data block, always fits.
int InflateWithZlib(void* destination, std::size_t* destinationBytes, const void* source, std::size_t sourceBytes) {
  static_assert(sizeof(uLong) >= sizeof(std::uint32_t));
  uLongf produced = static_cast<uLongf>(std::min<std::uint64_t>(*destinationBytes, std::numeric_limits<uLong>::max()));
  const int result = uncompress(static_cast<Bytef*>(destination), &produced, static_cast<const Bytef*>(source),
                                static_cast<uLong>(sourceBytes));
  *destinationBytes = produced;
  return result;
}

#if VEXLOAD_HAVE_LIBDEFLATE

namespace {

// libdeflate's fast loop writes at most 2 + 258 + 5 words - 1 bytes ahead of
// its output position; a page is well beyond that.
constexpr std::size_t kLargestOverrun = 4096;

struct DecompressorFree {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

void ClearTail(void* destination, std::size_t produced, std::size_t capacity, std::size_t reach) {
  const std::size_t count = std::min(capacity - produced, reach);
  if (count != 0) std::memset(static_cast<unsigned char*>(destination) + produced, 0, count);
}

}  // namespace

// For every stream libdeflate rejects, zlib gives the answer, so a damaged,
// incomplete or oversized stream is reported in exactly zlib's terms
// (incomplete streams that fill the destination are Z_BUF_ERROR there, an
// empty destination makes any stream Z_DATA_ERROR, for instance).
int InflateWithLibdeflate(void* destination, std::size_t* destinationBytes, const void* source,
                          std::size_t sourceBytes) {
  const std::size_t capacity = *destinationBytes;
  const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
  if (decompressor) {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    // The _ex form accepts bytes after the stream's end, as uncompress does.
    if (libdeflate_zlib_decompress_ex(decompressor.get(), source, sourceBytes, destination, capacity, &consumed,
                                      &produced) == LIBDEFLATE_SUCCESS) {
      // The decoder's wide copies may have written past the last byte it
      // produced; the bytes the stream does not reach keep their zeros.
      // Clearing only that reach keeps untouched pages lazy.
      ClearTail(destination, produced, capacity, kLargestOverrun);
      *destinationBytes = produced;
      return Z_OK;
    }
  }
  const int result = InflateWithZlib(destination, destinationBytes, source, sourceBytes);
  // Where libdeflate stopped is unknown, so after a failed attempt the whole
  // tail is cleared. zlib accepts what libdeflate rejects only for an empty
  // destination: a stream of one byte inflates into uncompress's own spare
  // byte there.
  if (result == Z_OK) ClearTail(destination, *destinationBytes, capacity, capacity);
  return result;
}

#endif

#if VEXLOAD_HAVE_ISAL

// The same loop as uncompress: output room offered in chunks that 32 bits can
// count, an empty destination given one spare byte so that a stream with
// output is told from one without, and a stop short of the stream's end read
// as "too long" only when every byte of room is used.
int InflateWithIsal(void* destination, std::size_t* destinationBytes, const void* source, std::size_t sourceBytes) {
  const std::size_t capacity = *destinationBytes;
  *destinationBytes = 0;
  const std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
  if (!state) return Z_MEM_ERROR;
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_ZLIB;
  // The source, at most the 32-bit stated length of a data block, always fits.
  state->next_in = static_cast<std::uint8_t*>(const_cast<void*>(source));
  state->avail_in = static_cast<std::uint32_t>(sourceBytes);
  unsigned char spare[1];
  state->next_out = capacity == 0 ? spare : static_cast<std::uint8_t*>(destination);
  std::uint64_t roomLeft = capacity == 0 ? 1 : capacity;
  state->avail_out = 0;
  int result = ISAL_DECOMP_OK;
  do {
    if (state->avail_out == 0) {
      state->avail_out = static_cast<std::uint32_t>(std::min<std::uint64_t>(roomLeft, UINT32_MAX));
      roomLeft -= state->avail_out;
    }
    result = isal_inflate(state.get());
  } while (result == ISAL_DECOMP_OK && state->block_state != ISAL_BLOCK_FINISH && state->avail_out == 0 &&
           roomLeft != 0);
  const std::uint64_t produced = (capacity == 0 ? 1 : capacity) - roomLeft - state->avail_out;
  if (result != ISAL_DECOMP_OK) return Z_DATA_ERROR;  // damaged, or a preset dictionary
  if (state->block_state == ISAL_BLOCK_FINISH) {
    if (capacity != 0) *destinationBytes = static_cast<std::size_t>(produced);
    return Z_OK;
  }
  const bool roomRemains = capacity == 0 || roomLeft + state->avail_out != 0;
  return roomRemains ? Z_DATA_ERROR : Z_BUF_ERROR;
}

#endif

}  // namespace vexload
