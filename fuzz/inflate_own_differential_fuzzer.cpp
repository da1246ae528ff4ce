// The library's own inflater against zlib, structure-aware: each input
// describes a zlib stream and the room for its output (see
// tests/support/inflate_differential.h), and every way the library reads it
// (whole, in spans, from checkpoints, without its window, on several threads)
// must agree with zlib's `uncompress`. A difference is printed and traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/inflate_differential.h"

namespace {

// zlib is not instrumented: the fuzzer is told what it did (its result and
// message, how far it got) and how the library's paths went.
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t decoderFeatures[4096];

unsigned Log2Bucket(std::size_t value) {
  unsigned bucket = 0;
  while (value != 0 && bucket < 31) {
    value >>= 1;
    ++bucket;
  }
  return bucket;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vexload::testing::InflateCase input = vexload::testing::InflateCaseOf(data, size);
  vexload::testing::InflateObservations seen;
  const std::string difference = vexload::testing::CheckInflaterAgainstZlib(input, seen);
  const auto result = static_cast<unsigned>(seen.zlibResult + 8) & 15u;
  decoderFeatures[seen.zlibMessage * 32 + Log2Bucket(seen.zlibProduced)] = 1;
  decoderFeatures[2048 + result * 64 + (seen.inflaterStop & 7u) * 8 + (seen.speculative & 3u) * 2 +
                  (seen.checkpoints != 0 ? 1u : 0u)] = 1;
  decoderFeatures[3072 + (seen.parallelOutcome & 3u) * 256 + result * 16 + Log2Bucket(seen.chunksTaken) % 16] = 1;
  if (!difference.empty()) {
    std::fprintf(stderr, "inflater and zlib differ: %s (stream %zu bytes, room %zu)\n", difference.c_str(),
                 input.stream.size(), input.capacity);
    __builtin_trap();
  }
  return 0;
}
