// The byte-delta decoder's wide path: 64 code bytes at a time in opcode and
// nibble mode, with the vector unit of the machine. Included by
// readers/byte_delta_decoder.cpp, and by readers/byte_delta_parallel.cpp,
// which counts samples with it.
//
// A block is decoded in two steps. First every byte's differences, none to
// two, are written out in order as signed bytes: an 81 read in opcode mode
// gives none, another byte read in opcode mode gives itself, a byte read in
// nibble mode gives its high nibble and, unless its low nibble is 8, its low
// nibble. Then the differences are added up into samples, 16 at a time.
// Which bytes are read in nibble mode is found for the whole block at once
// from where its 81s and its bytes of low nibble 8 lie (NibbleModeBytes).
//
// VEXLOAD_DELTA_BLOCKS is 1 where there is a wide path: x86-64 with AVX2
// (chosen at run time, built with GCC or Clang) and little-endian AArch64
// with NEON. Elsewhere the byte table alone decodes; so also with MinGW's GCC,
// which does not align the stack for the 32-byte values it spills there.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !(defined(__MINGW32__) && !defined(__clang__))
#include <immintrin.h>
#define VEXLOAD_DELTA_BLOCKS 1
#define VEXLOAD_DELTA_AVX2 1
// Functions that use AVX2: called only after HaveBlockKernels().
#define VEXLOAD_BLOCK_TARGET __attribute__((target("avx2")))
#elif defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define VEXLOAD_DELTA_BLOCKS 1
#define VEXLOAD_DELTA_NEON 1
#define VEXLOAD_BLOCK_TARGET
#else
#define VEXLOAD_DELTA_BLOCKS 0
#endif

#if VEXLOAD_DELTA_BLOCKS

