// The byte-delta code of 16-bit samples, decoded from a byte buffer.
//
// Each sample is a signed 8-bit difference from the sample before it, a
// signed 4-bit difference (two to a byte in nibble mode) or a 16-bit literal.
// The code never restarts, so the decoder's state carries over from one
// buffer to the next, also in the middle of a sample: an opcode may end one
// buffer and its sample follow in the next. At most one byte is left unused at
// a buffer's end, an opcode 7F without its count or the low byte of a literal
// without its high byte; the caller keeps it in front of the next bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexload {

enum class ByteDeltaMode : std::uint8_t {
  kOpcode,      // the next byte is an opcode
  kHighNibble,  // the next byte gives two 4-bit differences, high bits first
  kLowNibble,   // the low four bits of currentByte come next
  kLiteral,     // literal words of a run are due
};

struct ByteDeltaDecoderState {
  std::uint16_t previous = 0;
  ByteDeltaMode mode = ByteDeltaMode::kOpcode;
  std::uint8_t currentByte = 0;
  std::uint16_t literalsDue = 0;  // in literal mode: words still due, 1 to 256
};

struct ByteDeltaDecodeProgress {
  std::size_t bytesUsed = 0;
  std::size_t samplesProduced = 0;
  // A literal word was among the samples: the previous sample at the end no
  // longer depends on the one at the start.
  bool literal = false;
};

// Bytes the reader takes from the file at a time, at most, in one buffer on
// the heap: fewer reads than 16 KiB, as fast as 256 KiB within the
// measurements' noise (bench/RESULTS.md), and with the rest of the load
// within 64 KiB of heap beyond the array.
inline constexpr std::size_t kByteDeltaReadAheadBytes = 60 * 1024;

// Decodes samples from bytes[0, byteCount) into samples[0, sampleCount) until
// every sample is produced or the next one needs a byte past the buffer. The
// two slots after the last sample produced, within sampleCount, may be
// overwritten: they are filled by the samples that follow.
ByteDeltaDecodeProgress DecodeByteDeltaSamples(ByteDeltaDecoderState& state, const std::uint8_t* bytes,
                                               std::size_t byteCount, std::uint16_t* samples, std::size_t sampleCount);

// The same decoder with its wide path switched off: the byte table and the
// runs of plain differences alone. The reference that the wide path is
// tested, fuzzed and measured against; the same samples, bytes used and
// state for every call.
ByteDeltaDecodeProgress DecodeByteDeltaSamplesByTable(ByteDeltaDecoderState& state, const std::uint8_t* bytes,
                                                      std::size_t byteCount, std::uint16_t* samples,
                                                      std::size_t sampleCount);

// Whether DecodeByteDeltaSamples has a wide path on this machine: built in
// (x86-64 with GCC or Clang but MinGW's GCC, little-endian AArch64), and for
// x86-64 a CPU with AVX2. Without one it is the byte table itself.
bool ByteDeltaHasWidePath();

}  // namespace vexload
