// Writes the benchmark files for the Octave comparison into a directory:
//   raw_uint16.img raw_single.img byte_delta.img packed8.img packed12.img deflate.img
// all width x height x frames (default 2048 x 2048 x 2), sensor-like data;
// and, named sparse_raw, sparse_raw.img: raw uint16 of that shape whose frames
// are holes but frames 1, frames / 2 + 5 and frames - 2, which hold the
// sensor-like frame (a file larger than memory, which the disk need not hold).
// With --attributes, each but sparse_raw ends in the seed attribute block
// (date, time, comment, five scales, arrays), as catalogued files do.
// Usage: vexload_make_bench_files [--attributes] DIR [WIDTH HEIGHT FRAMES] [PACKINGS...]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "tests/support/seed_files.h"

using namespace vexload::bench;

int main(int argc, char** argv) {
  const bool withAttributes = argc > 1 && std::string(argv[1]) == "--attributes";
  if (withAttributes) --argc, ++argv;
  if (argc < 2) {
    std::fprintf(
        stderr, "usage: %s [--attributes] DIR [WIDTH HEIGHT FRAMES] [raw byte_delta packed8 packed12 deflate single]\n",
        argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  ImageShape shape;
  int next = 2;
  if (argc >= 5) {
    shape.width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    shape.height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    shape.frames = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    next = 5;
  }
  std::vector<std::string> wanted(argv + next, argv + argc);
  if (wanted.empty()) wanted = {"raw", "single", "byte_delta", "packed8", "packed12", "deflate"};
  std::filesystem::create_directories(dir);

  std::vector<std::uint16_t> sensor12;
  for (const std::string& name : wanted) {
    const std::string path = (dir / (name == "raw"      ? "raw_uint16.img"
                                     : name == "single" ? "raw_single.img"
                                                        : name + ".img"))
                                 .string();
    if (name == "sparse_raw") {
      WriteBufferFile(path, BenchPacking::kRaw, kFormatUint16, shape, {});
      const std::uint64_t frameBytes = std::uint64_t{shape.width} * shape.height * 2;
      std::filesystem::resize_file(path, 256 + frameBytes * shape.frames);
      const std::vector<std::uint16_t> frame = MakeSensorImage(ImageShape{shape.width, shape.height, 1}, 65535, 4.0);
      std::FILE* file = std::fopen(path.c_str(), "r+b");
      for (const std::uint64_t k :
           {std::uint64_t{1}, std::uint64_t{shape.frames / 2 + 5}, std::uint64_t{shape.frames - 2}}) {
        if (file == nullptr || k >= shape.frames ||
            fseeko(file, static_cast<off_t>(256 + k * frameBytes), SEEK_SET) != 0 ||
            std::fwrite(frame.data(), 1, frameBytes, file) != frameBytes) {
          std::fprintf(stderr, "cannot write %s\n", path.c_str());
          return 2;
        }
      }
      std::fclose(file);
      std::printf("%s %u %u\n", path.c_str(), shape.width, shape.Columns());
      continue;
    }
    if (sensor12.empty()) sensor12 = MakeSensorImage(shape, 4095, 4.0);
    if (name == "raw") {
      WriteBufferFile(path, BenchPacking::kRaw, kFormatUint16, shape, RawBlock(sensor12.data(), sensor12.size() * 2));
    } else if (name == "single") {
      const std::vector<float> field = MakeFloatField(shape);
      WriteBufferFile(path, BenchPacking::kRaw, kFormatSingle, shape, RawBlock(field.data(), field.size() * 4));
    } else if (name == "byte_delta") {
      WriteBufferFile(path, BenchPacking::kByteDelta, kFormatUint16, shape, ByteDeltaBlock(sensor12));
    } else if (name == "packed8") {
      const std::vector<std::uint16_t> sensor8 = MakeSensorImage(shape, 255, 1.5);
      WriteBufferFile(path, BenchPacking::kPacked8, kFormatUint16, shape, Packed8Block(sensor8, shape.width));
    } else if (name == "packed12") {
      WriteBufferFile(path, BenchPacking::kPacked12, kFormatUint16, shape, Packed12Block(sensor12, shape.width));
    } else if (name == "deflate") {
      WriteBufferFile(path, BenchPacking::kDeflate, kFormatUint16, shape,
                      DeflateBlock(sensor12.data(), sensor12.size() * 2));
    } else {
      std::fprintf(stderr, "unknown packing %s\n", name.c_str());
      return 2;
    }
    if (withAttributes) {
      const Bytes attributes = vexload::seeds::EncodeSeedAttributeBlock();
      std::FILE* file = std::fopen(path.c_str(), "ab");
      if (file == nullptr || std::fwrite(attributes.data(), 1, attributes.size(), file) != attributes.size() ||
          std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 2;
      }
    }
    std::printf("%s %u %u\n", path.c_str(), shape.width, shape.Columns());
  }
  return 0;
}
