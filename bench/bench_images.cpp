#include "bench/bench_images.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tests/support/buffer_header_writer.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/packed_encoder.h"
#include "tests/support/zlib_encoder.h"

namespace vexload::bench {

namespace {

// xorshift64*: fast, fixed seed, so every run sees the same data.
struct NoiseSource {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
  }
  // Sum of four uniforms: close enough to a normal deviate, unit spread.
  double Gaussian() {
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += Next() * (1.0 / 4294967296.0);
    return (sum - 2.0) * std::sqrt(3.0);
  }
};

}  // namespace

std::vector<std::uint16_t> MakeSensorImage(const ImageShape& shape, std::uint16_t maxValue, double noise) {
  std::vector<std::uint16_t> samples(shape.Samples());
  NoiseSource source;
  const double span = 0.8 * maxValue;
  const double base = 0.1 * maxValue;
  const double diagonal = static_cast<double>(shape.width) + shape.height;
  std::size_t k = 0;
  for (std::uint32_t f = 0; f < shape.frames; ++f) {
    for (std::uint32_t y = 0; y < shape.height; ++y) {
      for (std::uint32_t x = 0; x < shape.width; ++x) {
        const double level = base + span * (x + y + 7.0 * f) / (diagonal + 7.0 * shape.frames);
        const double value = std::round(level + noise * source.Gaussian());
        samples[k++] = static_cast<std::uint16_t>(value < 0 ? 0 : value > maxValue ? maxValue : value);
      }
    }
  }
  return samples;
}

std::vector<float> MakeFloatField(const ImageShape& shape) {
  std::vector<float> field(shape.Samples());
  NoiseSource source;
  std::size_t k = 0;
  for (std::uint32_t f = 0; f < shape.frames; ++f) {
    for (std::uint32_t y = 0; y < shape.height; ++y) {
      for (std::uint32_t x = 0; x < shape.width; ++x) {
        const double value = std::sin(x * 0.01 + f) * std::cos(y * 0.013) * 12.5 + 0.01 * source.Gaussian();
        field[k++] = static_cast<float>(value);
      }
    }
  }
  return field;
}

Bytes RawBlock(const void* samples, std::size_t bytes) {
  const auto* first = static_cast<const std::uint8_t*>(samples);
  return Bytes(first, first + bytes);
}

Bytes ByteDeltaBlock(const std::vector<std::uint16_t>& samples) {
  return testing::ByteDeltaDataBlock(testing::EncodeByteDeltaWell(samples));
}

Bytes Packed8Block(const std::vector<std::uint16_t>& samples, std::uint32_t width) {
  return testing::EncodePacked8(samples, width);
}

Bytes Packed12Block(const std::vector<std::uint16_t>& samples, std::uint32_t width) {
  return testing::EncodePacked12(samples, width);
}

Bytes DeflateBlock(const void* data, std::size_t bytes) { return testing::EncodeZlibBlock(RawBlock(data, bytes)); }

std::int32_t PackTypeOf(BenchPacking packing) {
  switch (packing) {
    case BenchPacking::kRaw: return 0;
    case BenchPacking::kByteDelta: return 1;
    case BenchPacking::kDeflate: return 2;
    case BenchPacking::kPacked12: return 3;
    case BenchPacking::kPacked8: return 6;
  }
  return 0;
}

const char* NameOf(BenchPacking packing) {
  switch (packing) {
    case BenchPacking::kRaw: return "raw";
    case BenchPacking::kByteDelta: return "byte_delta";
    case BenchPacking::kDeflate: return "deflate";
    case BenchPacking::kPacked12: return "packed12";
    case BenchPacking::kPacked8: return "packed8";
  }
  return "?";
}

Bytes BufferFile(BenchPacking packing, std::int32_t bufferFormat, const ImageShape& shape, const Bytes& dataBlock) {
  testing::BufferHeaderFields fields;
  fields.packType = PackTypeOf(packing);
  fields.bufferFormat = bufferFormat;
  fields.sizeX = shape.width;
  fields.sizeY = shape.height;
  fields.sizeF = shape.frames;
  Bytes file = testing::EncodeBufferHeader(fields);
  testing::Append(file, dataBlock);
  return file;
}

Bytes SensorDataBlock(BenchPacking packing, const std::vector<std::uint16_t>& samples, const ImageShape& shape) {
  switch (packing) {
    case BenchPacking::kRaw: return RawBlock(samples.data(), samples.size() * 2);
    case BenchPacking::kByteDelta: return ByteDeltaBlock(samples);
    case BenchPacking::kPacked8: return Packed8Block(samples, shape.width);
    case BenchPacking::kPacked12: return Packed12Block(samples, shape.width);
    case BenchPacking::kDeflate: return DeflateBlock(samples.data(), samples.size() * 2);
  }
  return {};
}

void WriteFile(const std::string& path, const Bytes& contents) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteBufferFile(const std::string& path, BenchPacking packing, std::int32_t bufferFormat, const ImageShape& shape,
                     const Bytes& dataBlock) {
  const Bytes header = BufferFile(packing, bufferFormat, shape, {});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(dataBlock.data()), static_cast<std::streamsize>(dataBlock.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vexload::bench
