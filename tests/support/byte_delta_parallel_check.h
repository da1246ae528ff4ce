// The byte-delta code decoded on several threads against one decode on one
// thread, for the tests and the fuzzer: the same samples, samples produced,
// bytes used, end state and checkpoints, on the code in memory and read in
// pieces.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/bytes.h"

namespace vexload::testing {

struct ByteDeltaParallelCase {
  unsigned threads = 4;
  std::uint64_t chunkBytes = 0;
  std::uint64_t checkpointSamples = 0;
  bool readInPieces = false;  // the code read through the read function, not in memory
};

// What differs, or an empty text when nothing does.
std::string CompareByteDeltaThreads(const Bytes& code, std::uint64_t sampleCount, const ByteDeltaParallelCase& run);

}  // namespace vexload::testing
