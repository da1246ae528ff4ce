#include "tests/support/seed_files.h"

#include <cstdint>

#include "tests/support/attribute_writer.h"
#include "tests/support/buffer_header_writer.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/legacy_header_writer.h"
#include "tests/support/packed_encoder.h"
#include "tests/support/zlib_encoder.h"

namespace vexload::seeds {

using testing::BufferHeaderFields;
using testing::Bytes;
using testing::LegacyHeaderFields;
using testing::SampleClass;

namespace {

// Samples with small and large steps, so that every code of the byte-delta
// packing and every bit of the 12-bit packing is used.
std::vector<std::uint16_t> SampleRamp(std::size_t count) {
  std::vector<std::uint16_t> samples;
  std::uint16_t value = 1000;
  for (std::size_t i = 0; i < count; ++i) {
    const int step = (i % 7 == 3) ? 3000 : (i % 5 == 0 ? -40 : static_cast<int>(i % 4) - 2);
    value = static_cast<std::uint16_t>(value + step);
    samples.push_back(static_cast<std::uint16_t>(value & 0x0FFF));
  }
  return samples;
}

std::vector<std::uint16_t> Bytewise(std::vector<std::uint16_t> samples) {
  for (std::uint16_t& sample : samples) sample &= 0xFF;
  return samples;
}

std::vector<double> AsDoubles(const std::vector<std::uint16_t>& samples, double limit) {
  std::vector<double> values;
  for (const std::uint16_t sample : samples) values.push_back(sample > limit ? limit : sample);
  return values;
}

BufferHeaderFields BufferShape(std::int32_t packType, std::int32_t format, std::int64_t sizeX, std::int64_t sizeY,
                               std::int32_t scalarPlanes = 0) {
  BufferHeaderFields fields;
  fields.packType = packType;
  fields.bufferFormat = format;
  fields.sizeX = sizeX;
  fields.sizeY = sizeY;
  fields.scalarPlanes = scalarPlanes;
  fields.grid = 2;
  return fields;
}

// Rows and columns of the data array of a buffer header.
std::size_t BufferSampleCount(const BufferHeaderFields& fields) {
  const std::int64_t componentPlanes[] = {1, 9, 2, 10, 3, 14, 13};
  const std::int64_t planes =
      (fields.bufferFormat >= 0 ? componentPlanes[fields.bufferFormat] : 1) + fields.scalarPlanes;
  return static_cast<std::size_t>(fields.sizeX * planes * fields.sizeY * fields.sizeZ * fields.sizeF);
}

SampleClass SampleClassOfFormat(std::int32_t format) {
  switch (format) {
    case -5: return SampleClass::kDouble;
    case -4: return SampleClass::kUint16;
    case -2: return SampleClass::kUint8;
    default: return SampleClass::kSingle;
  }
}

double LargestSample(SampleClass sampleClass) { return sampleClass == SampleClass::kUint8 ? 255 : 65535; }

Bytes WithAttributes(std::initializer_list<Bytes> parts) {
  Bytes file = testing::Concat(parts);
  testing::Append(file, EncodeSeedAttributeBlock());
  return file;
}

Bytes RawSamplesOf(const BufferHeaderFields& fields) {
  const SampleClass sampleClass = SampleClassOfFormat(fields.bufferFormat);
  return testing::EncodeRawSamples(sampleClass,
                                   AsDoubles(SampleRamp(BufferSampleCount(fields)), LargestSample(sampleClass)));
}

// The data block of each packing, from the samples of the header's shape.
Bytes RawBlock(const BufferHeaderFields& fields) { return RawSamplesOf(fields); }
Bytes DeflateBlock(const BufferHeaderFields& fields) { return testing::EncodeZlibBlock(RawSamplesOf(fields)); }
Bytes ByteDeltaBlock(const BufferHeaderFields& fields) {
  return testing::ByteDeltaDataBlock(testing::EncodeByteDeltaWell(SampleRamp(BufferSampleCount(fields))));
}
Bytes ByteDeltaLeadInBlock(const BufferHeaderFields& fields) {
  return testing::ByteDeltaDataBlock(testing::EncodeByteDeltaWell(SampleRamp(BufferSampleCount(fields))), {2, 3, 0x80});
}
Bytes Packed8Block(const BufferHeaderFields& fields) {
  return testing::EncodePacked8(Bytewise(SampleRamp(BufferSampleCount(fields))), static_cast<std::size_t>(fields.sizeX),
                                0xEE);
}
Bytes Packed12Block(const BufferHeaderFields& fields) {
  return testing::EncodePacked12(SampleRamp(BufferSampleCount(fields)), static_cast<std::size_t>(fields.sizeX));
}

Bytes AllOnesZlibLengthBlock(const BufferHeaderFields& fields) {
  testing::ZlibBlockOptions options;
  options.statedLength = 0xFFFFFFFF;
  options.truncatedBytes = 6;
  return testing::EncodeZlibBlock(RawSamplesOf(fields), options);
}

using BlockEncoder = Bytes (*)(const BufferHeaderFields&);

Bytes BufferFile(BlockEncoder encode, const BufferHeaderFields& fields) {
  return WithAttributes({testing::EncodeBufferHeader(fields), encode(fields)});
}

std::size_t LegacySampleCount(const LegacyHeaderFields& fields) {
  const std::size_t componentPlanes[] = {1, 9, 2, 10, 3, 14, 13};
  const std::size_t subTypePlanes = fields.subType >= 0 && fields.subType <= 6 ? componentPlanes[fields.subType] : 1;
  const auto columns =
      static_cast<std::size_t>(fields.columns == testing::kLongSize ? fields.longColumns : fields.columns);
  const auto rows = static_cast<std::size_t>(fields.rows == testing::kLongSize ? fields.longRows : fields.rows);
  const bool inVersions = fields.version <= 99;
  const std::size_t extraPlanes = inVersions && fields.version >= 62 ? static_cast<std::size_t>(fields.extraPlanes) : 0;
  const std::size_t frames =
      inVersions && fields.version >= 54 && fields.subType == 0 ? static_cast<std::size_t>(fields.frameCount) : 1;
  return columns * (subTypePlanes + extraPlanes) * (rows / subTypePlanes) * frames;
}

Bytes LegacyFile(const LegacyHeaderFields& fields) {
  const std::vector<std::uint16_t> samples = SampleRamp(LegacySampleCount(fields));
  const auto columns =
      static_cast<std::size_t>(fields.columns == testing::kLongSize ? fields.longColumns : fields.columns);
  Bytes data;
  switch (fields.imageType) {
    case 19: data = testing::ByteDeltaDataBlock(testing::EncodeByteDeltaWell(samples)); break;
    case 20: data = testing::EncodeRawSamples(SampleClass::kSingle, AsDoubles(samples, 65535)); break;
    case 23: data = testing::EncodePacked8(Bytewise(samples), columns, 0xEE); break;
    default: data = testing::EncodeRawSamples(SampleClass::kUint16, AsDoubles(samples, 65535)); break;
  }
  return WithAttributes({testing::EncodeLegacyHeader(fields), data});
}

LegacyHeaderFields LegacyShape(std::int32_t imageType, std::int32_t columns, std::int32_t rows) {
  LegacyHeaderFields fields;
  fields.imageType = imageType;
  fields.columns = columns;
  fields.rows = rows;
  fields.frameCount = 1;
  fields.depth = 1;
  fields.version = 60;
  fields.grid = 1;
  fields.date = "03.04.09";
  fields.time = "12:34:56";
  fields.axisX = {0.5f, 0, "x", "mm"};
  fields.axisY = {0.25f, 0, "y", "mm"};
  fields.axisI = {1, 0, "counts", ""};
  fields.comment1 = "first comment";
  fields.comment2 = "second comment";
  return fields;
}

// The worked example of the byte-delta code: every mode in 16 bytes.
Bytes ByteDeltaExampleFile() {
  const Bytes code = {0x00, 0x00, 0x80, 0xE8, 0x03, 0x05, 0xFE, 0x81, 0x3F, 0x28, 0x7F, 0x02, 0x10, 0x27, 0x11, 0x27};
  return WithAttributes({testing::EncodeBufferHeader(BufferShape(1, -4, 4, 2)), code});
}

}  // namespace

Bytes EncodeSeedAttributeBlock() {
  using testing::ScaleAxis;
  namespace type = testing::attribute_type;
  return testing::Concat({
      testing::DateRecord("03.04.2009"),
      testing::TimeRecord("12:34:56"),
      testing::CommentRecord("run 3\nlens B"),
      testing::ScaleRecord(ScaleAxis::kX, "0.05 -12.5\nmm\nx"),
      testing::ScaleRecord(ScaleAxis::kY, "2 0\num\ny"),
      testing::ScaleRecord(ScaleAxis::kZ, "1e-3 0\ns\nz"),
      testing::ScaleRecord(ScaleAxis::kF, "1 0\nfr\nf"),
      testing::ScaleRecord(ScaleAxis::kI, "1 0\nct\ni"),
      testing::Uint16ArrayRecord("Gain", {3, 65535}),
      testing::Int32ArrayRecord("Ids", {7, -2}),
      testing::FloatArrayRecord("T", {0.5f, 1234.5678f, -0.1f}),
      testing::FreeTextRecord("free text"),
      testing::TextRecord(99, "other type"),
      testing::AttributeHead(type::kFreeText, -5),  // no value bytes
      testing::EndRecord(),
      testing::FreeTextRecord("after the end"),
  });
}

std::vector<SeedFile> MakeSeedFiles() {
  LegacyHeaderFields extraPlanes = LegacyShape(1, 5, 6);
  extraPlanes.version = 62;
  extraPlanes.subType = 2;
  extraPlanes.extraPlanes = 1;
  LegacyHeaderFields longSizes = LegacyShape(1, testing::kLongSize, testing::kLongSize);
  longSizes.longColumns = 5;
  longSizes.longRows = 3;
  longSizes.version = 55;
  longSizes.depth = 7;

  // One line per seed file.
  return {
      {"buffer-empty", Bytes(256, 0)},
      {"buffer-raw-single", BufferFile(RawBlock, BufferShape(0, 0, 5, 3))},
      {"buffer-raw-planes", BufferFile(RawBlock, BufferShape(0, 2, 3, 2, 1))},
      {"buffer-raw-double", BufferFile(RawBlock, BufferShape(0, -5, 5, 3))},
      {"buffer-raw-uint16", BufferFile(RawBlock, BufferShape(0, -4, 5, 3))},
      {"buffer-raw-uint8", BufferFile(RawBlock, BufferShape(0, -2, 5, 3))},
      {"buffer-raw-single-20", BufferFile(RawBlock, BufferShape(0, -20, 4, 3))},
      {"buffer-byte-delta-uint16", BufferFile(ByteDeltaBlock, BufferShape(1, -4, 7, 5))},
      {"buffer-byte-delta-lead-in", BufferFile(ByteDeltaLeadInBlock, BufferShape(1, -4, 5, 3))},
      {"buffer-byte-delta-single", BufferFile(ByteDeltaBlock, BufferShape(1, 0, 5, 3))},
      {"buffer-byte-delta-example", ByteDeltaExampleFile()},
      {"buffer-deflate-uint16", BufferFile(DeflateBlock, BufferShape(2, -4, 5, 3))},
      {"buffer-deflate-single", BufferFile(DeflateBlock, BufferShape(2, 0, 5, 3))},
      {"buffer-deflate-double", BufferFile(DeflateBlock, BufferShape(2, -5, 4, 2))},
      {"buffer-packed12-uint16", BufferFile(Packed12Block, BufferShape(3, -4, 7, 3))},
      {"buffer-packed12-single", BufferFile(Packed12Block, BufferShape(11, 0, 9, 2))},
      {"buffer-packed8-uint16", BufferFile(Packed8Block, BufferShape(6, -4, 5, 3))},
      {"buffer-packed8-uint8", BufferFile(Packed8Block, BufferShape(14, -2, 4, 3))},
      {"legacy-raw-uint16", LegacyFile(LegacyShape(1, 5, 3))},
      {"legacy-raw-single", LegacyFile(LegacyShape(20, 5, 3))},
      {"legacy-byte-delta", LegacyFile(LegacyShape(19, 7, 5))},
      {"legacy-packed8", LegacyFile(LegacyShape(23, 5, 3))},
      {"legacy-extra-planes", LegacyFile(extraPlanes)},
      {"legacy-long-sizes", LegacyFile(longSizes)},
      // Lengths and sizes that claim more than the file holds.
      {"hostile-huge-claim", WithAttributes({testing::EncodeBufferHeader(BufferShape(0, -5, 100000, 100000))})},
      {"hostile-zlib-length", BufferFile(AllOnesZlibLengthBlock, BufferShape(2, -2, 8, 8))},
      {"hostile-attribute-size", testing::Concat({testing::EncodeBufferHeader(BufferShape(0, -2, 1, 1)), Bytes{42},
                                                  testing::AttributeHead(5, 0x7FFFFFFF), Bytes{'s', 0}})},
  };
}

}  // namespace vexload::seeds
