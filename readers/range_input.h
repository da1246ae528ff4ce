// The bytes of a code or stream that a decoding kernel reads by their offsets
// from its first byte: in memory, or read where they lie through a byte
// source (from offset first of it on), in pieces of the kernel's own buffers.
// The kernels read on the library's worker threads, so the source must be
// one read at offsets; no stop is asked there, and a read that fails ends
// the bytes where it failed, which the kernels report as an end too early.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/byte_source.h"

namespace vexload {

struct RangeInput {
  const std::uint8_t* bytes = nullptr;  // the bytes in memory, or null: read from source
  std::uint64_t size = 0;
  const ByteSource* source = nullptr;
  std::uint64_t first = 0;  // where the bytes begin in the source
};

// Up to count bytes from offset on, fewer only at the end or where a read failed.
inline std::size_t ReadRange(const RangeInput& input, std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  Outcome outcome;
  return ReadSource(*input.source, input.first + offset, buffer, count, StopCheck{}, outcome);
}

}  // namespace vexload
