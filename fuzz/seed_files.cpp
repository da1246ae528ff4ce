#include "fuzz/seed_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "tests/support/buffer_header_writer.h"

namespace vexload::seeds {

using testing::Append;
using testing::AppendFloat32;
using testing::AppendInt16;
using testing::AppendInt32;
using testing::AppendText;
using testing::Bytes;
using testing::BufferHeaderFields;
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

std::vector<double> AsDoubles(const std::vector<std::uint16_t>& samples, double limit) {
  std::vector<double> values;
  for (const std::uint16_t sample : samples) values.push_back(sample > limit ? limit : sample);
  return values;
}

Bytes EncodePacked8(const std::vector<std::uint16_t>& samples, std::size_t rows) {
  Bytes bytes;
  for (std::size_t first = 0; first < samples.size(); first += rows) {
    for (std::size_t i = 0; i < rows; ++i) bytes.push_back(static_cast<std::uint8_t>(samples[first + i]));
    if (rows % 2 != 0) bytes.push_back(0xEE);  // the fill byte of an odd column
  }
  return bytes;
}

Bytes EncodePacked12(const std::vector<std::uint16_t>& samples, std::size_t rows) {
  Bytes bytes;
  for (std::size_t first = 0; first < samples.size(); first += rows) {
    std::size_t i = 0;
    for (; i + 4 <= rows; i += 4) {
      std::uint64_t group = 0;
      for (std::size_t k = 0; k < 4; ++k) group |= std::uint64_t{samples[first + i + k] & 0x0FFFu} << (12 * k);
      for (int k = 0; k < 6; ++k) bytes.push_back(static_cast<std::uint8_t>(group >> (8 * k)));
    }
    for (; i < rows; ++i) AppendInt16(bytes, samples[first + i]);  // the tail as plain words
  }
  return bytes;
}

bool FitsNibble(int difference) { return difference >= -8 && difference <= 7; }

std::uint8_t NibbleByte(int high, int low) {
  return static_cast<std::uint8_t>(((high & 0xF) << 4) | (low & 0xF));
}

// Nibble runs for short steps, byte steps, literal runs for long jumps.
Bytes EncodeDelta(const std::vector<std::uint16_t>& samples, std::uint8_t leadA, std::uint8_t leadB) {
  Bytes bytes(2 + std::size_t{leadA} * leadB, 0x5A);  // the lead-in is skipped unread
  bytes[0] = leadA;
  bytes[1] = leadB;
  std::vector<int> steps;
  std::uint16_t previous = 0;
  for (const std::uint16_t sample : samples) {
    steps.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(sample - previous)));
    previous = sample;
  }
  const std::size_t count = steps.size();
  std::size_t i = 0;
  while (i < count) {
    // A nibble run: low nibbles may not be -8, which would end the run.
    std::size_t run = 0;
    while (i + run < count && FitsNibble(steps[i + run]) && (run % 2 == 0 || steps[i + run] != -8)) ++run;
    if (run >= 3) {
      bytes.push_back(0x81);
      if (i + run == count) {
        for (std::size_t k = 0; k < run; k += 2) bytes.push_back(NibbleByte(steps[i + k], k + 1 < run ? steps[i + k + 1] : 0));
      } else {
        if (run % 2 == 0) --run;
        for (std::size_t k = 0; k + 1 < run; k += 2) bytes.push_back(NibbleByte(steps[i + k], steps[i + k + 1]));
        bytes.push_back(NibbleByte(steps[i + run - 1], 8));  // one last step, then back to opcodes
      }
      i += run;
      continue;
    }
    if (steps[i] >= -126 && steps[i] <= 126) {
      bytes.push_back(static_cast<std::uint8_t>(steps[i]));
      ++i;
      continue;
    }
    std::size_t literals = 1;
    while (i + literals < count && literals < 256 && !(steps[i + literals] >= -126 && steps[i + literals] <= 126)) {
      ++literals;
    }
    if (literals == 1) {
      bytes.push_back(0x80);
    } else {
      bytes.push_back(0x7F);
      bytes.push_back(static_cast<std::uint8_t>(literals));  // 256 is stored as 0
    }
    for (std::size_t k = 0; k < literals; ++k) AppendInt16(bytes, samples[i + k]);
    i += literals;
  }
  return bytes;
}

