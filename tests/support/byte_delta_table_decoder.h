// The byte-table decoder of the byte-delta code, as the library decoded it
// before its wide decoder; kept for benchmarks and differential fuzzing, not
// part of the library.
//
// It has the interface and contract of DecodeByteDeltaSamples
// (readers/byte_delta_decoder.h): the same samples, bytes used, samples produced
// and decoder state for every buffer, state and sample count, and at most
// two slots after the last sample produced overwritten. Its currentByte is
// only meaningful in low-nibble mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/byte_delta_decoder.h"

namespace vexload::testing {

ByteDeltaDecodeProgress DecodeByteDeltaSamplesByTable(ByteDeltaDecoderState& state, const std::uint8_t* bytes,
                                              std::size_t byteCount, std::uint16_t* samples, std::size_t sampleCount);

}  // namespace vexload::testing
