// Writes the seed inputs of the inflate differential fuzzer into a directory:
// make_inflate_seeds <directory>.
//
// Every seed is a valid zlib stream in the fuzzer's input layout (8 bytes that
// choose mode, destination size, damage, file and array shape, then the
// stream): the streams inside the deflate seed files of the whole-call fuzzer,
// and image-like, text-like, constant and random bytes compressed at several
// levels and with every zlib strategy (stored, fixed and dynamic Huffman
// blocks, long and short matches), each sized to fill its destination exactly,
// also marked to be sealed.
// A second set holds only the uncompressed bytes, for the fuzzer's mode that
// compresses and then damages them.
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/seed_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Inputs hold at most 64 KiB, and the destination size is two bytes.
constexpr std::size_t kLargestPayload = 60000;

Bytes Deflate(const Bytes& payload, int level, int strategy) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) return {};
  Bytes stream(deflateBound(&z, static_cast<uLong>(payload.size())));
  z.next_in = const_cast<Bytef*>(payload.data());
  z.avail_in = static_cast<uInt>(payload.size());
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  const int result = deflate(&z, Z_FINISH);
  stream.resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END ? stream : Bytes{};
}

// Mode 0: the stream as it is, a uint8 array exactly as long as its data;
// sealed (its Adler-32 rewritten after the mutator's damage) by zlib, ISA-L, or
// not at all.
enum Seal : std::uint8_t { kUnsealed = 0, kSealedByZlib = 0x80, kSealedByIsal = 0xC0 };

Bytes StreamSeed(const Bytes& stream, std::size_t inflatedBytes, Seal seal = kUnsealed) {
  Bytes seed = {
      0, static_cast<std::uint8_t>(inflatedBytes), static_cast<std::uint8_t>(inflatedBytes >> 8), seal, 0, 0, 0, 0};
  seed.insert(seed.end(), stream.begin(), stream.end());
  return seed;
}

// Mode 1 at the given level, undamaged, an exact destination.
Bytes PayloadSeed(const Bytes& payload, int level) {
  Bytes seed = {static_cast<std::uint8_t>(1 | level << 1), 0, 0, 0x08, 0, 0, 0, 0};
  seed.insert(seed.end(), payload.begin(), payload.end());
  return seed;
}

// The zlib streams inside a file: a 32-bit length followed by that many bytes
// that inflate completely.
std::vector<Bytes> StreamsIn(const Bytes& file, std::vector<std::size_t>& inflatedSizes) {
  std::vector<Bytes> streams;
  for (std::size_t at = 0; at + 6 <= file.size(); ++at) {
    const std::uint32_t length = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | std::uint32_t{file[at + 3]} << 24;
    if (file[at + 4] != 0x78 || length < 2 || length > file.size() - at - 4) continue;
    Bytes inflated(kLargestPayload);
    uLongf inflatedBytes = static_cast<uLongf>(inflated.size());
    if (uncompress(inflated.data(), &inflatedBytes, file.data() + at + 4, length) != Z_OK) continue;
    streams.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         file.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    inflatedSizes.push_back(inflatedBytes);
  }
  return streams;
}

std::vector<std::pair<std::string, Bytes>> Payloads() {
  std::vector<std::pair<std::string, Bytes>> payloads;
  std::uint32_t random = 12345;
  auto next = [&random] {
    random = random * 1103515245u + 12345u;
    return random >> 16;
  };
  Bytes gradient;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      const auto sample = static_cast<std::uint16_t>(16 * (x + y) + next() % 9);
      gradient.push_back(static_cast<std::uint8_t>(sample));
      gradient.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
  }
  payloads.emplace_back("gradient16", gradient);
  Bytes field;
  for (int i = 0; i < 1024; ++i) {
    const float value = static_cast<float>(std::sin(i * 0.05) * 100.0 + (next() % 100) * 0.001);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    field.insert(field.end(), bytes, bytes + sizeof value);
  }
  payloads.emplace_back("field32", field);
  Bytes text;
  const std::string words = "the quick brown fox jumps over the lazy dog; 0123456789 ";
  while (text.size() < 3000)
    text.insert(text.end(), words.begin(), words.end() - static_cast<std::ptrdiff_t>(next() % 9));
  payloads.emplace_back("text", text);
  payloads.emplace_back("zeros", Bytes(5000, 0));
  Bytes noise;
  for (int i = 0; i < 1500; ++i) noise.push_back(static_cast<std::uint8_t>(next()));
  payloads.emplace_back("random", noise);
  payloads.emplace_back("one", Bytes{42});
  payloads.emplace_back("empty", Bytes{});
  Bytes long300(kLargestPayload / 2);  // matches across the whole 32 KiB window
  for (std::size_t i = 0; i < long300.size(); ++i)
    long300[i] = static_cast<std::uint8_t>(i % 300 == 0 ? next() : i % 251);
  payloads.emplace_back("window", long300);
  return payloads;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_inflate_seeds <directory>\n";
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  std::vector<std::pair<std::string, Bytes>> seeds;

  for (const vexload::seeds::SeedFile& file : vexload::seeds::MakeSeedFiles()) {
    std::vector<std::size_t> sizes;
    const std::vector<Bytes> streams = StreamsIn(file.contents, sizes);
    for (std::size_t i = 0; i < streams.size(); ++i) {
      seeds.emplace_back(file.name + "-" + std::to_string(i), StreamSeed(streams[i], sizes[i]));
    }
  }
  const std::pair<const char*, int> strategies[] = {{"default", Z_DEFAULT_STRATEGY},
                                                    {"filtered", Z_FILTERED},
                                                    {"huffman", Z_HUFFMAN_ONLY},
                                                    {"rle", Z_RLE},
                                                    {"fixed", Z_FIXED}};
  for (const auto& [name, payload] : Payloads()) {
    for (const int level : {0, 1, 6, 9}) {
      for (const auto& [strategyName, strategy] : strategies) {
        if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;
        const Bytes stream = Deflate(payload, level, strategy);
        if (stream.empty()) continue;
        const std::string seedName = name + "-" + std::to_string(level) + "-" + strategyName;
        seeds.emplace_back(seedName, StreamSeed(stream, payload.size()));
        seeds.emplace_back(seedName + "-zlib-sealed", StreamSeed(stream, payload.size(), kSealedByZlib));
        seeds.emplace_back(seedName + "-isal-sealed", StreamSeed(stream, payload.size(), kSealedByIsal));
      }
      seeds.emplace_back(name + "-" + std::to_string(level) + "-payload", PayloadSeed(payload, level));
    }
  }

  for (const auto& [name, contents] : seeds) {
    std::ofstream out(directory / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    if (!out) {
      std::cerr << "cannot write " << (directory / name).string() << "\n";
      return 1;
    }
  }
  std::cout << seeds.size() << " seeds\n";
  return 0;
}