void AppendRecord(Bytes& bytes, std::int32_t type, const Bytes& value) {
  AppendInt32(bytes, type);
  AppendInt32(bytes, static_cast<std::int64_t>(value.size()));
  Append(bytes, value);
}

Bytes TextValue(const std::string& text) {
  Bytes value(text.begin(), text.end());
  value.push_back(0);
  return value;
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

// Rows and columns of the DataArray of a buffer header.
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
  Append(file, EncodeSeedAttributeBlock());
  return file;
}

Bytes RawBufferFile(const BufferHeaderFields& fields) {
  const SampleClass sampleClass = SampleClassOfFormat(fields.bufferFormat);
  const auto samples = AsDoubles(SampleRamp(BufferSampleCount(fields)), LargestSample(sampleClass));
  return WithAttributes({testing::EncodeBufferHeader(fields), testing::EncodeRawSamples(sampleClass, samples)});
}

Bytes DeflatedBufferFile(const BufferHeaderFields& fields) {
  const SampleClass sampleClass = SampleClassOfFormat(fields.bufferFormat);
  const auto samples = AsDoubles(SampleRamp(BufferSampleCount(fields)), LargestSample(sampleClass));
  return WithAttributes(
      {testing::EncodeBufferHeader(fields), EncodeDeflated(testing::EncodeRawSamples(sampleClass, samples))});
}

Bytes DeltaBufferFile(const BufferHeaderFields& fields, std::uint8_t leadA = 0, std::uint8_t leadB = 0) {
  return WithAttributes(
      {testing::EncodeBufferHeader(fields), EncodeDelta(SampleRamp(BufferSampleCount(fields)), leadA, leadB)});
}

Bytes Packed8BufferFile(const BufferHeaderFields& fields) {
  return WithAttributes({testing::EncodeBufferHeader(fields),
                         EncodePacked8(SampleRamp(BufferSampleCount(fields)), static_cast<std::size_t>(fields.sizeX))});
}

Bytes Packed12BufferFile(const BufferHeaderFields& fields) {
  return WithAttributes({testing::EncodeBufferHeader(fields),
                         EncodePacked12(SampleRamp(BufferSampleCount(fields)), static_cast<std::size_t>(fields.sizeX))});
}

std::size_t LegacySampleCount(const LegacyFields& fields) {
  const std::size_t componentPlanes[] = {1, 9, 2, 10, 3, 14, 13};
  const std::size_t subTypePlanes = fields.subType >= 0 && fields.subType <= 6 ? componentPlanes[fields.subType] : 1;
  const std::size_t columns = fields.columns == -1 ? fields.longColumns : static_cast<std::size_t>(fields.columns);
  const std::size_t rows = fields.rows == -1 ? fields.longRows : static_cast<std::size_t>(fields.rows);
  const bool inVersions = fields.version <= 99;
  const std::size_t extraPlanes = inVersions && fields.version >= 62 ? static_cast<std::size_t>(fields.extraPlanes) : 0;
  const std::size_t frames =
      inVersions && fields.version >= 54 && fields.subType == 0 ? static_cast<std::size_t>(fields.frameCount) : 1;
  return columns * (subTypePlanes + extraPlanes) * (rows / subTypePlanes) * frames;
}

