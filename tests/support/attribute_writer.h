// Attribute blocks for tests, from plain descriptions of their records.
//
// A record is an 8-byte head (int32 type, int32 size) and size value bytes;
// a block is the records one after the other (Concat), usually closed by
// EndRecord(). Every function returns the bytes of one record or value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/support/bytes.h"

namespace vexload::testing {

// Record types; any other number is free text as well.
namespace attribute_type {
inline constexpr std::int32_t kEnd = 0;
inline constexpr std::int32_t kScaleX = 1;
inline constexpr std::int32_t kScaleY = 2;
inline constexpr std::int32_t kScaleZ = 3;
inline constexpr std::int32_t kScaleI = 4;
inline constexpr std::int32_t kComment = 5;
inline constexpr std::int32_t kFreeText = 6;
inline constexpr std::int32_t kScaleF = 7;
inline constexpr std::int32_t kFloatArray = 8;
inline constexpr std::int32_t kInt32Array = 9;
inline constexpr std::int32_t kUint16Array = 10;
inline constexpr std::int32_t kTime = 11;
inline constexpr std::int32_t kDate = 12;
}  // namespace attribute_type

enum class ScaleAxis { kX, kY, kZ, kF, kI };
std::int32_t ScaleRecordType(ScaleAxis axis);

// A head alone, with any size: for damaged blocks (size 0, negative, or more
// than the file holds). The size is stored as its low 32 bits.
Bytes AttributeHead(std::int32_t type, std::int64_t size);
// The head of type 0, size 0, that ends a block.
Bytes EndRecord();

// A head whose size is the value's length, then the value exactly as given.
Bytes AttributeRecord(std::int32_t type, const Bytes& value);
// The same for a value given as text; a "\0" inside a std::string_view
// literal ("ab\0cd"sv) is kept.
Bytes AttributeRecord(std::int32_t type, std::string_view value);

// Text records as files store them: the text, then one NUL.
Bytes TextRecord(std::int32_t type, std::string_view text);
Bytes CommentRecord(std::string_view text);
Bytes DateRecord(std::string_view text);
Bytes TimeRecord(std::string_view text);
Bytes FreeTextRecord(std::string_view text);

// A scale value from its parts on separate lines, "factor offset\nunit\n
// description": every '\n' is stored as NUL and one NUL follows the last
// part, so "0.05 -12.5\nmm\nx" gives 16 bytes. For an LF that stays an LF,
// use AttributeRecord.
Bytes ScaleValue(std::string_view lines);
Bytes ScaleRecord(ScaleAxis axis, std::string_view lines);

// Array values: the name, its NUL, then filler bytes up to the element
// offset, then the element bytes.
inline constexpr std::uint8_t kArrayFillerByte = 0xA5;
// The first multiple of 4 that is at least nameLength + 2.
std::size_t ArrayElementOffset(std::size_t nameLength);
Bytes ArrayValue(std::string_view name, const Bytes& elements);
// With the element offset stated, so a test can spell out where elements start.
Bytes ArrayValue(std::string_view name, const Bytes& elements, std::size_t elementOffset);

// Little-endian element bytes.
Bytes Float32Elements(const std::vector<float>& values);
Bytes Int32Elements(const std::vector<std::int32_t>& values);
Bytes Uint16Elements(const std::vector<std::uint16_t>& values);

Bytes FloatArrayRecord(std::string_view name, const std::vector<float>& values);
Bytes Int32ArrayRecord(std::string_view name, const std::vector<std::int32_t>& values);
Bytes Uint16ArrayRecord(std::string_view name, const std::vector<std::uint16_t>& values);

}  // namespace vexload::testing
