#include "readers/adler32.h"

#if defined(__x86_64__) && defined(__GNUC__) && !(defined(__MINGW32__) && !defined(__clang__))
#include <immintrin.h>
#define VEXLOAD_ADLER_AVX2 1
#endif

namespace vexload::inflate {

namespace {

constexpr std::uint32_t kModulus = 65521;
// The most bytes after which the sums, started below the modulus, still fit
// in 32 bits.
constexpr std::size_t kMostBeforeReduction = 5552;

std::uint32_t UpdateScalar(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t a = adler & 0xFFFFu;
  std::uint32_t b = adler >> 16;
  while (count != 0) {
    const std::size_t run = count < kMostBeforeReduction ? count : kMostBeforeReduction;
    count -= run;
    std::size_t i = 0;
    for (; i + 8 <= run; i += 8) {
      a += bytes[i];
      b += a;
      a += bytes[i + 1];
      b += a;
      a += bytes[i + 2];
      b += a;
      a += bytes[i + 3];
      b += a;
      a += bytes[i + 4];
      b += a;
      a += bytes[i + 5];
      b += a;
      a += bytes[i + 6];
      b += a;
      a += bytes[i + 7];
      b += a;
    }
    for (; i < run; ++i) {
      a += bytes[i];
      b += a;
    }
    bytes += run;
    a %= kModulus;
    b %= kModulus;
  }
  return b << 16 | a;
}

#if VEXLOAD_ADLER_AVX2

// 32 bytes a step: a gains their sum, b gains 32 times a before them plus
// the bytes weighted 32 down to 1.
__attribute__((target("avx2"))) std::uint32_t UpdateWide(std::uint32_t adler, const std::uint8_t* bytes,
                                                         std::size_t count) {
  std::uint32_t a = adler & 0xFFFFu;
  std::uint32_t b = adler >> 16;
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                           13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  // Steps of 32 bytes between reductions: the sums stay within 32 bits.
  constexpr std::size_t kStepsBeforeReduction = kMostBeforeReduction / 32;
  while (count >= 32) {
    std::size_t steps = count / 32;
    if (steps > kStepsBeforeReduction) steps = kStepsBeforeReduction;
    count -= steps * 32;
    __m256i sumA = zero;         // the bytes' sums, four lanes of 64 bits
    __m256i sumBefore = zero;    // sumA before each step, added up
    __m256i sumWeighted = zero;  // the weighted bytes, eight lanes of 32 bits
    for (std::size_t s = 0; s < steps; ++s) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
      bytes += 32;
      sumBefore = _mm256_add_epi32(sumBefore, sumA);
      sumA = _mm256_add_epi32(sumA, _mm256_sad_epu8(v, zero));
      sumWeighted = _mm256_add_epi32(sumWeighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sumA);
    const std::uint64_t bytesSum = std::uint64_t{lanes[0]} + lanes[2] + lanes[4] + lanes[6];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sumBefore);
    const std::uint64_t beforeSum = std::uint64_t{lanes[0]} + lanes[2] + lanes[4] + lanes[6];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sumWeighted);
    std::uint64_t weighted = 0;
    for (const std::uint32_t lane : lanes) weighted += lane;
    const std::uint64_t bNew = b + std::uint64_t{a} * 32 * steps + 32 * beforeSum + weighted;
    a = static_cast<std::uint32_t>((a + bytesSum) % kModulus);
    b = static_cast<std::uint32_t>(bNew % kModulus);
  }
  return UpdateScalar(b << 16 | a, bytes, count);
}

bool HaveWide() { return __builtin_cpu_supports("avx2") != 0; }

#endif

}  // namespace

std::uint32_t UpdateAdler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
#if VEXLOAD_ADLER_AVX2
  if (count >= 64 && HaveWide()) return UpdateWide(adler, bytes, count);
#endif
  return UpdateScalar(adler, bytes, count);
}

std::uint32_t CombineAdler32(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes) {
  // The second piece's sums as if they had started from the first's a
  // rather than 1: a moves by (a1 - 1), b by that times the piece's length.
  const std::uint64_t a1 = first & 0xFFFFu;
  const std::uint64_t b1 = first >> 16;
  const std::uint64_t a2 = second & 0xFFFFu;
  const std::uint64_t b2 = second >> 16;
  const std::uint64_t n = secondBytes % kModulus;
  const std::uint64_t a = (a1 + a2 + kModulus - 1) % kModulus;
  const std::uint64_t b = (b1 + b2 + n * ((a1 + kModulus - 1) % kModulus)) % kModulus;
  return static_cast<std::uint32_t>(b << 16 | a);
}

}  // namespace vexload::inflate
