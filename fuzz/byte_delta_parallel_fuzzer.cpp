// The byte-delta code on several threads against one thread
// (tests/support/byte_delta_parallel_check.h): the same samples, bytes used,
// end state and checkpoints for every code, chunking and thread count that an
// input describes (CheckByteDeltaThreadsInput). A difference is printed and
// traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/byte_delta_parallel_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string difference = vexload::testing::CheckByteDeltaThreadsInput(data, size);
  if (!difference.empty()) {
    std::fprintf(stderr, "threads and one thread differ: %s\n", difference.c_str());
    __builtin_trap();
  }
  return 0;
}
