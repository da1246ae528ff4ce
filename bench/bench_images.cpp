#include "bench/bench_images.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tests/support/buffer_header_writer.h"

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

std::int32_t SignedDifference(std::uint16_t from, std::uint16_t to) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(to - from));
}

bool FitsHighNibble(std::int32_t d) { return d >= -8 && d <= 7; }
// A low nibble of 8 ends nibble mode, so -8 cannot be coded there.
bool FitsLowNibble(std::int32_t d) { return d >= -7 && d <= 7; }
std::uint8_t Nibble(std::int32_t d) { return static_cast<std::uint8_t>(d & 0xF); }

void AppendWord(Bytes& bytes, std::uint16_t word) {
  bytes.push_back(static_cast<std::uint8_t>(word));
  bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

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

// Greedy code: nibble pairs where two small differences follow, one signed
// byte for a difference within +-126, a literal word otherwise.
Bytes DeltaBlock(const std::vector<std::uint16_t>& samples) {
  Bytes code = {0, 0};  // no lead-in
  code.reserve(samples.size() * 5 / 8 + 16);
  const std::size_t n = samples.size();
  const auto diff = [&samples](std::size_t i) {
    return SignedDifference(i == 0 ? std::uint16_t{0} : samples[i - 1], samples[i]);
  };
  std::size_t i = 0;
  while (i < n) {
    const std::int32_t d = diff(i);
    if (FitsHighNibble(d) && i + 1 < n && FitsLowNibble(diff(i + 1))) {
      code.push_back(0x81);
      // Nibble mode: every byte starts with a high nibble; the run ends with
      // a byte whose low nibble is 8.
      for (;;) {
        const bool pairFits = i + 1 < n && FitsLowNibble(diff(i + 1)) && (i + 2 == n || FitsHighNibble(diff(i + 2)));
        if (pairFits) {
          code.push_back(static_cast<std::uint8_t>(Nibble(diff(i)) << 4 | Nibble(diff(i + 1))));
          i += 2;
          if (i == n) break;
        } else {
          code.push_back(static_cast<std::uint8_t>(Nibble(diff(i)) << 4 | 0x8));
          i += 1;
          break;
        }
      }
    } else if (d >= -126 && d <= 126) {
      code.push_back(static_cast<std::uint8_t>(d & 0xFF));
      ++i;
    } else {
      code.push_back(0x80);
      AppendWord(code, samples[i]);
      ++i;
    }
  }
  return code;
}

Bytes Packed8Block(const std::vector<std::uint16_t>& samples, std::uint32_t width) {
  Bytes block;
  block.reserve(samples.size() + samples.size() / width);
  for (std::size_t column = 0; column * width < samples.size(); ++column) {
    for (std::uint32_t j = 0; j < width; ++j) block.push_back(static_cast<std::uint8_t>(samples[column * width + j]));
    if (width % 2 != 0) block.push_back(0);
  }
  return block;
}

Bytes Packed12Block(const std::vector<std::uint16_t>& samples, std::uint32_t width) {
  Bytes block;
  block.reserve(samples.size() * 3 / 2 + 8);
  for (std::size_t column = 0; column * width < samples.size(); ++column) {
    const std::uint16_t* s = samples.data() + column * width;
    std::uint32_t j = 0;
    for (; j + 4 <= width; j += 4) {
      const std::uint64_t group = std::uint64_t{s[j]} | std::uint64_t{s[j + 1]} << 12 |
                                  std::uint64_t{s[j + 2]} << 24 | std::uint64_t{s[j + 3]} << 36;
      for (int b = 0; b < 6; ++b) block.push_back(static_cast<std::uint8_t>(group >> (8 * b)));
    }
    for (; j < width; ++j) AppendWord(block, s[j]);
  }
  return block;
}

Bytes DeflateBlock(const void* data, std::size_t bytes) {
  uLongf capacity = compressBound(static_cast<uLong>(bytes));
  Bytes block(4 + capacity);
  if (compress(block.data() + 4, &capacity, static_cast<const Bytef*>(data), static_cast<uLong>(bytes)) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  block.resize(4 + capacity);
  testing::PutInt32(block, 0, static_cast<std::int64_t>(capacity));
  return block;
}

std::int32_t PackTypeOf(BenchPacking packing) {
  switch (packing) {
    case BenchPacking::kRaw: return 0;
    case BenchPacking::kDelta: return 1;
    case BenchPacking::kDeflate: return 2;
    case BenchPacking::kPacked12: return 3;
    case BenchPacking::kPacked8: return 6;
  }
  return 0;
}

const char* NameOf(BenchPacking packing) {
  switch (packing) {
    case BenchPacking::kRaw: return "raw";
    case BenchPacking::kDelta: return "delta";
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
    case BenchPacking::kDelta: return DeltaBlock(samples);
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

void WriteBufferFile(const std::string& path, BenchPacking packing, std::int32_t bufferFormat,
                     const ImageShape& shape, const Bytes& dataBlock) {
  const Bytes header = BufferFile(packing, bufferFormat, shape, {});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(dataBlock.data()), static_cast<std::streamsize>(dataBlock.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vexload::bench
