// Little-endian byte building for test files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace vexload::testing {

using Bytes = std::vector<std::uint8_t>;

inline void PutInt16(Bytes& bytes, std::size_t offset, std::int32_t value) {
  const auto word = static_cast<std::uint16_t>(value);
  bytes[offset] = static_cast<std::uint8_t>(word);
  bytes[offset + 1] = static_cast<std::uint8_t>(word >> 8);
}

inline void PutInt32(Bytes& bytes, std::size_t offset, std::int64_t value) {
  const auto word = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
}

inline void PutFloat32(Bytes& bytes, std::size_t offset, float value) {
  std::uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  PutInt32(bytes, offset, word);
}

// Copies the text into a field of `width` bytes; the rest stays as it is.
inline void PutText(Bytes& bytes, std::size_t offset, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < text.size() && i < width; ++i) bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
}

inline void AppendInt16(Bytes& bytes, std::int32_t value) {
  bytes.resize(bytes.size() + 2);
  PutInt16(bytes, bytes.size() - 2, value);
}

inline void AppendInt32(Bytes& bytes, std::int64_t value) {
  bytes.resize(bytes.size() + 4);
  PutInt32(bytes, bytes.size() - 4, value);
}

inline void AppendFloat32(Bytes& bytes, float value) {
  bytes.resize(bytes.size() + 4);
  PutFloat32(bytes, bytes.size() - 4, value);
}

inline void AppendFloat64(Bytes& bytes, double value) {
  std::uint64_t word;
  std::memcpy(&word, &value, sizeof word);
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

inline void AppendText(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

inline void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) Append(all, part);
  return all;
}

}  // namespace vexload::testing
