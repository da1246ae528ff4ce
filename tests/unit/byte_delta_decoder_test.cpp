// The byte-delta decoder against the byte-table decoder it replaced, call by
// call, on codes whose opcodes, run ends and literals fall on every byte of
// the decoder's 64-byte blocks. fuzz/byte_delta_differential_fuzzer.cpp does the
// same on the inputs a fuzzer finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "readers/byte_delta_decoder.h"
#include "tests/support/byte_delta_encoder.h"

namespace vexload {
namespace {

using testing::ByteDeltaCode;
using testing::ByteDeltaStep;
using testing::Bytes;
using Samples = std::vector<std::uint16_t>;
using Decoder = ByteDeltaDecodeProgress (*)(ByteDeltaDecoderState&, const std::uint8_t*, std::size_t, std::uint16_t*,
                                            std::size_t);

constexpr std::uint16_t kUnwritten = 0xA5C3;

// What a decoder did over a sequence of calls.
struct Transcript {
  std::vector<std::size_t> bytesUsed;
  std::vector<std::size_t> samplesProduced;
  std::vector<ByteDeltaDecoderState> states;
  Samples samples;
  std::size_t slotsWrittenPastTwo = 0;  // slots written more than two after a call's last sample
};

// Calls of at most `room` samples on buffers of `piece` new bytes after the
// ones left unused, until the code is used up.
Transcript DecodeInCalls(Decoder decode, const Bytes& code, std::size_t piece, std::size_t room) {
  Transcript transcript;
  ByteDeltaDecoderState state;
  Bytes buffer;
  std::size_t next = 0;
  for (;;) {
    const std::size_t take = std::min(piece, code.size() - next);
    buffer.insert(buffer.end(), code.begin() + static_cast<std::ptrdiff_t>(next),
                  code.begin() + static_cast<std::ptrdiff_t>(next + take));
    next += take;
    // No byte gives more than two samples: a larger room is the same.
    Samples slots(std::min(room, 2 * buffer.size() + 16), kUnwritten);
    const ByteDeltaDecodeProgress progress = decode(state, buffer.data(), buffer.size(), slots.data(), slots.size());
    for (std::size_t i = progress.samplesProduced + 2; i < slots.size(); ++i) {
      if (slots[i] != kUnwritten) ++transcript.slotsWrittenPastTwo;
    }
    transcript.bytesUsed.push_back(progress.bytesUsed);
    transcript.samplesProduced.push_back(progress.samplesProduced);
    transcript.states.push_back(state);
    transcript.samples.insert(transcript.samples.end(), slots.begin(),
                              slots.begin() + static_cast<std::ptrdiff_t>(progress.samplesProduced));
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(progress.bytesUsed));
    if (next == code.size() && progress.samplesProduced < slots.size()) return transcript;
  }
}

// Samples and the steps that code them: `lead` 8-bit differences, then steps
// of every kind, each kind and length drawn at random, nibble runs up to 200
// samples long so that they cross whole blocks.
struct StatedCode {
  Samples samples;
  std::vector<ByteDeltaStep> steps;
};

StatedCode MixedCode(std::size_t lead, std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  StatedCode stated;
  std::uint16_t value = 0;
  auto between = [&](int low, int high) {
    return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
  };
  auto add = [&](int difference) {
    value = static_cast<std::uint16_t>(value + difference);
    stated.samples.push_back(value);
  };
  for (std::size_t i = 0; i < lead; ++i) add(between(-126, 126));
  if (lead != 0) stated.steps.push_back({ByteDeltaCode::kDifference, lead});
  while (stated.samples.size() < count) {
    const std::size_t left = count - stated.samples.size();
    const auto kind = static_cast<ByteDeltaCode>(random() % 4);
    std::size_t length = 1;
    switch (kind) {
      case ByteDeltaCode::kLiteral: length = std::min<std::size_t>(left, 1 + random() % 2); break;
      case ByteDeltaCode::kLiteralRun: length = std::min<std::size_t>(left, 1 + random() % 40); break;
      case ByteDeltaCode::kDifference: length = std::min<std::size_t>(left, 1 + random() % 90); break;
      case ByteDeltaCode::kNibbleRun:
        length = std::min<std::size_t>(left, 1 + random() % 200);
        if (length % 2 == 0 && length != left) --length;
        break;
    }
    for (std::size_t i = 0; i < length; ++i) {
      switch (kind) {
        case ByteDeltaCode::kLiteral:
        case ByteDeltaCode::kLiteralRun: add(between(0, 65535) - value); break;
        case ByteDeltaCode::kDifference: add(between(-126, 126)); break;
        case ByteDeltaCode::kNibbleRun: add(i % 2 == 0 ? between(-8, 7) : between(-7, 7)); break;
      }
    }
    stated.steps.push_back({kind, length});
  }
  return stated;
}

TEST(ByteDeltaDecoder, AgreesWithTheByteTableDecoderCallByCall) {
  if (!ByteDeltaHasWidePath()) {
    GTEST_SKIP() << "no wide path here (compiled out, as with MinGW's GCC, or a CPU without AVX2): the decoder is "
                    "the byte table itself";
  }
  // Whole code and room at once; buffers that end inside a block; rooms that
  // end inside a block's samples; both at once.
  const struct {
    std::size_t piece;
    std::size_t room;
  } calls[] = {{1u << 20, 1u << 20}, {97, 1u << 20}, {1u << 20, 150}, {300, 129}, {kByteDeltaReadAheadBytes, 5000}};
  for (std::size_t lead = 0; lead < 64; ++lead) {
    const StatedCode stated = MixedCode(lead, 6000, static_cast<std::uint32_t>(lead + 1));
    const Bytes code = testing::EncodeByteDeltaCode(stated.samples, stated.steps);
    for (const auto& [piece, room] : calls) {
      SCOPED_TRACE("lead " + std::to_string(lead) + ", pieces of " + std::to_string(piece) + ", room " +
                   std::to_string(room));
      const Transcript wide = DecodeInCalls(DecodeByteDeltaSamples, code, piece, room);
      const Transcript table = DecodeInCalls(DecodeByteDeltaSamplesByTable, code, piece, room);
      ASSERT_EQ(wide.bytesUsed, table.bytesUsed);
      ASSERT_EQ(wide.samplesProduced, table.samplesProduced);
      for (std::size_t call = 0; call < table.states.size(); ++call) {
        ASSERT_EQ(wide.states[call].previous, table.states[call].previous) << "call " << call;
        ASSERT_EQ(wide.states[call].mode, table.states[call].mode) << "call " << call;
        ASSERT_EQ(wide.states[call].literalsDue, table.states[call].literalsDue) << "call " << call;
        if (table.states[call].mode == ByteDeltaMode::kLowNibble) {
          ASSERT_EQ(wide.states[call].currentByte, table.states[call].currentByte) << "call " << call;
        }
      }
      ASSERT_TRUE(wide.samples == stated.samples);
      EXPECT_EQ(wide.slotsWrittenPastTwo, 0u);
    }
  }
}

}  // namespace
}  // namespace vexload
