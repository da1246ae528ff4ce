// The legacy image header, through the project's test writer.
#include <cstdint>
#include <limits>

#include "tests/support/legacy_header_writer.h"
#include "tests/support/vexwrite/segment_kinds.h"

namespace vexload::vexwrite {

namespace {

bool ReadByteField(const Json& body, std::string_view name, std::int64_t& field, std::string& error) {
  return ReadIntegerField(body, name, Presence::kOptional, 0, 255, field, error);
}

// A text field holds at most `width` bytes; a shorter text is followed by a NUL.
bool ReadFixedText(const Json& body, std::string_view name, std::size_t width, std::string& field, std::string& error) {
  if (!ReadTextField(body, name, Presence::kOptional, field, error)) return false;
  if (field.size() > width) {
    error = FieldMessage(name, std::to_string(field.size()) + " bytes do not fit in its " + std::to_string(width));
    return false;
  }
  return true;
}

bool ReadFloatField(const Json& object, std::string_view name, float& field, std::string& error) {
  const auto found = object.find(name);
  if (found == object.end()) return true;
  if (ReadFloat(*found, field, error)) return true;
  error = FieldMessage(name, error);
  return false;
}

bool ReadAxis(const Json& body, std::string_view name, testing::LegacyAxisFields& axis, std::string& error) {
  const auto found = body.find(name);
  if (found == body.end()) return true;
  const Json& fields = *found;
  const bool ok =
      CheckObject(fields, {"factor", "offset", "label", "unit"}, error) &&
      ReadFloatField(fields, "factor", axis.factor, error) && ReadFloatField(fields, "offset", axis.offset, error) &&
      ReadFixedText(fields, "label", 11, axis.label, error) && ReadFixedText(fields, "unit", 11, axis.unit, error);
  if (!ok) error = FieldMessage(name, error);
  return ok;
}

}  // namespace

bool EncodeLegacyHeaderSegment(const Json& body, Bytes& file, std::string& error) {
  if (!CheckObject(
          body,
          {"imageType", "rows", "columns", "subType", "frameCount", "grid", "version", "date", "time", "axisX", "axisY",
           "axisI", "comment1", "comment2", "longRows", "longColumns", "depth", "extraPlanes", "fillByte"},
          error)) {
    return false;
  }
  testing::LegacyHeaderFields fields;
  std::int64_t version = fields.version;
  std::int64_t fillByte = fields.fillByte;
  const bool ok =
      ReadWord16Field(body, "imageType", fields.imageType, error) &&
      ReadWord16Field(body, "rows", fields.rows, error) && ReadWord16Field(body, "columns", fields.columns, error) &&
      ReadWord16Field(body, "subType", fields.subType, error) &&
      ReadWord16Field(body, "frameCount", fields.frameCount, error) &&
      ReadWord16Field(body, "grid", fields.grid, error) && ReadByteField(body, "version", version, error) &&
      ReadFixedText(body, "date", 9, fields.date, error) && ReadFixedText(body, "time", 9, fields.time, error) &&
      ReadAxis(body, "axisX", fields.axisX, error) && ReadAxis(body, "axisY", fields.axisY, error) &&
      ReadAxis(body, "axisI", fields.axisI, error) && ReadFixedText(body, "comment1", 40, fields.comment1, error) &&
      ReadFixedText(body, "comment2", 40, fields.comment2, error) &&
      ReadWord32Field(body, "longRows", fields.longRows, error) &&
      ReadWord32Field(body, "longColumns", fields.longColumns, error) &&
      ReadWord32Field(body, "depth", fields.depth, error) &&
      ReadWord16Field(body, "extraPlanes", fields.extraPlanes, error) &&
      ReadByteField(body, "fillByte", fillByte, error);
  if (!ok) return false;
  fields.version = static_cast<std::int32_t>(version);
  fields.fillByte = static_cast<std::uint8_t>(fillByte);
  testing::Append(file, testing::EncodeLegacyHeader(fields));
  return true;
}

}  // namespace vexload::vexwrite
