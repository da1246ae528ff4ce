// The library's own inflater of zlib streams (RFC 1950 wrapper around RFC 1951
// deflate data), which reads exactly as zlib's inflate reads: every stream it
// decodes to its end is one zlib decodes to the same bytes, and where a
// stream is damaged it stops where zlib does, for the same reason (see
// Stop). Its state can be kept and resumed anywhere: at the stream's start,
// at a block's header, or between two symbols inside a block, with the
// output before that point (up to 32 KiB of it) as the window.
//
// Two outputs: bytes, and 16-bit symbols for decoding from a point whose
// window is not yet known. There a distance that reaches before the first
// symbol writes a marker, kFirstMarker + i for byte i of the 32 KiB that
// precede it, to be replaced once those bytes are known.
//
// The input is given in spans that may end anywhere; a step (a symbol, a
// block header, the zlib header or trailer) whose bytes are not all in the
// span stops the call before it, so the state is left where the next span,
// beginning at or before the byte of InflateState::bit, goes on. A stored
// block's bytes are copied as far as they are there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/inflate_tables.h"

namespace vexload::inflate {

inline constexpr std::size_t kWindowBytes = std::size_t{32} << 10;
inline constexpr std::uint16_t kFirstMarker = 256;

// Why a call returned. As zlib's inflate sees the same stream with the same
// room: kDamaged where it reports Z_DATA_ERROR (Z_NEED_DICT for a preset
// dictionary included); kInputEnded and kOutputFull where it stops for want
// of input or of room (uncompress then gives Z_BUF_ERROR when no room is
// left and Z_DATA_ERROR otherwise). zlib goes on through every step that
// writes nothing when the output is full, and so does this inflater: a full
// output stops only the next literal, match or stored byte.
enum class Stop : std::uint8_t {
  kStreamEnd,   // the last block and the trailer's four bytes are read; InflateState::trailer holds them
  kBlockEnd,    // at a block's header at or past InflateLimits::blockEndBit (never after the last block)
  kMark,        // the output reached InflateLimits::markOutput; between two symbols
  kMarkerFree,  // symbols only: the last kWindowBytes symbols hold no marker
  kDamaged,
  kInputEnded,
  kOutputFull,
};

enum class Phase : std::uint8_t {
  kZlibHeader,   // the two header bytes (and a preset dictionary's identifier) are next
  kBlockHeader,  // a block's header is next, or the trailer when the last block has ended
  kStored,       // inside a stored block: storedLeft bytes are due
  kCodes,        // inside a block of Huffman codes
  kEnded,        // the trailer has been read
};

struct InflateState {
  std::uint64_t bit = 0;  // the stream's next bit, counted from the first bit of its first byte
  Phase phase = Phase::kZlibHeader;
  bool lastBlock = false;  // the current block (or the one that just ended) is the last
  bool fixedCodes = false;
  std::uint64_t blockHeaderBit = 0;  // where the current block's header begins
  std::uint32_t storedLeft = 0;
  std::uint32_t trailer = 0;  // the Adler-32 the stream ends with, once read
  DecodeTables tables;        // the current dynamic block's codes
};

// A raw deflate stream (no zlib header) whose next block header is at bit.
void StartAtBlockHeader(InflateState& state, std::uint64_t bit);

struct InflateInput {
  const std::uint8_t* bytes = nullptr;
  std::uint64_t first = 0;  // the stream offset of bytes[0]
  std::size_t size = 0;
};

// Bytes out. Output goes to begin[produced, capacity); distances reach back
// through begin[0, produced) and then through the dictionary, the bytes that
// precede begin[0] (its last kWindowBytes are used), and beyond them are
// damage. The fast path may write up to kOutputSlack bytes past the last one
// produced, never past capacity.
struct ByteOutput {
  std::uint8_t* begin = nullptr;
  std::size_t capacity = 0;
  std::size_t produced = 0;
  const std::uint8_t* dictionary = nullptr;
  std::size_t dictionaryBytes = 0;
};

// Symbols out: bytes, and markers where a distance reaches before begin[0].
// lastMarkerEnd is one past the last symbol that may be a marker (0 for
// none); nearestWindowByte the least i of a marker kFirstMarker + i written,
// kWindowBytes for none: the window must hold kWindowBytes - i bytes.
struct SymbolOutput {
  std::uint16_t* begin = nullptr;
  std::size_t capacity = 0;
  std::size_t produced = 0;
  std::size_t lastMarkerEnd = 0;
  std::size_t nearestWindowByte = kWindowBytes;
};

inline constexpr std::size_t kOutputSlack = 32;

struct InflateLimits {
  std::uint64_t blockEndBit = ~std::uint64_t{0};
  std::size_t markOutput = ~std::size_t{0};
};

Stop Inflate(InflateState& state, const InflateInput& input, ByteOutput& output, const InflateLimits& limits = {});
Stop InflateSymbols(InflateState& state, const InflateInput& input, SymbolOutput& output,
                    const InflateLimits& limits = {});

// Resumes between two symbols of a block: the block's header at headerBit is
// read again (its codes rebuilt; a stored block's length), and decoding goes
// on at bit, or right after the header for kAfterHeader. kDamaged or
// kInputEnded as the header reads (or for a bit inside the header);
// otherwise the state is inside the block (kCodes or kStored) or at the next
// block's header (a stored block used up) and the result is kMark. The
// state's lastBlock is the header's.
inline constexpr std::uint64_t kAfterHeader = ~std::uint64_t{0};
Stop EnterBlock(InflateState& state, const InflateInput& input, std::uint64_t headerBit, std::uint64_t bit);

// Whether the state stands between two blocks (or at the stream's start or
// end) rather than inside one.
inline bool AtBlockBoundary(const InflateState& state) {
  return state.phase == Phase::kZlibHeader || state.phase == Phase::kBlockHeader || state.phase == Phase::kEnded;
}

}  // namespace vexload::inflate
