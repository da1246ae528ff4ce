// Adler-32, the check a zlib stream ends with (RFC 1950), and the check of
// two pieces put together, so that pieces of one output can be checked apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexload::inflate {

inline constexpr std::uint32_t kAdlerStart = 1;

// The check of the bytes after those that gave adler.
std::uint32_t UpdateAdler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);

// The check of a piece of `secondBytes` bytes with check `second` put after
// a piece with check `first`.
std::uint32_t CombineAdler32(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes);

}  // namespace vexload::inflate
