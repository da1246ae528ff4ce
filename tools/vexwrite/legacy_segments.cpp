// The legacy image header, through the project's test writer.
#include <cstdint>
#include <limits>

#include "tests/support/legacy_header_writer.h"
#include "tools/vexwrite/segment_kinds.h"

namespace vexload::vexwrite {

namespace {

// As in the buffer header, 16-bit and 32-bit fields take their signed and
// their unsigned range: rows -1 and rows 65535 are the same stored word.
constexpr std::int64_t kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kInt16Max = std::numeric_limits<std::uint16_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::uint32_t>::max();

// Reads through a 64-bit copy, since the field itself has only 32 bits; a failed read returns
// before the field is assigned.
bool ReadInt16Field(const Json& body, std::string_view name, std::int32_t& field, std::string& error) {
  std::int64_t value = field;
  if (!ReadIntegerField(body, name, Presence::kOptional, kInt16Min, kInt16Max, value, error)) return false;
  field = static_cast<std::int32_t>(value);
  return true;
}

// The field is 64 bits wide although the range is 0 to 255, so callers with a narrower member read
// into a local and cast afterwards.
bool ReadByteField(const Json& body, std::string_view name, std::int64_t& field, std::string& error) {
  return ReadIntegerField(body, name, Presence::kOptional, 0, 255, field, error);
}

// A text field holds at most `width` bytes; a shorter text is followed by a NUL.
bool ReadFixedText(const Json& body, std::string_view name, std::size_t width, std::string& field, std::string& error) {
  if (!ReadTextField(body, name, Presence::kOptional, field, error)) return false;
  // The limit counts bytes, not characters, and a text that fills the width exactly is accepted:
  // for width 11, 11 bytes pass and 12 are refused. The field may already hold the long text by
  // then, so the caller must drop it on failure.
  if (field.size() > width) {
    error = FieldMessage(name, std::to_string(field.size()) + " bytes do not fit in its " + std::to_string(width));
    return false;
  }
  return true;
}

bool ReadFloatField(const Json& object, std::string_view name, float& field, std::string& error) {
  const auto found = object.find(name);
  // An absent name is no error; the field keeps the value it came with.
  if (found == object.end()) return true;
  if (ReadFloat(*found, field, error)) return true;
  // ReadFloat is not given the name, so it is joined to the message here.
  error = FieldMessage(name, error);
  return false;
}

// An axis is a nested object. Leaving it out keeps all its defaults, and naming only some of its
// members keeps the defaults of the others.
bool ReadAxis(const Json& body, std::string_view name, testing::LegacyAxisFields& axis, std::string& error) {
  const auto found = body.find(name);
  if (found == body.end()) return true;
  const Json& fields = *found;
  const bool ok =
      CheckObject(fields, {"factor", "offset", "label", "unit"}, error) &&
      ReadFloatField(fields, "factor", axis.factor, error) && ReadFloatField(fields, "offset", axis.offset, error) &&
      ReadFixedText(fields, "label", 11, axis.label, error) && ReadFixedText(fields, "unit", 11, axis.unit, error);
  // The inner readers name only the member, such as "factor"; adding the axis name tells which of
  // the three axes was wrong.
  if (!ok) error = FieldMessage(name, error);
  return ok;
}

}  // namespace

// Reads everything into a local header that starts with the writer's defaults, and appends it only
// when all reads succeed. A failure therefore leaves the file's bytes as they were.
bool EncodeLegacyHeaderSegment(const Json& body, Bytes& file, std::string& error) {
  if (!CheckObject(
          body,
          {"imageType", "rows", "columns", "subType", "frameCount", "grid", "version", "date", "time", "axisX", "axisY",
           "axisI", "comment1", "comment2", "longRows", "longColumns", "depth", "extraPlanes", "fillByte"},
          error)) {
    return false;
  }
  testing::LegacyHeaderFields fields;
  // ReadByteField needs a 64-bit reference, so these two members go through locals. Starting them
  // from the defaults matters, because they are written back below even when the body names
  // neither.
  std::int64_t version = fields.version;
  std::int64_t fillByte = fields.fillByte;
  // The first failing read ends the chain, so later fields cannot replace its message. The names
  // read here are the same as those listed for CheckObject above; a new field has to be added to
  // both.
  const bool ok =
      ReadInt16Field(body, "imageType", fields.imageType, error) && ReadInt16Field(body, "rows", fields.rows, error) &&
      ReadInt16Field(body, "columns", fields.columns, error) &&
      ReadInt16Field(body, "subType", fields.subType, error) &&
      ReadInt16Field(body, "frameCount", fields.frameCount, error) &&
      ReadInt16Field(body, "grid", fields.grid, error) && ReadByteField(body, "version", version, error) &&
      ReadFixedText(body, "date", 9, fields.date, error) && ReadFixedText(body, "time", 9, fields.time, error) &&
      ReadAxis(body, "axisX", fields.axisX, error) && ReadAxis(body, "axisY", fields.axisY, error) &&
      ReadAxis(body, "axisI", fields.axisI, error) && ReadFixedText(body, "comment1", 40, fields.comment1, error) &&
      ReadFixedText(body, "comment2", 40, fields.comment2, error) &&
      ReadIntegerField(body, "longRows", Presence::kOptional, kInt32Min, kInt32Max, fields.longRows, error) &&
      ReadIntegerField(body, "longColumns", Presence::kOptional, kInt32Min, kInt32Max, fields.longColumns, error) &&
      ReadIntegerField(body, "depth", Presence::kOptional, kInt32Min, kInt32Max, fields.depth, error) &&
      ReadInt16Field(body, "extraPlanes", fields.extraPlanes, error) &&
      ReadByteField(body, "fillByte", fillByte, error);
  if (!ok) return false;
  // Both locals were read with the range 0 to 255, so the casts lose nothing: a fillByte of 255
  // still fits its single byte.
  fields.version = static_cast<std::int32_t>(version);
  fields.fillByte = static_cast<std::uint8_t>(fillByte);
  testing::Append(file, testing::EncodeLegacyHeader(fields));
  return true;
}

}  // namespace vexload::vexwrite
