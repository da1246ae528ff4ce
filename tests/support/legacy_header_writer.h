// Legacy image headers for tests, from a plain description of their fields.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/bytes.h"

namespace vexload::testing {

// rows or columns of this value: longRows or longColumns holds the size.
inline constexpr std::int32_t kLongSize = -1;

// One axis of the header: its scale and two texts of 11 bytes.
struct LegacyAxisFields {
  float factor = 0;
  float offset = 0;
  std::string label;
  std::string unit;
};

// 16-bit fields are written as their low 16 bits, so 0xFFFF and -1 are the
// same field; 32-bit fields likewise. A text fills its field from the first
// byte and is followed by a NUL only when it is shorter than the field.
struct LegacyHeaderFields {
  std::int32_t imageType = 1;  // nonzero: a legacy header
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::int32_t subType = 0;
  std::int32_t frameCount = 0;
  std::int32_t grid = 0;
  std::int32_t version = 0;  // one byte
  std::string date;          // 9 bytes
  std::string time;          // 9 bytes
  LegacyAxisFields axisX;
  LegacyAxisFields axisY;
  LegacyAxisFields axisI;
  std::string comment1;  // 40 bytes
  std::string comment2;  // 40 bytes
  std::int64_t longRows = 0;
  std::int64_t longColumns = 0;
  std::int64_t depth = 0;
  std::int32_t extraPlanes = 0;
  // Fills every byte that holds no field, and every text field's rest.
  std::uint8_t fillByte = 0;
};

// The 256 header bytes. A text longer than its field is a mistake of the
// test and throws std::invalid_argument.
Bytes EncodeLegacyHeader(const LegacyHeaderFields& fields);

}  // namespace vexload::testing
