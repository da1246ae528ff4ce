// Byte-delta data blocks for tests: 16-bit samples in file order (column after
// column of an M x N array) coded either with the codes a test states or with
// codes chosen to be short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

namespace vexload::testing {

enum class ByteDeltaCode {
  kLiteral,     // 80 w for each sample
  kLiteralRun,  // one run 7F n w w ..., of 1 to 256 samples (256 written as n = 0)
  kDifference,  // one byte for each sample: its 8-bit difference, -126 to 126
  // One run 81 d d ...: two 4-bit differences a byte, high bits first, ended
  // by a byte whose low four bits are 8 and whose high bits give the run's
  // last difference. High differences are -8 to 7, low ones -7 to 7. A run
  // ends on a high difference, so it codes an odd number of samples, unless it
  // reaches the last sample: then it may end on a low one and stay open.
  kNibbleRun,
};

// Codes the next `samples` samples; a literal or difference step codes each
// of them alike, a run step codes all of them as one run.
struct ByteDeltaStep {
  ByteDeltaCode code;
  std::size_t samples;
};

// The a x b bytes between a, b and the code, all of value fill.
struct ByteDeltaLeadIn {
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  std::uint8_t fill = 0x80;
};

// The code of the samples, step by step; the samples that the steps leave
// over are coded as EncodeByteDeltaWell codes them. Throws std::invalid_argument
// when a step does not fit its samples (a difference out of its range, a run
// of a count it cannot hold, steps for more samples than given).
Bytes EncodeByteDeltaCode(const std::vector<std::uint16_t>& samples, const std::vector<ByteDeltaStep>& steps);

// A short code: nibble runs where the differences are small, one-byte
// differences where they fit, literal runs for the rest.
Bytes EncodeByteDeltaWell(const std::vector<std::uint16_t>& samples);

// The steps EncodeByteDeltaWell takes.
std::vector<ByteDeltaStep> ChooseByteDeltaSteps(const std::vector<std::uint16_t>& samples);

// The data block: a, b, the lead-in and the code.
Bytes ByteDeltaDataBlock(const Bytes& code, const ByteDeltaLeadIn& leadIn = {});

// Steps that split a literal across code offset blockEnd (blockEnd >= 3):
// one-byte differences up to the opener of a literal whose low byte is the
// last byte before blockEnd and whose high byte is the byte at blockEnd.
// SplitLiteralSampleIndex is the sample that the literal codes; the samples
// before it must differ by -126 to 126.
std::vector<ByteDeltaStep> SplitLiteralSteps(std::size_t blockEnd, ByteDeltaCode literal = ByteDeltaCode::kLiteral);
std::size_t SplitLiteralSampleIndex(std::size_t blockEnd, ByteDeltaCode literal = ByteDeltaCode::kLiteral);

}  // namespace vexload::testing
