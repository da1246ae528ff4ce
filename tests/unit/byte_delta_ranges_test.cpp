// A byte-delta code read from its checkpoints: with a checkpoint after every
// sample, every few samples or none, every range of samples decodes as the
// code from its start does, also when a checkpoint falls inside a literal
// run or between the two differences of a nibble byte.
#include "readers/byte_delta_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "core/byte_source.h"
#include "core/input_stream.h"
#include "tests/support/byte_delta_encoder.h"
#include "tests/support/load_helpers.h"
#include "tests/support/temp_file.h"

namespace vexload {
namespace {

using testing::ByteDeltaCode;
using testing::Bytes;

constexpr std::uint64_t kBlockStart = 16;

struct CodedSamples {
  std::vector<std::uint16_t> samples;
  Bytes file;  // 16 bytes before the block, then a, b, a lead-in and the code, then 5 other bytes
  std::uint64_t codeEnd = 0;
};

CodedSamples CodeOfEveryMode() {
  CodedSamples coded;
  std::uint16_t value = 5000;
  for (std::size_t i = 0; i < 160; ++i) {
    int step = static_cast<int>(i % 7) - 3;                 // nibble-sized
    if (i >= 20 && i < 40) step = (i % 2 == 0 ? 90 : -70);  // one-byte differences
    if (i >= 60 && i < 70) step = 20000;                    // literals
    value = static_cast<std::uint16_t>(value + step);
    coded.samples.push_back(value);
  }
  const std::vector<testing::ByteDeltaStep> steps = {
      {ByteDeltaCode::kLiteral, 1},    {ByteDeltaCode::kNibbleRun, 19},  {ByteDeltaCode::kDifference, 21},
      {ByteDeltaCode::kNibbleRun, 19}, {ByteDeltaCode::kLiteralRun, 11}, {ByteDeltaCode::kLiteral, 3},
      {ByteDeltaCode::kNibbleRun, 27},
  };
  const Bytes block = testing::ByteDeltaDataBlock(testing::EncodeByteDeltaCode(coded.samples, steps), {2, 3, 0x80});
  coded.file = Bytes(kBlockStart, 0x11);
  testing::Append(coded.file, block);
  coded.codeEnd = coded.file.size();
  testing::Append(coded.file, Bytes{1, 2, 3, 4, 5});
  return coded;
}

struct OpenFileForReads {
  InputStream stream;
  PositionedFile file;
  explicit OpenFileForReads(const testing::TempFile& temp) {
    EXPECT_TRUE(OpenInputStream(stream, temp.Path().c_str()).Succeeded());
    file = PositionedFileOf(stream.descriptor);
  }
  ByteSource Source() const { return PositionedSource(file, stream.size); }

