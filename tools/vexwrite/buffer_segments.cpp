// The buffer header and raw samples, through the project's test writer.
#include <cstdint>
#include <limits>

#include "tools/vexwrite/segment_kinds.h"

namespace vexload::vexwrite {

namespace {

// A 16-bit field takes its signed range and the unsigned one, so that a test
// may state a stored 0xFFFD as 65533 or as -3; 32-bit fields likewise.
constexpr std::int64_t kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kInt16Max = std::numeric_limits<std::uint16_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
// 4294967295 does not fit a signed 32-bit integer, which is why the limits and the 32-bit fields
// are held in 64 bits.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::uint32_t>::max();

// The value starts as the field's present content, so a default the optional read leaves alone is
// stored back unchanged. On failure the field is not touched. Its 32 bits hold both -3 and 65533
// as given.
bool ReadInt16Field(const Json& body, std::string_view name, std::int32_t& field, std::string& error) {
  std::int64_t value = field;
  if (!ReadIntegerField(body, name, Presence::kOptional, kInt16Min, kInt16Max, value, error)) return false;
  field = static_cast<std::int32_t>(value);
  return true;
}

bool ReadInt32Field(const Json& body, std::string_view name, std::int64_t& field, std::string& error) {
  return ReadIntegerField(body, name, Presence::kOptional, kInt32Min, kInt32Max, field, error);
}

}  // namespace

// Appends to the file only after every field has been read, so a failed segment adds no bytes.
bool EncodeBufferHeaderSegment(const Json& body, Bytes& file, std::string& error) {
  if (!CheckObject(body,
                   {"headerKind", "packType", "bufferFormat", "isSparse", "sizeX", "sizeY", "sizeZ", "sizeF",
                    "scalarPlanes", "grid"},
                   error)) {
    return false;
  }
  testing::BufferHeaderFields fields;
  // The chain stops at the first field that fails, which leaves that field's message in error. The
  // four sizes are read with the 32-bit range, the rest with the 16-bit one.
  const bool ok = ReadInt16Field(body, "headerKind", fields.headerKind, error) &&
                  ReadInt16Field(body, "packType", fields.packType, error) &&
                  ReadInt16Field(body, "bufferFormat", fields.bufferFormat, error) &&
                  ReadInt16Field(body, "isSparse", fields.isSparse, error) &&
                  ReadInt32Field(body, "sizeX", fields.sizeX, error) &&
                  ReadInt32Field(body, "sizeY", fields.sizeY, error) &&
                  ReadInt32Field(body, "sizeZ", fields.sizeZ, error) &&
                  ReadInt32Field(body, "sizeF", fields.sizeF, error) &&
                  ReadInt16Field(body, "scalarPlanes", fields.scalarPlanes, error) &&
                  ReadInt16Field(body, "grid", fields.grid, error);
  if (!ok) return false;
  testing::Append(file, testing::EncodeBufferHeader(fields));
  return true;
}

bool EncodeRawSegment(const Json& body, Bytes& file, std::string& error) {
  // Unlike the header's fields, both names are required. This check has to come first, because
  // indexing a const object cannot create a missing entry.
  if (!CheckObject(body, {"class", "samples"}, error) || !RequireFields(body, {"class", "samples"}, error)) {
    return false;
  }
  SampleClass sampleClass{};
  std::vector<double> samples;
  // The class is read before the samples because ReadSamples and the encoder both depend on it.
  if (!ReadSampleClass(body["class"], sampleClass, error)) return false;
  if (!ReadSamples(body["samples"], sampleClass, samples, error)) return false;
  testing::Append(file, testing::EncodeRawSamples(sampleClass, samples));
  return true;
}

}  // namespace vexload::vexwrite