Bytes LegacyFile(const LegacyFields& fields) {
  const std::vector<std::uint16_t> samples = SampleRamp(LegacySampleCount(fields));
  const std::size_t columns = fields.columns == -1 ? fields.longColumns : static_cast<std::size_t>(fields.columns);
  Bytes data;
  switch (fields.imageType) {
    case 19: data = EncodeDelta(samples, 0, 0); break;
    case 20: data = testing::EncodeRawSamples(SampleClass::kSingle, AsDoubles(samples, 65535)); break;
    case 23: data = EncodePacked8(samples, columns); break;
    default: data = testing::EncodeRawSamples(SampleClass::kUint16, AsDoubles(samples, 65535)); break;
  }
  return WithAttributes({EncodeLegacyHeader(fields), data});
}

LegacyFields LegacyShape(std::int32_t imageType, std::int32_t columns, std::int32_t rows) {
  LegacyFields fields;
  fields.imageType = imageType;
  fields.columns = columns;
  fields.rows = rows;
  return fields;
}

// The worked example of the byte-delta code: every mode in 16 bytes.
Bytes DeltaExampleFile() {
  const Bytes code = {0x00, 0x00, 0x80, 0xE8, 0x03, 0x05, 0xFE, 0x81, 0x3F, 0x28, 0x7F, 0x02, 0x10, 0x27, 0x11, 0x27};
  return WithAttributes({testing::EncodeBufferHeader(BufferShape(1, -4, 4, 2)), code});
}

}  // namespace

Bytes EncodeDeflated(const Bytes& raw) {
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    throw std::runtime_error("zlib cannot pack a seed");
  }
  Bytes bytes(4 + packedSize);
  testing::PutInt32(bytes, 0, static_cast<std::int64_t>(packedSize));
  std::copy(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize), bytes.begin() + 4);
  return bytes;
}

Bytes EncodeLegacyHeader(const LegacyFields& fields) {
  Bytes header(256, 0);
  testing::PutInt16(header, 0, fields.imageType);
  testing::PutInt16(header, 10, fields.rows);
  testing::PutInt16(header, 12, fields.columns);
  testing::PutInt16(header, 14, fields.subType);
  testing::PutInt16(header, 18, fields.frameCount);
  testing::PutInt16(header, 20, 1);
  header[33] = static_cast<std::uint8_t>(fields.version);
  testing::PutText(header, 34, "03.04.09", 9);
  testing::PutText(header, 43, "12:34:56", 9);
  testing::PutFloat32(header, 54, 0.5f);
  testing::PutText(header, 62, "x", 11);
  testing::PutText(header, 73, "mm", 11);
  testing::PutFloat32(header, 86, 0.25f);
  testing::PutText(header, 94, "y", 11);
  testing::PutText(header, 105, "mm", 11);
  testing::PutFloat32(header, 118, 1.0f);
  testing::PutText(header, 126, "counts", 11);
  testing::PutText(header, 148, "first comment", 40);
  testing::PutText(header, 188, "second comment", 40);
  testing::PutInt32(header, 228, fields.longRows);
  testing::PutInt32(header, 232, fields.longColumns);
  testing::PutInt32(header, 236, fields.depth);
  testing::PutInt16(header, 240, fields.extraPlanes);
  return header;
}

