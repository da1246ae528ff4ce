// Numbers as the file stores them: little-endian, read from bytes that need
// not be aligned, on a host of either byte order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexload {

// The first `width` bytes at p (at most 8) as a little-endian number.
inline std::uint64_t LoadLittleEndian(const void* p, std::size_t width) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

inline std::uint64_t LoadUint64(const void* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
  } else {
    return LoadLittleEndian(p, 8);
  }
}

inline std::uint16_t LoadUint16(const void* p) { return static_cast<std::uint16_t>(LoadLittleEndian(p, 2)); }
inline std::int16_t LoadInt16(const void* p) { return static_cast<std::int16_t>(LoadUint16(p)); }
inline std::uint32_t LoadUint32(const void* p) { return static_cast<std::uint32_t>(LoadLittleEndian(p, 4)); }
inline std::int32_t LoadInt32(const void* p) { return static_cast<std::int32_t>(LoadUint32(p)); }
inline float LoadFloat32(const void* p) { return std::bit_cast<float>(LoadUint32(p)); }

}  // namespace vexload
