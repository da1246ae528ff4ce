// The deflate reader's inflate with its piece sizes open to tests: the
// stream is read in pieces and each is inflated into the elements as it
// arrives, so a load holds one piece of the compressed data, not all of it.
// Its answer on every file (element bytes, ErrorCode, stream position
// afterwards) is that of zlib's one-shot `uncompress` over the whole stream;
// tests/support/inflate_reference.h holds that reference.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "core/data_view.h"
#include "core/error_code.h"
#include "core/input_stream.h"

namespace vexload {

// How much ReadDeflate reads from the file at a time, and how much output
// room it offers zlib at a time (zlib counts both in uInt).
struct InflatePieces {
  std::size_t inputBytes = std::size_t{64} << 10;
  std::uint64_t outputBytes = UINT_MAX;
};

// ReadDeflate with chosen pieces (1 byte and up; output chunks beyond
// UINT_MAX are cut to it). Tests use small pieces to put a piece boundary at
// every point of a stream.
ErrorCode ReadDeflateInPieces(InputStream& stream, const DataView& view, const InflatePieces& pieces);
// The same, and the number of bytes inflated into the elements: those before
// it were written, those after it were not.
ErrorCode ReadDeflateCounting(InputStream& stream, const DataView& view, const InflatePieces& pieces,
                              std::uint64_t& inflatedBytes);

// How much of a deflate block's start is inflated before the array is asked
// for, and the room its output passes through (on the stack).
inline constexpr std::size_t kDeflateProofInputBytes = std::size_t{16} << 10;
inline constexpr std::size_t kDeflateProofOutputBytes = std::size_t{16} << 10;

// Inflates the block's first bytes (its length word left in the stream) into
// a scratch buffer, dropping the output, and gives the reader's ErrorCode
// when they already show it damaged: random bytes and a broken zlib header
// fail here, before any memory is asked for. Success says only that the
// start decodes.
ErrorCode ProveDeflateStart(InputStream& stream, std::uint64_t capacity);

}  // namespace vexload