namespace vexload::delta_blocks {

inline constexpr std::size_t kBlockBytes = 64;
// A block gives at most two differences a byte.
inline constexpr std::size_t kMostBlockDifferences = 2 * kBlockBytes;

inline constexpr std::uint8_t kOpcodeLiteralRun = 0x7F;
inline constexpr std::uint8_t kOpcodeNibbles = 0x81;

// Bit i of each mask stands for byte i of a block.
struct BlockMarks {
  std::uint64_t ends;     // low nibble 8
  std::uint64_t opens;    // 81
  std::uint64_t opcodes;  // 7F, 80 or 81
};

// The bytes read in nibble mode. A run of them begins after an 81 read in
// opcode mode, or at byte 0 when the block begins in nibble mode, and ends
// with the first byte whose low nibble is 8. An 81 read in nibble mode is not
// an opcode, but the run it would begin ends at the same byte as the run it
// lies in, so the runs are those that begin after every 81: each is the carry
// that a start sends up through the bytes that are not ends. nibbleAfter is
// the mode after byte 63.
inline std::uint64_t NibbleModeBytes(const BlockMarks& marks, bool nibbleFirst, bool& nibbleAfter) {
  const std::uint64_t starts = marks.opens << 1 | (nibbleFirst ? 1u : 0u);
  const std::uint64_t notEnds = ~marks.ends;
  const std::uint64_t carried = starts & notEnds;  // a start on an end is a run of one byte
  const std::uint64_t sum = notEnds + carried;
  nibbleAfter = sum < notEnds || (marks.opens >> 63) != 0;
  return (sum ^ notEnds ^ carried) | starts;
}

// What the differences of a block are made of, once the modes are known.
struct BlockPlan {
  std::uint64_t nibbleBytes;  // read in nibble mode
  std::uint64_t skips;        // give no difference
  std::uint64_t twos;         // give two
  unsigned bytes;             // bytes decoded: up to the first literal opcode
};

inline BlockPlan PlanBlock(const BlockMarks& marks, std::uint64_t nibbleBytes) {
  BlockPlan plan{nibbleBytes, 0, 0, static_cast<unsigned>(kBlockBytes)};
  std::uint64_t beyond = 0;  // bytes after a literal opcode give nothing here
  const std::uint64_t literals = marks.opcodes & ~marks.opens & ~nibbleBytes;
  if (literals != 0) {
    plan.bytes = static_cast<unsigned>(std::countr_zero(literals));
    beyond = ~std::uint64_t{0} << plan.bytes;
  }
  plan.skips = (marks.opens & ~nibbleBytes) | beyond;
  plan.twos = nibbleBytes & ~marks.ends;
  return plan;
}

// Shuffles that pack the differences of four code bytes, two slots a byte
// (first and second difference), into as many bytes as they give. Indexed by
// a key whose bit i is set when byte i gives none and bit 4 + i when it gives
// two (unless it gives none). low selects from slots 0 to 7 of a vector, high
// from slots 8 to 15; unused entries are 0x80, which selects a zero.
struct PackTables {
  std::uint8_t low[256][8];
  std::uint8_t high[256][8];
  std::uint8_t count[256];
};

constexpr PackTables MakePackTables() {
  PackTables tables{};
  for (unsigned key = 0; key < 256; ++key) {
    unsigned packed = 0;
    for (unsigned byte = 0; byte < 4; ++byte) {
      const bool none = ((key >> byte) & 1u) != 0;
      const bool two = ((key >> (4 + byte)) & 1u) != 0;
      const unsigned slots = none ? 0u : two ? 2u : 1u;
      for (unsigned slot = 0; slot < slots; ++slot) {
        tables.low[key][packed] = static_cast<std::uint8_t>(2 * byte + slot);
        tables.high[key][packed] = static_cast<std::uint8_t>(2 * byte + slot + 8);
        ++packed;
      }
    }
    for (unsigned rest = packed; rest < 8; ++rest) {
      tables.low[key][rest] = 0x80;
      tables.high[key][rest] = 0x80;
    }
    tables.count[key] = static_cast<std::uint8_t>(packed);
  }
  return tables;
}

inline constexpr PackTables kPack = MakePackTables();

#if VEXLOAD_DELTA_AVX2

inline bool HaveBlockKernels() { return __builtin_cpu_supports("avx2") != 0; }

VEXLOAD_BLOCK_TARGET inline std::uint64_t Bits(__m256i low, __m256i high) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

VEXLOAD_BLOCK_TARGET inline BlockMarks MarkBlock(const std::uint8_t* q) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i eight = _mm256_set1_epi8(0x08);
  const __m256i opens = _mm256_set1_epi8(static_cast<char>(kOpcodeNibbles));
  const __m256i firstOpcode = _mm256_set1_epi8(static_cast<char>(kOpcodeLiteralRun));
  const __m256i two = _mm256_set1_epi8(2);
  // An opcode is at most 2 above 7F.
  const __m256i aAbove = _mm256_sub_epi8(a, firstOpcode);
  const __m256i bAbove = _mm256_sub_epi8(b, firstOpcode);
  return {Bits(_mm256_cmpeq_epi8(_mm256_and_si256(a, lowNibble), eight),
               _mm256_cmpeq_epi8(_mm256_and_si256(b, lowNibble), eight)),
          Bits(_mm256_cmpeq_epi8(a, opens), _mm256_cmpeq_epi8(b, opens)),
          Bits(_mm256_cmpeq_epi8(_mm256_min_epu8(aAbove, two), aAbove),
               _mm256_cmpeq_epi8(_mm256_min_epu8(bAbove, two), bAbove))};
}

VEXLOAD_BLOCK_TARGET inline __m256i SignedNibbleTable() {
  return _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6,
                          -5, -4, -3, -2, -1);
}

// A block read in nibble mode throughout, without an end: 128 differences.
VEXLOAD_BLOCK_TARGET inline std::int8_t* StoreNibbleDifferences(const std::uint8_t* q, std::int8_t* d) {
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i signedNibble = SignedNibbleTable();
  for (unsigned half = 0; half < 2; ++half) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * half));
    const __m256i highs = _mm256_shuffle_epi8(signedNibble, _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibble));
    const __m256i lows = _mm256_shuffle_epi8(signedNibble, _mm256_and_si256(v, lowNibble));
    const __m256i first = _mm256_unpacklo_epi8(highs, lows);   // bytes 0-7 | 16-23
    const __m256i second = _mm256_unpackhi_epi8(highs, lows);  // bytes 8-15 | 24-31
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_permute2x128_si256(first, second, 0x31));
    d += 64;
  }
  return d;
}

