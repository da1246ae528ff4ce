// Where a deflate block may begin inside a stream, for decoding a stream
// from many places at once: a bit at which a block header of a chosen kind
// reads without damage. Such a bit is a candidate only; whether the stream's
// own decode passes a block boundary there is for the caller to see.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/inflater.h"

namespace vexload::inflate {

enum BlockKind : unsigned {
  kDynamicBlocks = 1,  // the whole header: counts, code-length code, code lengths, both codes as zlib takes them
  kStoredBlocks = 2,   // the length and its complement
  kFixedBlocks = 4,    // the header, and the stream after it decodes without damage for kFixedProofBits
};

inline constexpr std::uint64_t kFixedProofBits = 32768;
inline constexpr std::size_t kFixedProofSymbols = 4096;

// The first bit in [fromBit, toBit) where a block of one of the kinds begins
// as far as the window of the stream's bytes tells (a stream of streamBytes;
// bits past the window are not looked at), or the end of that range (toBit,
// or the window's end) for none. The state is then inside that block, its
// header read (as EnterBlock leaves it). proof is room for
// kFixedProofSymbols symbols, needed for kFixedBlocks only. A stored
// block's header is taken only where what follows the block reads as a block
// (or the trailer) too, within the window: it must reach kStoredLookahead
// bytes past the range for stored blocks to be found near its end.
inline constexpr std::size_t kStoredLookahead = std::size_t{80} << 10;
std::uint64_t FindBlockStart(const InflateInput& window, std::uint64_t streamBytes, std::uint64_t fromBit,
                             std::uint64_t toBit, unsigned kinds, InflateState& state, std::uint16_t* proof = nullptr);

}  // namespace vexload::inflate
