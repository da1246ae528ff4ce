#include "tests/support/buffer_header_writer.h"

namespace vexload::testing {

Bytes EncodeBufferHeader(const BufferHeaderFields& fields) {
  Bytes header(256, 0);
  PutInt16(header, 0, fields.headerKind);
  PutInt16(header, 2, fields.packType);
  PutInt16(header, 4, fields.bufferFormat);
  PutInt16(header, 6, fields.isSparse);
  PutInt32(header, 8, fields.sizeX);
  PutInt32(header, 12, fields.sizeY);
  PutInt32(header, 16, fields.sizeZ);
  PutInt32(header, 20, fields.sizeF);
  PutInt16(header, 24, fields.scalarPlanes);
  PutInt16(header, 26, fields.grid);
  return header;
}

Bytes EncodeRawSamples(SampleClass sampleClass, const std::vector<double>& samples) {
  Bytes bytes;
  for (const double sample : samples) {
    switch (sampleClass) {
      case SampleClass::kUint8: bytes.push_back(static_cast<std::uint8_t>(sample)); break;
      case SampleClass::kUint16: AppendInt16(bytes, static_cast<std::int32_t>(sample)); break;
      case SampleClass::kSingle: AppendFloat32(bytes, static_cast<float>(sample)); break;
      case SampleClass::kDouble: AppendFloat64(bytes, sample); break;
    }
  }
  return bytes;
}

}  // namespace vexload::testing
