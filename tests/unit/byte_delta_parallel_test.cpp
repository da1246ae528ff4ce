// The byte-delta code on several threads against one thread: every kind of
// code (image data coded well, nibble runs only, literal runs only, random
// and damaged bytes, codes whose decodes from a wrong mode never fall into
// step), cut short or longer than the samples asked for, chunked finely and
// coarsely, in memory and read in pieces, with checkpoints.
#include "readers/byte_delta_parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/byte_delta_encoder.h"
#include "tests/support/byte_delta_parallel_check.h"

namespace vexload {
namespace {

using testing::ByteDeltaCode;
using testing::ByteDeltaStep;
using testing::Bytes;
using Samples = std::vector<std::uint16_t>;

Samples Image(std::size_t count, unsigned noise, unsigned top, std::uint64_t seed) {
  Samples samples(count);
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::uint16_t>(std::min<std::uint64_t>(top, 200 + (i % 700) * 3 + random() % (noise + 1)));
  }
  return samples;
}

struct CodeCase {
  std::string name;
  Bytes code;
  std::uint64_t samples;  // in the code
};

std::vector<CodeCase> Codes() {
  std::vector<CodeCase> codes;
  const auto well = [&codes](std::string name, const Samples& samples) {
    codes.push_back({std::move(name), testing::EncodeByteDeltaWell(samples), samples.size()});
  };
  well("sensor image", Image(120000, 40, 4095, 1));
  well("smooth image: nibble runs", Image(120000, 2, 4095, 2));
  well("16-bit noise: literal runs", Image(60000, 60000, 65535, 3));
  const Samples mixed = Image(60000, 300, 4095, 4);
  std::vector<ByteDeltaStep> steps;
  for (std::size_t at = 0; at + 1000 <= mixed.size(); at += 1000) {
    steps.push_back({ByteDeltaCode::kLiteralRun, 200});
    steps.push_back({ByteDeltaCode::kLiteral, 300});
    steps.push_back({ByteDeltaCode::kLiteralRun, 256});
    steps.push_back({ByteDeltaCode::kLiteral, 244});
  }
  codes.push_back({"literals of both kinds", testing::EncodeByteDeltaCode(mixed, steps), mixed.size()});
  // Never in step from a wrong mode: 80 80 80 ... read as opcodes takes
  // three bytes at a time from each of three places; 7F 7F ... jumps 256
  // bytes from each of 256 places; 81 then 11 11 ... is one nibble run.
  codes.push_back({"80 80 80 ...", Bytes(90000, 0x80), 30000});
  codes.push_back({"7F 7F 7F ...", Bytes(256 * 400, 0x7F), 127 * 400});
  Bytes nibbles(80000, 0x11);
  nibbles[0] = 0x81;
  codes.push_back({"one nibble run", nibbles, 2 * 80000 - 1});
  Bytes random(100000);
  std::mt19937_64 bytes(5);
  for (std::uint8_t& byte : random) byte = static_cast<std::uint8_t>(bytes());
  codes.push_back({"random bytes", random, 250000});
  Bytes damaged = codes[0].code;
  for (std::size_t at = 1000; at < damaged.size(); at += 17777) damaged[at] ^= 0x5A;
  codes.push_back({"sensor image, damaged", damaged, codes[0].samples});
  return codes;
}

TEST(ByteDeltaParallelTest, SameAsOneThreadOnEveryCode) {
  for (const CodeCase& entry : Codes()) {
    for (const std::uint64_t samples : {entry.samples, entry.samples / 3, entry.samples + 1000}) {
      for (const unsigned threads : {1u, 8u}) {
        for (const std::uint64_t chunkBytes : {std::uint64_t{1000}, std::uint64_t{9000}, std::uint64_t{0}}) {
          testing::ByteDeltaParallelCase run;
          run.threads = threads;
          run.chunkBytes = chunkBytes;
          EXPECT_EQ(testing::CompareByteDeltaThreads(entry.code, samples, run), "")
              << entry.name << ", " << samples << " samples, " << threads << " threads, chunks of " << chunkBytes;
        }
      }
    }
  }
}

TEST(ByteDeltaParallelTest, SameAsOneThreadReadInPiecesAndWithCheckpoints) {
  for (const CodeCase& entry : Codes()) {
    for (const std::uint64_t interval :
         {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{4096}, std::uint64_t{33333}}) {
      testing::ByteDeltaParallelCase run;
      run.threads = 6;
      run.chunkBytes = 20001;
      run.checkpointSamples = interval;
      run.readInPieces = true;
      EXPECT_EQ(testing::CompareByteDeltaThreads(entry.code, entry.samples, run), "")
          << entry.name << ", checkpoints every " << interval;
      run.readInPieces = false;
      EXPECT_EQ(testing::CompareByteDeltaThreads(entry.code, entry.samples - 7, run), "")
          << entry.name << ", checkpoints every " << interval << ", in memory";
    }
  }
}

// Where the decodes fall into step, the chunks are the threads'; where they
// never do, each chunk is counted in order and the result stays the same.
TEST(ByteDeltaParallelTest, ChunksMeetWhereTheCodeAllowsIt) {
  const std::vector<CodeCase> codes = Codes();
  const auto chunksOf = [](const CodeCase& entry) {
    std::vector<std::uint16_t> samples(entry.samples);
    RangeInput code;
    code.bytes = entry.code.data();
    code.size = entry.code.size();
    ByteDeltaParallelOptions options;
    options.threads = 4;
    options.chunkBytes = 8192;
    return DecodeByteDeltaInParallel(code, samples.data(), samples.size(), options);
  };
  for (const CodeCase& entry : codes) {
    const ByteDeltaParallelResult result = chunksOf(entry);
    ASSERT_FALSE(result.stopped);
    const bool inStep = entry.name.find("...") == std::string::npos && entry.name.find("random") == std::string::npos;
    if (inStep) {
      // All chunks but the first, up to the one where the code ends.
      EXPECT_GE(result.chunksMet + 2, entry.code.size() / 8192) << entry.name;
      EXPECT_EQ(result.bytesCountedInOrder, 0u) << entry.name;
    }
  }
  const ByteDeltaParallelResult jumps = chunksOf(codes[5]);  // 7F 7F ...
  EXPECT_LT(jumps.chunksMet, jumps.chunks / 4);
  EXPECT_GT(jumps.bytesCountedInOrder, codes[5].code.size() / 2);
}

TEST(ByteDeltaParallelTest, AStopEndsIt) {
  const CodeCase entry = Codes()[0];
  std::vector<std::uint16_t> samples(entry.samples);
  RangeInput code;
  code.bytes = entry.code.data();
  code.size = entry.code.size();
  ByteDeltaParallelOptions options;
  options.threads = 3;
  options.chunkBytes = 4096;
  int asked = 0;
  options.stop.context = &asked;
  options.stop.requested = [](void* context) { return ++*static_cast<int*>(context) > 2; };
  EXPECT_TRUE(DecodeByteDeltaInParallel(code, samples.data(), samples.size(), options).stopped);
}

}  // namespace
}  // namespace vexload
