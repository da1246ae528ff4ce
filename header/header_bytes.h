// The 256-byte header as read from the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexload {

inline constexpr std::size_t kHeaderSize = 256;
using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

}  // namespace vexload
