// The byte-delta decoder: 64 code bytes at a time where the machine has a
// wide path (readers/byte_delta_blocks.h), a byte table for the rest of the
// opcode and nibble codes, and the literals and buffer ends one at a time.
#include <algorithm>
#include <cstring>

#include "readers/byte_delta_blocks.h"
#include "readers/byte_delta_decoder.h"

namespace vexload {

namespace {

constexpr std::uint8_t kOpcodeLiteralRun = 0x7F;
constexpr std::uint8_t kOpcodeLiteral = 0x80;
constexpr std::uint8_t kOpcodeNibbles = 0x81;
constexpr std::uint8_t kEndOfNibbles = 0x8;

inline int Signed4(unsigned nibble) { return static_cast<int>(nibble ^ 8u) - 8; }

inline std::uint16_t AddDifference(std::uint16_t previous, int difference) {
  return static_cast<std::uint16_t>(previous + difference);
}

inline bool IsOpcode(std::uint8_t byte) {
  return static_cast<std::uint8_t>(byte - kOpcodeLiteralRun) <= kOpcodeNibbles - kOpcodeLiteralRun;
}

// What one code byte does, in opcode mode and in nibble mode, packed into a
// word so that the common codes decode without a branch on the byte:
// bits 0-7 the first sample's difference, bits 8-15 the difference to the
// last sample the byte gives, bits 16-17 how many samples it gives (0 to 2),
// bit 18 set for the literal opcodes, which leave the table, and bit 31 set
// when nibble mode follows; nothing else is set.
constexpr std::uint32_t kLeavesTable = 1u << 18;
constexpr std::uint32_t kNibbleModeAfter = 1u << 31;
// The word's top bits shifted this far down pick the nibble-mode word.
constexpr unsigned kModeShiftOfWord = 26;
constexpr unsigned kNibbleWordShift = 32;

constexpr std::uint32_t ByteMeaning(int firstDifference, int lastDifference, unsigned samples, bool nibbleAfter) {
  return (static_cast<std::uint32_t>(firstDifference) & 0xFFu) |
         (static_cast<std::uint32_t>(lastDifference) & 0xFFu) << 8 | samples << 16 |
         (nibbleAfter ? kNibbleModeAfter : 0u);
}

// Entry b: the meaning of byte b in opcode mode in the low word, in nibble
// mode in the high word.
struct ByteMeaningTable {
  std::uint64_t entries[256];
};

constexpr ByteMeaningTable MakeByteMeaningTable() {
  ByteMeaningTable table{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint32_t opcode = 0;
    if (b == kOpcodeLiteralRun || b == kOpcodeLiteral) {
      opcode = kLeavesTable;
    } else if (b == kOpcodeNibbles) {
      opcode = ByteMeaning(0, 0, 0, true);
    } else {
      const int difference = static_cast<int>(b ^ 0x80u) - 0x80;
      opcode = ByteMeaning(difference, difference, 1, false);
    }
    const int high = static_cast<int>((b >> 4) ^ 8u) - 8;
    const int low = static_cast<int>((b & 0xFu) ^ 8u) - 8;
    const std::uint32_t nibble =
        (b & 0xFu) == kEndOfNibbles ? ByteMeaning(high, high, 1, false) : ByteMeaning(high, high + low, 2, true);
    table.entries[b] = std::uint64_t{nibble} << 32 | opcode;
  }
  return table;
}

constexpr ByteMeaningTable kByteMeanings = MakeByteMeaningTable();
static_assert(kNibbleModeAfter >> kModeShiftOfWord == kNibbleWordShift,
              "the flag becomes the shift to the nibble-mode word");

// Decodes whole bytes in opcode and nibble mode through kByteMeanings while
// every byte's samples surely fit. Each byte stores two slots and keeps as
// many as it gives, so up to two slots after the last sample kept are
// overwritten. Stops before a literal opcode or when bytes or room run short.
inline void DecodeByTable(const std::uint8_t*& p, const std::uint8_t* end, std::uint16_t*& out, std::uint16_t* outEnd,
                          std::uint16_t& previous, ByteDeltaMode& mode) {
  std::uint32_t shift = mode == ByteDeltaMode::kHighNibble ? kNibbleWordShift : 0u;
  std::uint16_t value = previous;
  const std::uint8_t* q = p;
  std::uint16_t* o = out;
  for (;;) {
    // A byte gives at most two samples.
    const std::size_t safeBytes = std::min<std::size_t>(static_cast<std::size_t>(end - q), (outEnd - o) / 2);
    if (safeBytes == 0) break;
    const std::uint8_t* const stop = q + safeBytes;
    bool left = false;
    do {
      const auto meaning = static_cast<std::uint32_t>(kByteMeanings.entries[*q] >> shift);
      if (meaning & kLeavesTable) {
        left = true;
        break;
      }
      o[0] = static_cast<std::uint16_t>(value + static_cast<std::int8_t>(meaning));
      value = static_cast<std::uint16_t>(value + static_cast<std::int8_t>(meaning >> 8));
      o[1] = value;
      o += (meaning >> 16) & 3u;
      shift = meaning >> kModeShiftOfWord;
      ++q;
    } while (q != stop);
    if (left) break;
  }
  p = q;
  out = o;
  previous = value;
  mode = shift != 0 ? ByteDeltaMode::kHighNibble : ByteDeltaMode::kOpcode;
}

#if VEXLOAD_DELTA_BLOCKS

// Blocks whose differences are gathered before they are added up. Reading
// back bytes that narrower stores have just written waits for those stores;
// four blocks later they are done.
constexpr std::size_t kBlocksPerSum = 4;
// Differences gathered at most: fewer than 16 left over, a sum's blocks, and
// the 8 bytes a block may write past its last difference.
constexpr std::size_t kGatheredDifferences = 16 + kBlocksPerSum * delta_blocks::kMostBlockDifferences + 8;

// Decodes whole blocks of 64 code bytes in opcode and nibble mode while the
// buffer holds one and the samples have room for all it may give. Stops
// before a literal opcode. Writes no slot after the last sample.
VEXLOAD_BLOCK_TARGET void DecodeBlocks(const std::uint8_t*& p, const std::uint8_t* end, std::uint16_t*& out,
                                       std::uint16_t* outEnd, std::uint16_t& previous, ByteDeltaMode& mode) {
  using namespace delta_blocks;
  std::int8_t gathered[kGatheredDifferences];
  std::int8_t* d = gathered;  // after the differences not yet added up
  const std::uint8_t* q = p;
  std::uint16_t* o = out;
  std::uint16_t value = previous;
  bool nibble = mode == ByteDeltaMode::kHighNibble;
  bool more = true;
  while (more) {
    for (std::size_t block = 0; block < kBlocksPerSum; ++block) {
      const auto differencesDue = static_cast<std::size_t>(d - gathered);
      if (static_cast<std::size_t>(end - q) < kBlockBytes ||
          static_cast<std::size_t>(outEnd - o) < differencesDue + kMostBlockDifferences) {
        more = false;
        break;
      }
      const BlockMarks marks = MarkBlock(q);
      if (nibble && marks.ends == 0) {
        d = StoreNibbleDifferences(q, d);
        q += kBlockBytes;
        continue;
      }
      if (!nibble && marks.opcodes == 0) {
        d = StoreByteDifferences(q, d);
        q += kBlockBytes;
        continue;
      }
      bool nibbleAfter = false;
      const BlockPlan plan = PlanBlock(marks, NibbleModeBytes(marks, nibble, nibbleAfter));
      d = StoreBlockDifferences(q, plan, d);
      q += plan.bytes;
      if (plan.bytes != kBlockBytes) {
        // A literal opcode, read in opcode mode.
        nibble = false;
        more = false;
        break;
      }
      nibble = nibbleAfter;
    }
    const std::size_t left = SumDifferences(gathered, static_cast<std::size_t>(d - gathered), o, value);
    std::memmove(gathered, d - left, left);
    d = gathered + left;
  }
  for (const std::int8_t* difference = gathered; difference != d; ++difference) {
    value = static_cast<std::uint16_t>(value + *difference);
    *o++ = value;
  }
  p = q;
  out = o;
  previous = value;
  mode = nibble ? ByteDeltaMode::kHighNibble : ByteDeltaMode::kOpcode;
}

#endif  // VEXLOAD_DELTA_BLOCKS

}  // namespace

namespace {

ByteDeltaDecodeProgress Decode(ByteDeltaDecoderState& state, const std::uint8_t* bytes, std::size_t byteCount,
                               std::uint16_t* samples, std::size_t sampleCount, [[maybe_unused]] bool widePath) {
  const std::uint8_t* p = bytes;
  const std::uint8_t* const end = bytes + byteCount;
  std::uint16_t* out = samples;
  std::uint16_t* const outEnd = samples + sampleCount;
  std::uint16_t previous = state.previous;
  ByteDeltaMode mode = state.mode;
  std::uint8_t current = state.currentByte;
  std::uint16_t literalsDue = state.literalsDue;
  bool literal = false;
#if VEXLOAD_DELTA_BLOCKS
  const bool blocks = widePath && delta_blocks::HaveBlockKernels();
#endif

  while (out != outEnd) {
    if (mode == ByteDeltaMode::kOpcode || mode == ByteDeltaMode::kHighNibble) {
#if VEXLOAD_DELTA_BLOCKS
      if (blocks) DecodeBlocks(p, end, out, outEnd, previous, mode);
#endif
      DecodeByTable(p, end, out, outEnd, previous, mode);
      if (out == outEnd) break;
    }
    if (mode == ByteDeltaMode::kOpcode) {
      // 8-bit differences, as many as both buffers hold, until an opcode.
      const std::size_t span = std::min<std::size_t>(static_cast<std::size_t>(end - p), outEnd - out);
      std::size_t i = 0;
      for (; i < span && !IsOpcode(p[i]); ++i) {
        previous = AddDifference(previous, static_cast<std::int8_t>(p[i]));
        out[i] = previous;
      }
      p += i;
      out += i;
      if (out == outEnd || p == end) break;
      if (*p == kOpcodeLiteral) {
        literalsDue = 1;
        mode = ByteDeltaMode::kLiteral;
        p += 1;
      } else if (*p == kOpcodeNibbles) {
        mode = ByteDeltaMode::kHighNibble;
        p += 1;
      } else {
        if (end - p < 2) break;
        literalsDue = p[1] == 0 ? 256 : p[1];
        mode = ByteDeltaMode::kLiteral;
        p += 2;
      }
    } else if (mode == ByteDeltaMode::kLiteral) {
      const std::size_t words =
          std::min<std::size_t>({static_cast<std::size_t>(end - p) / 2, static_cast<std::size_t>(outEnd - out),
                                 static_cast<std::size_t>(literalsDue)});
      if (words == 0) break;
      literal = true;
      for (std::size_t i = 0; i < words; ++i) {
        out[i] = static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
      }
      previous = out[words - 1];
      p += 2 * words;
      out += words;
      literalsDue = static_cast<std::uint16_t>(literalsDue - words);
      if (literalsDue == 0) mode = ByteDeltaMode::kOpcode;
    } else if (mode == ByteDeltaMode::kHighNibble) {
      // Whole bytes of two differences, as long as both fit.
      const std::size_t span = std::min<std::size_t>(static_cast<std::size_t>(end - p), (outEnd - out) / 2);
      std::size_t i = 0;
      for (; i < span; ++i) {
        const std::uint8_t byte = p[i];
        previous = AddDifference(previous, Signed4(byte >> 4));
        *out++ = previous;
        if ((byte & 0xF) == kEndOfNibbles) {
          mode = ByteDeltaMode::kOpcode;
          ++i;
          break;
        }
        previous = AddDifference(previous, Signed4(byte & 0xF));
        *out++ = previous;
      }
      p += i;
      if (i != 0) current = p[-1];
      if (span != 0) continue;
      // One sample slot or no byte left: the high half of one more byte.
      if (p == end) break;
      current = *p++;
      previous = AddDifference(previous, Signed4(current >> 4));
      *out++ = previous;
      mode = ByteDeltaMode::kLowNibble;
    } else {
      const unsigned low = current & 0xFu;
      if (low == kEndOfNibbles) {
        mode = ByteDeltaMode::kOpcode;
      } else {
        previous = AddDifference(previous, Signed4(low));
        *out++ = previous;
        mode = ByteDeltaMode::kHighNibble;
      }
    }
  }

  state.previous = previous;
  state.mode = mode;
  state.currentByte = current;
  state.literalsDue = literalsDue;
  return {static_cast<std::size_t>(p - bytes), static_cast<std::size_t>(out - samples), literal};
}

}  // namespace

ByteDeltaDecodeProgress DecodeByteDeltaSamples(ByteDeltaDecoderState& state, const std::uint8_t* bytes,
                                               std::size_t byteCount, std::uint16_t* samples, std::size_t sampleCount) {
  return Decode(state, bytes, byteCount, samples, sampleCount, true);
}

bool ByteDeltaHasWidePath() {
#if VEXLOAD_DELTA_BLOCKS
  return delta_blocks::HaveBlockKernels();
#else
  return false;
#endif
}

ByteDeltaDecodeProgress DecodeByteDeltaSamplesByTable(ByteDeltaDecoderState& state, const std::uint8_t* bytes,
                                                      std::size_t byteCount, std::uint16_t* samples,
                                                      std::size_t sampleCount) {
  return Decode(state, bytes, byteCount, samples, sampleCount, false);
}

}  // namespace vexload
