#include "load/describe_file.h"

#include <algorithm>
#include <string>

namespace vexload {

namespace {

// A scale text ends at its first NUL, and never past its 16 bytes.
template <std::size_t kSize>
std::string BoundedText(const char (&text)[kSize]) {
  return std::string(text, std::find(text, text + kSize, '\0'));
}

}  // namespace

FileDescription DescribeLegacyFile(const LegacyImageHeader& header) {
  const ImageDims dims = ComputeImageDims(header);
  FileDescription d;
  d.headerVersion = header.version;
  d.packType = 0;
  d.imageType = header.subType;
  d.grid = header.grid;
  d.nx = dims.nx;
  d.ny = dims.ny;
  d.nz = dims.nz;
  d.nf = dims.nf;
  d.axes[kAxisX] = {header.scaleXFactor, header.scaleXOffset, header.unitX, header.labelX};
  d.axes[kAxisY] = {header.scaleYFactor, header.scaleYOffset, header.unitY, header.labelY};
  d.axes[kAxisZ] = {1, 0, "", ""};
  d.axes[kAxisF] = {1, 0, "frame", ""};
  d.axes[kAxisI] = {header.scaleIFactor, header.scaleIOffset, header.unitI, header.labelI};
  d.comment1 = header.comment1;
  d.comment2 = header.comment2;
  d.date = header.date;
  d.time = header.time;
  return d;
}

FileDescription DescribeBufferFile(const BufferHeader& header, const AttributeValues& values) {
  FileDescription d;
  d.headerVersion = header.headerKind + 70;
  d.packType = header.packType;
  d.imageType = header.bufferFormat;
  d.grid = header.grid;
  d.nx = header.sizeX;
  d.ny = header.sizeY;
  d.nz = header.sizeZ;
  d.nf = header.sizeF;
  for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
    const ScaleInfo& scale = values.scales[axis];
    d.axes[axis] = {scale.factor, scale.offset, BoundedText(scale.unit), BoundedText(scale.description)};
  }
  d.comment1 = values.comment;
  d.date = values.date;
  d.time = values.time;
  return d;
}

FileDescription DescribeFile(const FileHeader& header, const AttributeValues& values) {
  return header.kind == HeaderKind::kLegacyImage ? DescribeLegacyFile(header.legacy)
                                                 : DescribeBufferFile(header.buffer, values);
}

}  // namespace vexload
