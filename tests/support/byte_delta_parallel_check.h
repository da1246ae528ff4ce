// The byte-delta code decoded on several threads against one decode on one
// thread, for the tests and the fuzzer: the same samples, samples produced,
// bytes used, end state and checkpoints, on the code in memory and read in
// pieces.
#pragma once

#include <cstddef>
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

// The same for the code, samples and run an input of the fuzzer describes
// (fuzz/byte_delta_parallel_fuzzer.cpp): byte 0 the threads (bits 0-2), how
// the code is made (bits 3-5) and whether it is read in pieces (bit 6);
// bytes 1-2 the chunk size, byte 3 the checkpoint interval, byte 4 the
// samples asked for (fewer, as many as or more than the code holds). The
// rest is the code itself (any bytes: damaged, cut, codes that never fall
// into step), or samples that the test encoder codes, or runs of the opcodes
// that keep decodes apart.
std::string CheckByteDeltaThreadsInput(const std::uint8_t* data, std::size_t size);

}  // namespace vexload::testing
