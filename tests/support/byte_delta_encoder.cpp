#include "tests/support/byte_delta_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vexload::testing {

namespace {

constexpr std::uint8_t kOpcodeLiteralRun = 0x7F;
constexpr std::uint8_t kOpcodeLiteral = 0x80;
constexpr std::uint8_t kOpcodeNibbles = 0x81;
constexpr std::uint8_t kEndOfNibbles = 0x8;
constexpr std::size_t kLongestLiteralRun = 256;
// Below this many samples a nibble run is no shorter than one byte each.
constexpr std::size_t kShortestWorthwhileNibbleRun = 5;

int DifferenceOf(const std::vector<std::uint16_t>& samples, std::size_t index) {
  const std::uint16_t previous = index == 0 ? 0 : samples[index - 1];
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(samples[index] - previous));
}

bool FitsByte(int difference) { return difference >= -126 && difference <= 126; }
bool FitsHighNibble(int difference) { return difference >= -8 && difference <= 7; }
bool FitsLowNibble(int difference) { return difference >= -7 && difference <= 7; }

void AppendWord(Bytes& code, std::uint16_t word) {
  code.push_back(static_cast<std::uint8_t>(word));
  code.push_back(static_cast<std::uint8_t>(word >> 8));
}

[[noreturn]] void Refuse(const std::string& what, std::size_t index) {
  throw std::invalid_argument("byte-delta step cannot code sample " + std::to_string(index) + ": " + what);
}

void AppendStep(Bytes& code, const std::vector<std::uint16_t>& samples, std::size_t first, const ByteDeltaStep& step) {
  const std::size_t end = first + step.samples;
  switch (step.code) {
    case ByteDeltaCode::kLiteral:
      for (std::size_t i = first; i < end; ++i) {
        code.push_back(kOpcodeLiteral);
        AppendWord(code, samples[i]);
      }
      break;
    case ByteDeltaCode::kLiteralRun:
      if (step.samples == 0 || step.samples > kLongestLiteralRun) Refuse("literal run of 1 to 256", first);
      code.push_back(kOpcodeLiteralRun);
      code.push_back(static_cast<std::uint8_t>(step.samples));  // 256 becomes 0
      for (std::size_t i = first; i < end; ++i) AppendWord(code, samples[i]);
      break;
    case ByteDeltaCode::kDifference:
      for (std::size_t i = first; i < end; ++i) {
        const int difference = DifferenceOf(samples, i);
        if (!FitsByte(difference)) Refuse("difference out of -126 to 126", i);
        code.push_back(static_cast<std::uint8_t>(difference));
      }
      break;
    case ByteDeltaCode::kNibbleRun: {
      if (step.samples == 0) Refuse("empty nibble run", first);
      if (step.samples % 2 == 0 && end != samples.size()) Refuse("nibble run of even count before the end", first);
      code.push_back(kOpcodeNibbles);
      for (std::size_t i = first; i < end; i += 2) {
        const int high = DifferenceOf(samples, i);
        if (!FitsHighNibble(high)) Refuse("high nibble out of -8 to 7", i);
        unsigned low = kEndOfNibbles;
        if (i + 1 < end) {
          const int difference = DifferenceOf(samples, i + 1);
          if (!FitsLowNibble(difference)) Refuse("low nibble out of -7 to 7", i + 1);
          low = static_cast<unsigned>(difference) & 0xFu;
        }
        code.push_back(static_cast<std::uint8_t>((static_cast<unsigned>(high) & 0xFu) << 4 | low));
      }
      break;
    }
  }
}

// The longest nibble run from first that can end where it must.
std::size_t NibbleRunLength(const std::vector<std::uint16_t>& samples, std::size_t first) {
  std::size_t length = 0;
  while (first + length < samples.size()) {
    const int difference = DifferenceOf(samples, first + length);
    if (!(length % 2 == 0 ? FitsHighNibble(difference) : FitsLowNibble(difference))) break;
    ++length;
  }
  if (length % 2 == 0 && length != 0 && first + length != samples.size()) --length;
  return length;
}

}  // namespace

std::vector<ByteDeltaStep> ChooseByteDeltaSteps(const std::vector<std::uint16_t>& samples) {
  std::vector<ByteDeltaStep> steps;
  std::size_t index = 0;
  while (index < samples.size()) {
    const std::size_t nibbles = NibbleRunLength(samples, index);
    if (nibbles >= kShortestWorthwhileNibbleRun) {
      steps.push_back({ByteDeltaCode::kNibbleRun, nibbles});
      index += nibbles;
      continue;
    }
    if (FitsByte(DifferenceOf(samples, index))) {
      steps.push_back({ByteDeltaCode::kDifference, 1});
      ++index;
      continue;
    }
    std::size_t literals = 1;
    while (literals < kLongestLiteralRun && index + literals < samples.size() &&
           !FitsByte(DifferenceOf(samples, index + literals))) {
      ++literals;
    }
    steps.push_back({literals == 1 ? ByteDeltaCode::kLiteral : ByteDeltaCode::kLiteralRun, literals});
    index += literals;
  }
  return steps;
}

Bytes EncodeByteDeltaCode(const std::vector<std::uint16_t>& samples, const std::vector<ByteDeltaStep>& steps) {
  Bytes code;
  std::size_t index = 0;
  for (const ByteDeltaStep& step : steps) {
    if (step.samples > samples.size() - index) Refuse("steps for more samples than given", index);
    AppendStep(code, samples, index, step);
    index += step.samples;
  }
  if (index < samples.size()) {
    // The rest is chosen as a code of its own whose differences start from
    // the last coded sample rather than from 0.
    const std::uint16_t previous = index == 0 ? 0 : samples[index - 1];
    std::vector<std::uint16_t> rest(samples.size() - index);
    for (std::size_t i = 0; i < rest.size(); ++i) rest[i] = static_cast<std::uint16_t>(samples[index + i] - previous);
    for (const ByteDeltaStep& step : ChooseByteDeltaSteps(rest)) {
      AppendStep(code, samples, index, step);
      index += step.samples;
    }
  }
  return code;
}

Bytes EncodeByteDeltaWell(const std::vector<std::uint16_t>& samples) { return EncodeByteDeltaCode(samples, {}); }

Bytes ByteDeltaDataBlock(const Bytes& code, const ByteDeltaLeadIn& leadIn) {
  Bytes block(2 + std::size_t{leadIn.a} * leadIn.b, leadIn.fill);
  block[0] = leadIn.a;
  block[1] = leadIn.b;
  Append(block, code);
  return block;
}

std::size_t SplitLiteralSampleIndex(std::size_t blockEnd, ByteDeltaCode literal) {
  const std::size_t openerBytes = literal == ByteDeltaCode::kLiteralRun ? 2 : 1;
  if (blockEnd < openerBytes + 1) throw std::invalid_argument("block too short to split a literal");
  return blockEnd - 1 - openerBytes;
}

std::vector<ByteDeltaStep> SplitLiteralSteps(std::size_t blockEnd, ByteDeltaCode literal) {
  if (literal != ByteDeltaCode::kLiteral && literal != ByteDeltaCode::kLiteralRun) {
    throw std::invalid_argument("only a literal can be split");
  }
  const std::size_t differences = SplitLiteralSampleIndex(blockEnd, literal);
  std::vector<ByteDeltaStep> steps;
  if (differences != 0) steps.push_back({ByteDeltaCode::kDifference, differences});
  steps.push_back({literal, 1});
  return steps;
}

}  // namespace vexload::testing