// A block read in opcode mode throughout, without an opcode: 64 differences.
VEXLOAD_BLOCK_TARGET inline std::int8_t* StoreByteDifferences(const std::uint8_t* q, std::int8_t* d) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32)));
  return d + 64;
}

// The pack keys of the 16 groups of four bytes of a block.
VEXLOAD_BLOCK_TARGET inline void PackKeys(const BlockPlan& plan, std::uint8_t* keys) {
  const __m128i masks = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(plan.skips)),
                                           _mm_cvtsi64_si128(static_cast<long long>(plan.twos)));
  const __m128i lowNibble = _mm_set1_epi8(0x0F);
  const __m128i lows = _mm_and_si128(masks, lowNibble);
  const __m128i highs = _mm_and_si128(_mm_srli_epi16(masks, 4), lowNibble);
  // Nibble g of skips, then of twos, in byte g.
  const __m128i skipKeys = _mm_unpacklo_epi8(lows, highs);
  const __m128i twoKeys = _mm_unpackhi_epi8(lows, highs);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(keys), _mm_or_si128(skipKeys, _mm_slli_epi16(twoKeys, 4)));
}

VEXLOAD_BLOCK_TARGET inline __m128i PackShuffle(unsigned keyLow, unsigned keyHigh) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.low[keyLow]));
  return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(low), reinterpret_cast<const __m64*>(kPack.high[keyHigh])));
}

// Two packed groups, the first in bytes 0-7 and the second in bytes 8-15.
VEXLOAD_BLOCK_TARGET inline std::int8_t* StorePacked(std::int8_t* d, __m128i packed, unsigned keyLow,
                                                     unsigned keyHigh) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), packed);
  d += kPack.count[keyLow];
  _mm_storeh_pi(reinterpret_cast<__m64*>(d), _mm_castsi128_ps(packed));
  return d + kPack.count[keyHigh];
}

// The differences of plan.bytes bytes of a block; writes up to 8 bytes past
// the last one.
VEXLOAD_BLOCK_TARGET inline std::int8_t* StoreBlockDifferences(const std::uint8_t* q, const BlockPlan& plan,
                                                               std::int8_t* d) {
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i signedNibble = SignedNibbleTable();
  const __m256i byteOfBit =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bitOfByte = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                             32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  alignas(16) std::uint8_t keys[16];
  PackKeys(plan, keys);
  for (unsigned half = 0; half < 2; ++half) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * half));
    const __m256i nibbleBits = _mm256_set1_epi32(static_cast<int>(plan.nibbleBytes >> (32 * half)));
    const __m256i inNibbleMode =
        _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(nibbleBits, byteOfBit), bitOfByte), bitOfByte);
    const __m256i highs = _mm256_shuffle_epi8(signedNibble, _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibble));
    const __m256i lows = _mm256_shuffle_epi8(signedNibble, _mm256_and_si256(v, lowNibble));
    const __m256i firsts = _mm256_blendv_epi8(v, highs, inNibbleMode);
    // Slots of bytes 0-7 | 16-23 (groups 0, 1 | 4, 5) and 8-15 | 24-31.
    const __m256i slotsA = _mm256_unpacklo_epi8(firsts, lows);
    const __m256i slotsB = _mm256_unpackhi_epi8(firsts, lows);
    const std::uint8_t* k = keys + 8 * half;
    const __m256i shuffleA =
        _mm256_inserti128_si256(_mm256_castsi128_si256(PackShuffle(k[0], k[1])), PackShuffle(k[4], k[5]), 1);
    const __m256i shuffleB =
        _mm256_inserti128_si256(_mm256_castsi128_si256(PackShuffle(k[2], k[3])), PackShuffle(k[6], k[7]), 1);
    const __m256i packedA = _mm256_shuffle_epi8(slotsA, shuffleA);
    const __m256i packedB = _mm256_shuffle_epi8(slotsB, shuffleB);
    d = StorePacked(d, _mm256_castsi256_si128(packedA), k[0], k[1]);
    d = StorePacked(d, _mm256_castsi256_si128(packedB), k[2], k[3]);
    d = StorePacked(d, _mm256_extracti128_si256(packedA, 1), k[4], k[5]);
    d = StorePacked(d, _mm256_extracti128_si256(packedB, 1), k[6], k[7]);
  }
  return d;
}

