// The 256-byte header as read from the file, and its little-endian fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexload {

inline constexpr std::size_t kHeaderSize = 256;
using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

inline std::uint16_t LoadUint16(const HeaderBytes& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::int16_t LoadInt16(const HeaderBytes& bytes, std::size_t offset) {
  return static_cast<std::int16_t>(LoadUint16(bytes, offset));
}

inline std::uint32_t LoadUint32(const HeaderBytes& bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | (std::uint32_t{bytes[offset + 1]} << 8) |
         (std::uint32_t{bytes[offset + 2]} << 16) | (std::uint32_t{bytes[offset + 3]} << 24);
}

inline std::int32_t LoadInt32(const HeaderBytes& bytes, std::size_t offset) {
  return static_cast<std::int32_t>(LoadUint32(bytes, offset));
}

inline float LoadFloat32(const HeaderBytes& bytes, std::size_t offset) {
  const std::uint32_t word = LoadUint32(bytes, offset);
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

}  // namespace vexload
