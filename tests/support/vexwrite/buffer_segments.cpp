// The buffer header and raw samples, through the project's test writer.
#include <cstdint>

#include "tests/support/vexwrite/segment_kinds.h"

namespace vexload::vexwrite {

bool EncodeBufferHeaderSegment(const Json& body, Bytes& file, std::string& error) {
  if (!CheckObject(body,
                   {"headerKind", "packType", "bufferFormat", "isSparse", "sizeX", "sizeY", "sizeZ", "sizeF",
                    "scalarPlanes", "grid"},
                   error)) {
    return false;
  }
  testing::BufferHeaderFields fields;
  const bool ok =
      ReadWord16Field(body, "headerKind", fields.headerKind, error) &&
      ReadWord16Field(body, "packType", fields.packType, error) &&
      ReadWord16Field(body, "bufferFormat", fields.bufferFormat, error) &&
      ReadWord16Field(body, "isSparse", fields.isSparse, error) &&
      ReadWord32Field(body, "sizeX", fields.sizeX, error) && ReadWord32Field(body, "sizeY", fields.sizeY, error) &&
      ReadWord32Field(body, "sizeZ", fields.sizeZ, error) && ReadWord32Field(body, "sizeF", fields.sizeF, error) &&
      ReadWord16Field(body, "scalarPlanes", fields.scalarPlanes, error) &&
      ReadWord16Field(body, "grid", fields.grid, error);
  if (!ok) return false;
  testing::Append(file, testing::EncodeBufferHeader(fields));
  return true;
}

bool EncodeRawSegment(const Json& body, Bytes& file, std::string& error) {
  if (!CheckObject(body, {"class", "samples"}, error) || !RequireFields(body, {"class", "samples"}, error)) {
    return false;
  }
  SampleClass sampleClass{};
  std::vector<double> samples;
  if (!ReadSampleClass(body["class"], sampleClass, error)) return false;
  if (!ReadSamples(body["samples"], sampleClass, samples, error)) return false;
  testing::Append(file, testing::EncodeRawSamples(sampleClass, samples));
  return true;
}

}  // namespace vexload::vexwrite
