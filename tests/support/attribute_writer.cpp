/*
 * Builds attribute records as bytes: a head of type and size, then the value. The text, scale and
 * array functions each shape their value first and pass it to AttributeRecord, which derives the
 * size field from the finished value, so terminators and filler count in it. AttributeHead can
 * also be used alone, to declare a size that no value backs.
 */
#include "tests/support/attribute_writer.h"

#include <stdexcept>

namespace vexload::testing {

std::int32_t ScaleRecordType(ScaleAxis axis) {
  switch (axis) {
    case ScaleAxis::kX: return attribute_type::kScaleX;
    case ScaleAxis::kY: return attribute_type::kScaleY;
    case ScaleAxis::kZ: return attribute_type::kScaleZ;
    case ScaleAxis::kF: return attribute_type::kScaleF;
    case ScaleAxis::kI: return attribute_type::kScaleI;
  }
  // Reached only by a value outside the cases above, such as one cast from an integer.
  throw std::invalid_argument("unknown scale axis");
}

Bytes AttributeHead(std::int32_t type, std::int64_t size) {
  Bytes head;
  AppendInt32(head, type);
  AppendInt32(head, size);
  return head;
}

Bytes EndRecord() { return AttributeHead(attribute_type::kEnd, 0); }

Bytes AttributeRecord(std::int32_t type, const Bytes& value) {
  // The size field is a signed 32-bit number, so a longer value could not be stated in it.
  if (value.size() > INT32_MAX) throw std::length_error("attribute value too long for its size field");
  Bytes record = AttributeHead(type, static_cast<std::int64_t>(value.size()));
  Append(record, value);
  return record;
}

Bytes AttributeRecord(std::int32_t type, std::string_view value) {
  return AttributeRecord(type, Bytes(value.begin(), value.end()));
}

// The terminating zero is part of the value: "abc" is written with size 4.
Bytes TextRecord(std::int32_t type, std::string_view text) {
  Bytes value(text.begin(), text.end());
  value.push_back(0);
  return AttributeRecord(type, value);
}

Bytes CommentRecord(std::string_view text) { return TextRecord(attribute_type::kComment, text); }
Bytes DateRecord(std::string_view text) { return TextRecord(attribute_type::kDate, text); }
Bytes TimeRecord(std::string_view text) { return TextRecord(attribute_type::kTime, text); }
Bytes FreeTextRecord(std::string_view text) { return TextRecord(attribute_type::kFreeText, text); }

// Each newline becomes a zero and one more zero ends the value, so "a\nb" gives a, 0, b, 0. Lines
// that already end in a newline therefore finish with two zeros.
Bytes ScaleValue(std::string_view lines) {
  Bytes value;
  for (const char c : lines) value.push_back(c == '\n' ? 0 : static_cast<std::uint8_t>(c));
  value.push_back(0);
  return value;
}

Bytes ScaleRecord(ScaleAxis axis, std::string_view lines) {
  return AttributeRecord(ScaleRecordType(axis), ScaleValue(lines));
}

// Rounds the name's length plus 2 up to a multiple of 4, so at least one filler byte follows the
// name's terminator. A name of 2 gives 4, with one filler byte; a name of 3 gives 8, with four.
std::size_t ArrayElementOffset(std::size_t nameLength) { return (nameLength + 2 + 3) / 4 * 4; }

Bytes ArrayValue(std::string_view name, const Bytes& elements) {
  return ArrayValue(name, elements, ArrayElementOffset(name.size()));
}

Bytes ArrayValue(std::string_view name, const Bytes& elements, std::size_t elementOffset) {
  // The name and its terminator must fit before the elements; otherwise the resize below would cut
  // them off. An offset equal to the name's length plus 1 leaves no filler, and offsets off the
  // 4-byte grid are accepted.
  if (elementOffset < name.size() + 1) throw std::invalid_argument("element offset inside the array's name");
  Bytes value(name.begin(), name.end());
  value.push_back(0);
  value.resize(elementOffset, kArrayFillerByte);
  Append(value, elements);
  return value;
}

Bytes Float32Elements(const std::vector<float>& values) {
  Bytes bytes;
  for (const float value : values) AppendFloat32(bytes, value);
  return bytes;
}

Bytes Int32Elements(const std::vector<std::int32_t>& values) {
  Bytes bytes;
  for (const std::int32_t value : values) AppendInt32(bytes, value);
  return bytes;
}

Bytes Uint16Elements(const std::vector<std::uint16_t>& values) {
  Bytes bytes;
  for (const std::uint16_t value : values) AppendInt16(bytes, value);
  return bytes;
}

// For the name "ab" and two values the elements start at 4 and take 8 bytes, so the size field
// holds 12.
Bytes FloatArrayRecord(std::string_view name, const std::vector<float>& values) {
  return AttributeRecord(attribute_type::kFloatArray, ArrayValue(name, Float32Elements(values)));
}

Bytes Int32ArrayRecord(std::string_view name, const std::vector<std::int32_t>& values) {
  return AttributeRecord(attribute_type::kInt32Array, ArrayValue(name, Int32Elements(values)));
}

Bytes Uint16ArrayRecord(std::string_view name, const std::vector<std::uint16_t>& values) {
  return AttributeRecord(attribute_type::kUint16Array, ArrayValue(name, Uint16Elements(values)));
}

}  // namespace vexload::testing