Bytes EncodeSeedAttributeBlock() {
  Bytes block;
  AppendRecord(block, 12, TextValue("03.04.2009"));
  AppendRecord(block, 11, TextValue("12:34:56"));
  AppendRecord(block, 5, TextValue("run 3\nlens B"));
  AppendRecord(block, 1, Bytes{'0', '.', '0', '5', ' ', '-', '1', '2', '.', '5', 0, 'm', 'm', 0, 'x', 0});
  AppendRecord(block, 2, Bytes{'2', ' ', '0', 0, 'u', 'm', 0, 'y', 0});
  AppendRecord(block, 3, Bytes{'1', 'e', '-', '3', ' ', '0', 0, 's', 0, 'z', 0});
  AppendRecord(block, 7, Bytes{'1', ' ', '0', 0, 'f', 'r', 0, 'f', 0});
  AppendRecord(block, 4, Bytes{'1', ' ', '0', 0, 'c', 't', 0, 'i', 0});
  Bytes gain = {'G', 'a', 'i', 'n', 0, 1, 2, 3};
  AppendInt16(gain, 3);
  AppendInt16(gain, 65535);
  AppendRecord(block, 10, gain);
  Bytes ids = {'I', 'd', 's', 0, 9, 9, 9, 9};
  AppendInt32(ids, 7);
  AppendInt32(ids, -2);
  AppendRecord(block, 9, ids);
  Bytes temperatures = {'T', 0, 5, 5};
  AppendFloat32(temperatures, 0.5f);
  AppendFloat32(temperatures, 1234.5678f);
  AppendFloat32(temperatures, -0.1f);
  AppendRecord(block, 8, temperatures);
  AppendRecord(block, 6, TextValue("free text"));
  AppendRecord(block, 99, TextValue("other type"));
  AppendInt32(block, 6);
  AppendInt32(block, -5);  // no value bytes
  AppendInt32(block, 0);   // the end record
  AppendInt32(block, 0);
  AppendText(block, "after the end");
  return block;
}

std::vector<SeedFile> MakeSeedFiles() {
  LegacyFields extraPlanes = LegacyShape(1, 5, 6);
  extraPlanes.version = 62;
  extraPlanes.subType = 2;
  extraPlanes.extraPlanes = 1;
  LegacyFields longSizes = LegacyShape(1, -1, -1);
  longSizes.longColumns = 5;
  longSizes.longRows = 3;
  longSizes.version = 55;
  longSizes.depth = 7;

  // One line per seed file.
  return {
      {"buffer-empty", Bytes(256, 0)},
      {"buffer-raw-single", RawBufferFile(BufferShape(0, 0, 5, 3))},
      {"buffer-raw-planes", RawBufferFile(BufferShape(0, 2, 3, 2, 1))},
      {"buffer-raw-double", RawBufferFile(BufferShape(0, -5, 5, 3))},
      {"buffer-raw-uint16", RawBufferFile(BufferShape(0, -4, 5, 3))},
      {"buffer-raw-uint8", RawBufferFile(BufferShape(0, -2, 5, 3))},
      {"buffer-raw-single-20", RawBufferFile(BufferShape(0, -20, 4, 3))},
      {"buffer-delta-uint16", DeltaBufferFile(BufferShape(1, -4, 7, 5))},
      {"buffer-delta-lead-in", DeltaBufferFile(BufferShape(1, -4, 5, 3), 2, 3)},
      {"buffer-delta-single", DeltaBufferFile(BufferShape(1, 0, 5, 3))},
      {"buffer-delta-example", DeltaExampleFile()},
      {"buffer-deflate-uint16", DeflatedBufferFile(BufferShape(2, -4, 5, 3))},
      {"buffer-deflate-single", DeflatedBufferFile(BufferShape(2, 0, 5, 3))},
      {"buffer-packed12-uint16", Packed12BufferFile(BufferShape(3, -4, 7, 3))},
      {"buffer-packed12-single", Packed12BufferFile(BufferShape(11, 0, 9, 2))},
      {"buffer-packed8-uint16", Packed8BufferFile(BufferShape(6, -4, 5, 3))},
      {"buffer-packed8-uint8", Packed8BufferFile(BufferShape(14, -2, 4, 3))},
      {"legacy-raw-uint16", LegacyFile(LegacyShape(1, 5, 3))},
      {"legacy-raw-single", LegacyFile(LegacyShape(20, 5, 3))},
      {"legacy-delta", LegacyFile(LegacyShape(19, 7, 5))},
      {"legacy-packed8", LegacyFile(LegacyShape(23, 5, 3))},
      {"legacy-extra-planes", LegacyFile(extraPlanes)},
      {"legacy-long-sizes", LegacyFile(longSizes)},
  };
}

}  // namespace vexload::seeds
