// Decoding tables of the deflate format's prefix codes, built from code
// lengths under exactly the rules zlib's inflate applies, so that a code zlib
// refuses is refused here and a code it takes decodes alike, its missing
// codes included.
//
// The rules (RFC 1951 builds every code as a complete prefix code):
//   - lengths that oversubscribe the code space are refused;
//   - lengths that leave code space unused are refused, except a code whose
//     longest length is one bit (a single one-bit code): the unused code is a
//     one-bit code that is damage where it is met; the code-length code has
//     no such exception;
//   - a code of no lengths at all is taken: a literal/length or distance code
//     then has one-bit codes that are damage where met, and the code-length
//     code reads every length as 0 from one bit.
//
// Tables are looked up with the next bits of the stream, least significant
// first. A literal/length table has 2^kLitlenRootBits root entries and
// subtables for the longer codes after them; a distance table likewise with
// kDistanceRootBits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexload::inflate {

inline constexpr unsigned kMaxCodeBits = 15;
inline constexpr unsigned kLitlenRootBits = 11;
inline constexpr unsigned kDistanceRootBits = 8;
// Room for the root and the subtables of any valid code: a subtable of 2^d
// entries holds at least d + 1 codes, so 286 codes fill at most 286 / 5 * 16
// subtable entries beyond an 11-bit root and 30 codes at most 30 / 8 * 128
// beyond an 8-bit one.
inline constexpr std::size_t kLitlenEntries = (std::size_t{1} << kLitlenRootBits) + 1024;
inline constexpr std::size_t kDistanceEntries = (std::size_t{1} << kDistanceRootBits) + 512;

inline constexpr unsigned kLitlenSymbols = 288;   // the fixed code's; a dynamic code has at most 286
inline constexpr unsigned kDistanceSymbols = 32;  // the fixed code's; a dynamic code has at most 30
inline constexpr unsigned kCodeLengthSymbols = 19;

// A literal/length entry. Bits 0-7: the bits the entry consumes. The top
// four bits say what it is:
//   literal: bits 8-15 the literal; with kPair also bits 16-23 a second one,
//            and bits 24-27 the length of the first one's code;
//   length (no flag): bits 8-11 the code's length L, bits 12-15 its extra
//            bits E, bits 16-23 the base length less 3; consumes L + E;
//   kExceptional: end of block (bits 8-15 zero) or a missing or forbidden
//            code (bits 8-15 one), consuming its code's bits; with kSubtable
//            the root entry of longer codes: bits 8-11 the subtable's index
//            bits, bits 16-27 where it starts.
// A subtable entry consumes only the bits after the root's.
inline constexpr std::uint32_t kLiteral = 1u << 31;
inline constexpr std::uint32_t kPair = 1u << 30;
inline constexpr std::uint32_t kExceptional = 1u << 29;
inline constexpr std::uint32_t kSubtable = 1u << 28;

// A distance entry. Bits 0-7 the bits it consumes, 8-11 the code's length,
// 12-15 its extra bits, 16-30 the base distance. With kDistanceExceptional:
// a missing or forbidden code when bits 8-11 are zero, else the root entry of
// a subtable (bits 8-11 its index bits, 16-27 where it starts).
inline constexpr std::uint32_t kDistanceExceptional = 1u << 31;

constexpr unsigned EntryBits(std::uint32_t entry) { return entry & 0xFFu; }

// The code-length code: entry i for the next seven bits i; bits 0-4 the
// symbol (0 to 18), bits 5-7 its code's length.
struct CodeLengthTable {
  std::uint8_t entries[128];
};

struct DecodeTables {
  std::uint32_t litlen[kLitlenEntries];
  std::uint32_t distance[kDistanceEntries];
};

// False for lengths zlib refuses. The litlen table pairs two literals into
// one entry where both codes fit in the root bits.
bool BuildCodeLengthTable(const std::uint8_t (&lengths)[kCodeLengthSymbols], CodeLengthTable& table);
bool BuildLitlenTable(const std::uint8_t* lengths, unsigned count, std::uint32_t* table);
bool BuildDistanceTable(const std::uint8_t* lengths, unsigned count, std::uint32_t* table);

// The fixed codes of BTYPE 01, their forbidden symbols (lengths 286 and 287,
// distances 30 and 31) as damage where met.
const DecodeTables& FixedTables();

}  // namespace vexload::inflate