// Samples from the first count / 16 * 16 differences, each the sum of value
// and the differences up to it; value becomes the last sample. Returns how
// many differences are left.
VEXLOAD_BLOCK_TARGET inline std::size_t SumDifferences(const std::int8_t* d, std::size_t count, std::uint16_t*& out,
                                                       std::uint16_t& value) {
  const __m256i lastWord = _mm256_setr_epi8(14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14,
                                            15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
  __m256i base = _mm256_set1_epi16(static_cast<short>(value));
  std::uint16_t* o = out;
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m256i sums = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)));
    sums = _mm256_add_epi16(sums, _mm256_slli_si256(sums, 2));
    sums = _mm256_add_epi16(sums, _mm256_slli_si256(sums, 4));
    sums = _mm256_add_epi16(sums, _mm256_slli_si256(sums, 8));
    // The lower half's total on to the upper half.
    const __m256i halfTotals = _mm256_shuffle_epi8(sums, lastWord);
    sums = _mm256_add_epi16(sums, _mm256_permute2x128_si256(halfTotals, halfTotals, 0x08));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_add_epi16(sums, base));
    base = _mm256_add_epi16(base, _mm256_permute4x64_epi64(_mm256_shuffle_epi8(sums, lastWord), 0xFF));
    o += 16;
  }
  out = o;
  value = static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(base)));
  return count - i;
}

#elif VEXLOAD_DELTA_NEON

inline bool HaveBlockKernels() { return true; }

inline uint8x16_t BitOfByte() {
  static constexpr std::uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  return vld1q_u8(kBits);
}

// Bit i of the result for byte i of four byte masks.
inline std::uint64_t Bits(uint8x16_t m0, uint8x16_t m1, uint8x16_t m2, uint8x16_t m3) {
  const uint8x16_t bit = BitOfByte();
  const uint8x16_t pairs01 = vpaddq_u8(vandq_u8(m0, bit), vandq_u8(m1, bit));
  const uint8x16_t pairs23 = vpaddq_u8(vandq_u8(m2, bit), vandq_u8(m3, bit));
  const uint8x16_t quads = vpaddq_u8(pairs01, pairs23);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quads, quads)), 0);
}

inline BlockMarks MarkBlock(const std::uint8_t* q) {
  uint8x16_t v[4];
  uint8x16_t ends[4], opens[4], opcodes[4];
  for (unsigned w = 0; w < 4; ++w) {
    v[w] = vld1q_u8(q + 16 * w);
    ends[w] = vceqq_u8(vandq_u8(v[w], vdupq_n_u8(0x0F)), vdupq_n_u8(0x08));
    opens[w] = vceqq_u8(v[w], vdupq_n_u8(kOpcodeNibbles));
    opcodes[w] = vcleq_u8(vsubq_u8(v[w], vdupq_n_u8(kOpcodeLiteralRun)), vdupq_n_u8(2));
  }
  return {Bits(ends[0], ends[1], ends[2], ends[3]), Bits(opens[0], opens[1], opens[2], opens[3]),
          Bits(opcodes[0], opcodes[1], opcodes[2], opcodes[3])};
}

inline int8x16_t Highs(uint8x16_t v) { return vshrq_n_s8(vreinterpretq_s8_u8(v), 4); }
inline int8x16_t Lows(uint8x16_t v) { return vshrq_n_s8(vshlq_n_s8(vreinterpretq_s8_u8(v), 4), 4); }

inline std::int8_t* StoreNibbleDifferences(const std::uint8_t* q, std::int8_t* d) {
  for (unsigned w = 0; w < 4; ++w) {
    const uint8x16_t v = vld1q_u8(q + 16 * w);
    int8x16x2_t pairs;
    pairs.val[0] = Highs(v);
    pairs.val[1] = Lows(v);
    vst2q_s8(d, pairs);
    d += 32;
  }
  return d;
}