  // The block at kBlockStart of count samples, after its pass.
  ByteDeltaBlock Pass(std::uint64_t count, std::uint64_t interval, const StopCheck& stop, Outcome& outcome) const {
    ByteDeltaBlock block;
    outcome = LearnByteDeltaBlock(Source(), kBlockStart, count, stop, block);
    if (outcome.Succeeded()) outcome = PassByteDeltaBlock(Source(), interval, stop, block);
    return block;
  }
  ByteDeltaBlock Pass(std::uint64_t count, std::uint64_t interval) const {
    Outcome outcome;
    const ByteDeltaBlock block = Pass(count, interval, StopCheck{}, outcome);
    EXPECT_EQ(outcome, ErrorCode::kSuccess);
    return block;
  }
  Outcome Read(const ByteDeltaBlock& block, std::uint64_t first, const DataView& view, StopCheck stop = {}) const {
    return ReadByteDeltaSamples(Source(), block, first, view, stop);
  }
};

TEST(ByteDeltaRanges, EveryRangeFromEveryCheckpointSpacingDecodesAsFromTheStart) {
  const CodedSamples coded = CodeOfEveryMode();
  const testing::TempFile temp(coded.file);
  const OpenFileForReads opened(temp);
  const std::uint64_t count = coded.samples.size();
  std::set<ByteDeltaMode> modesAtCheckpoints;
  for (const std::uint64_t interval :
       {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{7}, std::uint64_t{1} << 20}) {
    SCOPED_TRACE(interval);
    const ByteDeltaBlock scan = opened.Pass(count, interval);
    ASSERT_EQ(scan.code, ErrorCode::kSuccess);
    EXPECT_EQ(scan.decodedSamples, count);
    EXPECT_EQ(scan.end, coded.codeEnd);
    ASSERT_EQ(scan.checkpoints.size(), (count + interval - 1) / interval);
    for (const ByteDeltaCheckpoint& checkpoint : scan.checkpoints) modesAtCheckpoints.insert(checkpoint.state.mode);

    for (std::uint64_t first = 0; first < count; ++first) {
      for (const std::uint64_t length : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{5}, count - first}) {
        if (length > count - first) continue;
        const std::vector<std::uint16_t> expected(coded.samples.begin() + static_cast<std::ptrdiff_t>(first),
                                                  coded.samples.begin() + static_cast<std::ptrdiff_t>(first + length));
        std::vector<std::uint16_t> words(length, 0xA5A5);
        ASSERT_EQ(opened.Read(scan, first, DataView{words.data(), length, 1, ElementKind::kUint16}),
                  ErrorCode::kSuccess);
        ASSERT_EQ(words, expected) << first << " + " << length;
        std::vector<double> doubles(length, -1);
        ASSERT_EQ(opened.Read(scan, first, DataView{doubles.data(), 1, length, ElementKind::kDouble}),
                  ErrorCode::kSuccess);
        ASSERT_EQ(doubles, std::vector<double>(expected.begin(), expected.end())) << first << " + " << length;
      }
    }
  }
  // The checkpoints fell inside literal runs and nibble bytes, not only between codes.
  EXPECT_TRUE(modesAtCheckpoints.count(ByteDeltaMode::kLiteral));
  EXPECT_TRUE(modesAtCheckpoints.count(ByteDeltaMode::kLowNibble));
}

TEST(ByteDeltaRanges, CodeCutShortDecodesAsFarAsItGoesAndRefusesTheRest) {
  const CodedSamples coded = CodeOfEveryMode();
  const std::uint64_t count = coded.samples.size();
  for (std::uint64_t length = kBlockStart; length < coded.codeEnd; ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(coded.file.begin(), coded.file.begin() + static_cast<std::ptrdiff_t>(length));
    const testing::TempFile temp(cut);
    const OpenFileForReads opened(temp);
    const ByteDeltaBlock scan = opened.Pass(count, 4);
    ASSERT_EQ(scan.code, ErrorCode::kInvalidData);
    EXPECT_EQ(scan.end, cut.size());
    ASSERT_LT(scan.decodedSamples, count);
    const std::uint64_t decoded = scan.decodedSamples;
    if (decoded > 0) {
      std::vector<std::uint16_t> words(decoded);
      ASSERT_EQ(opened.Read(scan, 0, DataView{words.data(), decoded, 1, ElementKind::kUint16}), ErrorCode::kSuccess);
      EXPECT_EQ(words, std::vector<std::uint16_t>(coded.samples.begin(),
                                                  coded.samples.begin() + static_cast<std::ptrdiff_t>(decoded)));
    }
    std::uint16_t beyond[2] = {};
    EXPECT_EQ(opened.Read(scan, decoded, DataView{beyond, 1, 1, ElementKind::kUint16}), ErrorCode::kInvalidData);
  }
}

TEST(ByteDeltaRanges, StopEndsThePass) {
  const CodedSamples coded = CodeOfEveryMode();
  const testing::TempFile temp(coded.file);
  const OpenFileForReads opened(temp);
  const StopCheck stop{[](void*) { return true; }, nullptr};
  Outcome outcome;
  opened.Pass(coded.samples.size(), 4, stop, outcome);
  EXPECT_EQ(outcome, ErrorCode::kStopped);
  const ByteDeltaBlock whole = opened.Pass(coded.samples.size(), 4);
  std::uint16_t samples[8] = {};
  EXPECT_EQ(opened.Read(whole, 40, DataView{samples, 8, 1, ElementKind::kUint16}, stop), ErrorCode::kStopped);
}

}  // namespace
}  // namespace vexload
