#include "readers/deflate_block_finder.h"

#include <algorithm>
#include <bit>

#include "core/little_endian.h"

namespace vexload::inflate {

namespace {

// The 57 bits from bit on (zeros past the window's end).
std::uint64_t BitsAt(const InflateInput& window, std::uint64_t bit) {
  const std::uint64_t byte = bit >> 3;
  if (byte < window.first || byte >= window.first + window.size) return 0;
  const std::size_t at = static_cast<std::size_t>(byte - window.first);
  const std::size_t left = window.size - at;
  const std::uint64_t word = left >= 8 ? LoadUint64(window.bytes + at) : LoadLittleEndian(window.bytes + at, left);
  return word >> (bit & 7u);
}

// A stored block's length and its complement at byte q, where the window
// holds them.
bool StoredLengthsMatch(const InflateInput& window, std::uint64_t q) {
  if (q < window.first || q + 4 > window.first + window.size) return false;
  const std::uint8_t* at = window.bytes + (q - window.first);
  const std::uint32_t length = at[0] | std::uint32_t{at[1]} << 8;
  const std::uint32_t complement = at[2] | std::uint32_t{at[3]} << 8;
  return length == (~complement & 0xFFFFu);
}

// The sum of 2^-length (in 128ths) over four 3-bit code lengths, at most
// 129: more than a whole code space is as good as any amount more.
struct QuadSums {
  std::uint8_t sums[4096];
};

constexpr QuadSums MakeQuadSums() {
  QuadSums table{};
  for (unsigned key = 0; key < 4096; ++key) {
    unsigned sum = 0;
    for (unsigned field = 0; field < 4; ++field) {
      const unsigned length = (key >> (3 * field)) & 7u;
      if (length != 0) sum += 128u >> length;
    }
    table.sums[key] = static_cast<std::uint8_t>(sum > 129 ? 129 : sum);
  }
  return table;
}

constexpr QuadSums kQuadSums = MakeQuadSums();

// Whether the code-length code of a dynamic header at bit is complete, the
// only kind that can begin a block zlib reads: the sum of 2^-length over its
// lengths is 1. Its lengths are the 57 bits at bit + 17 at most.
bool CompleteCodeLengthCode(const InflateInput& window, std::uint64_t bit, std::uint64_t head) {
  const unsigned fields = static_cast<unsigned>((head >> 13) & 15u) + 4;
  const std::uint64_t lengths = BitsAt(window, bit + 17) & ((std::uint64_t{1} << (3 * fields)) - 1);
  const unsigned sum = kQuadSums.sums[lengths & 0xFFFu] + kQuadSums.sums[(lengths >> 12) & 0xFFFu] +
                       kQuadSums.sums[(lengths >> 24) & 0xFFFu] + kQuadSums.sums[(lengths >> 36) & 0xFFFu] +
                       kQuadSums.sums[(lengths >> 48) & 0xFFFu];
  return sum == 128;
}

// Whether the fixed block whose header the state has read, and what follows
// it, decode without damage for kFixedProofBits of input (or to the
// trailer that ends the stream), into symbols[0, kFixedProofSymbols) over and over. Random
// bits rarely do: about one symbol in 40 of them is damage.
bool FixedBlockDecodes(InflateState& state, const InflateInput& input, std::uint16_t* symbols,
                       std::uint64_t streamBytes) {
  const std::uint64_t start = state.bit;
  InflateLimits limits;
  limits.markOutput = kFixedProofSymbols - 258;
  for (;;) {
    SymbolOutput out{symbols, kFixedProofSymbols, 0};
    const Stop stop = InflateSymbols(state, input, out, limits);
    if (stop == Stop::kDamaged || stop == Stop::kInputEnded) return false;
    // The trailer must be the stream's last four bytes.
    if (stop == Stop::kStreamEnd) return state.bit / 8 == streamBytes;
    if (state.bit - start >= kFixedProofBits) return true;
  }
}

// After a stored block found by its length alone (a chance of 2^-16 at any
// byte), what follows must read as a block header too: another stored
// block's lengths, a whole dynamic header, a fixed block's first symbols, or
// (after a last block) the trailer as the stream's last four bytes; all of it
// within the window.
bool PlausibleAfterStored(const InflateInput& window, std::uint64_t streamBytes, const InflateState& stored,
                          std::uint64_t dataByte, InflateState& scratch) {
  const std::uint64_t next = dataByte + stored.storedLeft;
  if (stored.lastBlock) return next + 4 == streamBytes;
  const std::uint64_t bit = next * 8;
  const std::uint64_t head = BitsAt(window, bit);
  const auto type = static_cast<unsigned>((head >> 1) & 3u);
  if (type == 0) return StoredLengthsMatch(window, next + 1);
  if (type == 3 || EnterBlock(scratch, window, bit, kAfterHeader) != Stop::kMark) return false;
  if (type == 2) return true;
  std::uint16_t symbols[kFixedProofSymbols];
  return FixedBlockDecodes(scratch, window, symbols, streamBytes);
}

}  // namespace

std::uint64_t FindBlockStart(const InflateInput& window, std::uint64_t streamBytes, std::uint64_t fromBit,
                             std::uint64_t toBit, unsigned kinds, InflateState& state, std::uint16_t* proof) {
  toBit = std::min<std::uint64_t>(toBit, (window.first + window.size) * 8);
  fromBit = std::max<std::uint64_t>(fromBit, window.first * 8);
  // 48 bit positions at a time, from the 64 bits at their first byte: a mask
  // of those whose next bits may begin a dynamic header (BTYPE 2, at most 29
  // more literal/length and distance codes) and one of stored headers
  // (BTYPE 0) whose lengths, at the next byte boundary, match.
  constexpr unsigned kWindow = 48;
  for (std::uint64_t base = fromBit & ~std::uint64_t{7}; base < toBit; base += kWindow) {
    const std::uint64_t full = BitsAt(window, base);
    std::uint64_t dynamic = 0;
    if (kinds & kDynamicBlocks) {
      dynamic = ~full >> 1 & full >> 2 & ~(full >> 4 & full >> 5 & full >> 6 & full >> 7) &
                ~(full >> 9 & full >> 10 & full >> 11 & full >> 12);
    }
    std::uint64_t other = 0;
    if (kinds & kFixedBlocks) other |= full >> 1 & ~full >> 2;
    if (kinds & kStoredBlocks) {
      const std::uint64_t storedType = ~full >> 1 & ~full >> 2;
      // Lengths at byte q serve the headers at bits 8q - 10 to 8q - 3.
      for (std::uint64_t q = base / 8 + 1; q <= base / 8 + 7; ++q) {
        if (!StoredLengthsMatch(window, q)) continue;
        const unsigned last = static_cast<unsigned>(8 * (q - base / 8) - 3);
        const std::uint64_t range = last >= 7 ? std::uint64_t{0xFF} << (last - 7) : std::uint64_t{0xFF} >> (7 - last);
        other |= storedType & range;
      }
    }
    std::uint64_t candidates = (dynamic | other) & ((std::uint64_t{1} << kWindow) - 1);
    if (base < fromBit) candidates &= ~std::uint64_t{0} << (fromBit - base);
    if (toBit - base < kWindow) candidates &= (std::uint64_t{1} << (toBit - base)) - 1;
    while (candidates != 0) {
      const std::uint64_t bit = base + static_cast<unsigned>(std::countr_zero(candidates));
      candidates &= candidates - 1;
      const std::uint64_t head = BitsAt(window, bit);
      const auto type = static_cast<unsigned>((head >> 1) & 3u);
      if (type == 2) {
        if (!CompleteCodeLengthCode(window, bit, head)) continue;
        if (EnterBlock(state, window, bit, kAfterHeader) == Stop::kMark) return bit;
      } else if (type == 0) {
        if (EnterBlock(state, window, bit, kAfterHeader) != Stop::kMark) continue;
        const std::uint64_t dataByte = (bit + 3 + 7) / 8 + 4;
        InflateState scratch;
        if (!PlausibleAfterStored(window, streamBytes, state, dataByte, scratch)) continue;
        if (EnterBlock(state, window, bit, kAfterHeader) == Stop::kMark) return bit;
      } else if (type == 1) {
        if (proof == nullptr || EnterBlock(state, window, bit, kAfterHeader) != Stop::kMark) continue;
        if (!FixedBlockDecodes(state, window, proof, streamBytes)) continue;
        if (EnterBlock(state, window, bit, kAfterHeader) == Stop::kMark) return bit;
      }
    }
  }
  return toBit;
}

}  // namespace vexload::inflate