inline std::int8_t* StoreByteDifferences(const std::uint8_t* q, std::int8_t* d) {
  for (unsigned w = 0; w < 4; ++w) vst1q_s8(d + 16 * w, vreinterpretq_s8_u8(vld1q_u8(q + 16 * w)));
  return d + 64;
}

inline void PackKeys(const BlockPlan& plan, std::uint8_t* keys) {
  const uint8x16_t masks = vcombine_u8(vcreate_u8(plan.skips), vcreate_u8(plan.twos));
  const uint8x16_t lows = vandq_u8(masks, vdupq_n_u8(0x0F));
  const uint8x16_t highs = vshrq_n_u8(masks, 4);
  vst1q_u8(keys, vorrq_u8(vzip1q_u8(lows, highs), vshlq_n_u8(vzip2q_u8(lows, highs), 4)));
}

inline std::int8_t* StorePacked(std::int8_t* d, int8x16_t slots, unsigned keyLow, unsigned keyHigh) {
  const uint8x16_t shuffle = vcombine_u8(vld1_u8(kPack.low[keyLow]), vld1_u8(kPack.high[keyHigh]));
  const int8x16_t packed = vqtbl1q_s8(slots, shuffle);
  vst1_s8(d, vget_low_s8(packed));
  d += kPack.count[keyLow];
  vst1_s8(d, vget_high_s8(packed));
  return d + kPack.count[keyHigh];
}

inline std::int8_t* StoreBlockDifferences(const std::uint8_t* q, const BlockPlan& plan, std::int8_t* d) {
  const uint8x16_t bit = BitOfByte();
  alignas(16) std::uint8_t keys[16];
  PackKeys(plan, keys);
  for (unsigned w = 0; w < 4; ++w) {
    const uint8x16_t v = vld1q_u8(q + 16 * w);
    const auto nibbleBits = static_cast<std::uint16_t>(plan.nibbleBytes >> (16 * w));
    const uint8x16_t spread = vcombine_u8(vdup_n_u8(static_cast<std::uint8_t>(nibbleBits)),
                                          vdup_n_u8(static_cast<std::uint8_t>(nibbleBits >> 8)));
    const uint8x16_t inNibbleMode = vtstq_u8(spread, bit);
    const int8x16_t lows = Lows(v);
    const int8x16_t firsts = vbslq_s8(inNibbleMode, Highs(v), vreinterpretq_s8_u8(v));
    const std::uint8_t* k = keys + 4 * w;
    d = StorePacked(d, vzip1q_s8(firsts, lows), k[0], k[1]);
    d = StorePacked(d, vzip2q_s8(firsts, lows), k[2], k[3]);
  }
  return d;
}

// Sums in unsigned lanes, which wrap as the samples do.
inline uint16x8_t PrefixSums(uint16x8_t x) {
  const uint16x8_t zero = vdupq_n_u16(0);
  x = vaddq_u16(x, vextq_u16(zero, x, 7));
  x = vaddq_u16(x, vextq_u16(zero, x, 6));
  return vaddq_u16(x, vextq_u16(zero, x, 4));
}

inline std::size_t SumDifferences(const std::int8_t* d, std::size_t count, std::uint16_t*& out, std::uint16_t& value) {
  uint16x8_t base = vdupq_n_u16(value);
  std::uint16_t* o = out;
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const int8x16_t differences = vld1q_s8(d + i);
    const uint16x8_t low = vaddq_u16(base, PrefixSums(vreinterpretq_u16_s16(vmovl_s8(vget_low_s8(differences)))));
    const uint16x8_t high =
        vaddq_u16(vdupq_laneq_u16(low, 7), PrefixSums(vreinterpretq_u16_s16(vmovl_high_s8(differences))));
    vst1q_u16(o, low);
    vst1q_u16(o + 8, high);
    base = vdupq_laneq_u16(high, 7);
    o += 16;
  }
  out = o;
  value = vgetq_lane_u16(base, 0);
  return count - i;
}

#endif

}  // namespace vexload::delta_blocks

#endif  // VEXLOAD_DELTA_BLOCKS
