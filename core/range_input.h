// Bytes that a decoding kernel reads by their offsets: in memory, or read
// where they lie (a file's bytes from some start on), in pieces of the
// kernel's own buffers. read returns how many bytes it gave, fewer only at
// the end; it is called on the library's worker threads, so it must call no
// host API.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexload {

struct RangeInput {
  const std::uint8_t* bytes = nullptr;  // the bytes in memory, or null: read
  std::uint64_t size = 0;
  std::size_t (*read)(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t count) = nullptr;
  void* context = nullptr;
};

}  // namespace vexload
