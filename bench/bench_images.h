// Image-like test data for the load benchmarks and the files they read:
// a smooth gradient with sensor noise, and the data blocks of every packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace vexload::bench {

using testing::Bytes;

struct ImageShape {
  std::uint32_t width = 2048;   // M
  std::uint32_t height = 2048;  // rows of one frame
  std::uint32_t frames = 2;
  std::uint64_t Samples() const { return std::uint64_t{width} * height * frames; }
  std::uint32_t Columns() const { return height * frames; }
};

// Samples 0 to maxValue: a diagonal gradient over each frame, shifted from
// frame to frame, plus Gaussian-like noise of the given spread (in counts).
std::vector<std::uint16_t> MakeSensorImage(const ImageShape& shape, std::uint16_t maxValue, double noise);
// A single-precision field: a smooth wave pattern with small noise.
std::vector<float> MakeFloatField(const ImageShape& shape);

// Data blocks, the bytes that follow the 256-byte header.
Bytes RawBlock(const void* samples, std::size_t bytes);
Bytes ByteDeltaBlock(const std::vector<std::uint16_t>& samples);
Bytes Packed8Block(const std::vector<std::uint16_t>& samples, std::uint32_t width);
Bytes Packed12Block(const std::vector<std::uint16_t>& samples, std::uint32_t width);
// The 4-byte length and one zlib stream of the bytes, at zlib's default level.
Bytes DeflateBlock(const void* data, std::size_t bytes);

// The packings a buffer header selects, with the pack type for each.
enum class BenchPacking { kRaw, kByteDelta, kPacked8, kPacked12, kDeflate };
std::int32_t PackTypeOf(BenchPacking packing);
const char* NameOf(BenchPacking packing);

// bufferFormat codes of the four element classes.
inline constexpr std::int32_t kFormatUint8 = -2;
inline constexpr std::int32_t kFormatSingle = -3;
inline constexpr std::int32_t kFormatUint16 = -4;
inline constexpr std::int32_t kFormatDouble = -5;

// A whole buffer file: header for shape and format, then the data block.
Bytes BufferFile(BenchPacking packing, std::int32_t bufferFormat, const ImageShape& shape, const Bytes& dataBlock);

// The data block of a benchmark file of 16-bit sensor samples.
Bytes SensorDataBlock(BenchPacking packing, const std::vector<std::uint16_t>& samples, const ImageShape& shape);

void WriteFile(const std::string& path, const Bytes& contents);
// The same file as BufferFile, written without joining header and block.
void WriteBufferFile(const std::string& path, BenchPacking packing, std::int32_t bufferFormat, const ImageShape& shape,
                     const Bytes& dataBlock);

}  // namespace vexload::bench
