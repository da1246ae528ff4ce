// Deflate streams written block by block, for tests and fuzzing of the
// inflater: stored, fixed and dynamic blocks of chosen symbols, with chosen
// code lengths (valid ones, or incomplete and oversubscribed ones), stray
// bits where a code is missing, and a zlib wrapper with a chosen header and
// check. Where the caller asks for nothing odd the stream is valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/bytes.h"

namespace vexload::testing {

// Bits appended least significant first, as deflate packs them.
struct DeflateBits {
  Bytes bytes;
  unsigned bitsInLast = 0;  // 0 to 7 bits used in the last byte (0: it is full or there is none)

  std::uint64_t BitCount() const { return bytes.size() * 8 - (bitsInLast == 0 ? 0 : 8 - bitsInLast); }
};

void PutBits(DeflateBits& bits, std::uint32_t value, unsigned count);
// A Huffman code of `length` bits, most significant bit first.
void PutCode(DeflateBits& bits, std::uint32_t code, unsigned length);
void PadToByte(DeflateBits& bits);

// The canonical codes of code lengths (0: no code).
std::vector<std::uint32_t> CanonicalCodes(const std::vector<std::uint8_t>& lengths);
// Code lengths of at most maxBits for symbol counts (0: no code), complete
// when two or more symbols have a count; a single symbol gets length 1.
std::vector<std::uint8_t> CodeLengthsFor(const std::vector<std::uint64_t>& counts, unsigned maxBits);

struct DeflateSymbol {
  enum Kind : std::uint8_t { kLiteral, kMatch, kEndOfBlock, kRawBits } kind = kLiteral;
  std::uint32_t value = 0;     // literal, match length (3 to 258), or the raw bits
  std::uint32_t distance = 0;  // match distance (1 to 32768); raw bits: their count
  // A match's length and distance codes: base code and extra bits written
  // as chosen (for lengths beyond their code's range, such as 284 + 31).
  std::optional<std::uint32_t> lengthCode;
  std::optional<std::uint32_t> lengthExtra;

  static DeflateSymbol Literal(std::uint8_t byte) { return {kLiteral, byte, 0, {}, {}}; }
  static DeflateSymbol Match(std::uint32_t length, std::uint32_t distance) {
    return {kMatch, length, distance, {}, {}};
  }
  static DeflateSymbol End() { return {kEndOfBlock, 0, 0, {}, {}}; }
  static DeflateSymbol Raw(std::uint32_t bits, std::uint32_t count) { return {kRawBits, bits, count, {}, {}}; }
};

// The symbols of bytes found by a simple greedy match search (matches of 3
// to 258 within maxDistance), ending with the end of block.
std::vector<DeflateSymbol> SymbolsOf(const Bytes& data, std::uint32_t maxDistance = 32768);

// Length code (257 to 285) and its extra bits for a length, distance code
// (0 to 29) and its extra bits for a distance.
void LengthCodeOf(std::uint32_t length, std::uint32_t& code, std::uint32_t& extraBits, std::uint32_t& extraCount);
void DistanceCodeOf(std::uint32_t distance, std::uint32_t& code, std::uint32_t& extraBits, std::uint32_t& extraCount);

void PutStoredBlock(DeflateBits& bits, bool last, const Bytes& data, std::optional<std::uint16_t> complement = {});
void PutFixedBlock(DeflateBits& bits, bool last, const std::vector<DeflateSymbol>& symbols);

// A dynamic block's header: the code lengths (their counts are HLIT + 257
// and HDIST + 1) and how they are written. Empty code lengths are chosen
// from the symbols.
struct DynamicHeader {
  std::vector<std::uint8_t> litlenLengths;
  std::vector<std::uint8_t> distanceLengths;
  // The code-length code's 19 lengths in symbol order; empty: chosen. HCLEN
  // covers the last nonzero one in the header's order, at least 4.
  std::vector<std::uint8_t> codeLengthLengths;
  bool runs = true;  // repeats (16, 17, 18) where they fit
  // Written as given after the counts, instead of the code lengths, when set
  // (for repeats that run over, or a repeat first).
  std::optional<std::vector<DeflateSymbol>> rawLengthSymbols;
};

void PutDynamicBlock(DeflateBits& bits, bool last, DynamicHeader header, const std::vector<DeflateSymbol>& symbols);

// The code lengths PutDynamicBlock chooses for the symbols: short codes for
// the frequent ones, complete codes of every symbol used.
void ChooseCodeLengths(DynamicHeader& header, const std::vector<DeflateSymbol>& symbols);

// The zlib wrapper: 78 9C (or the header given), the deflate data, the
// Adler-32 of `inflated` (or the check given).
Bytes ZlibWrap(const DeflateBits& deflate, const Bytes& inflated, std::optional<std::uint16_t> header = {},
               std::optional<std::uint32_t> check = {});

// What the symbols inflate to, after the output before (for matches that
// reach back into it); the symbols must be valid.
void AppendInflated(Bytes& output, const std::vector<DeflateSymbol>& symbols);

}  // namespace vexload::testing
