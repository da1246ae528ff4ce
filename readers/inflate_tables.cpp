/*
 * Turns the code lengths of a deflate block into tables that are looked up with the next bits of
 * the stream. SortCode first puts the symbols in canonical order and judges whether the lengths
 * form a usable code. Then the code-length builder fills one flat 7-bit table, while the other two
 * builders use FillTable to lay out a root table followed by subtables for longer codes. Literals
 * get one more pass, which merges neighbours into pairs. A false return refuses the lengths and
 * may leave the table partly filled. Calls share no state except the fixed tables.
 */
#include "readers/inflate_tables.h"

#include <algorithm>
#include <cstring>

namespace vexload::inflate {

namespace {

// Indexed by symbol - 257; a length is the base plus the value of its extra bits. Slot 9 (symbol
// 266) has base 13 and one extra bit, so it covers 13 and 14.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Deflate sends a Huffman code from its most significant bit, but a table index takes the first
// stream bit as its lowest. The three-bit code 110 therefore belongs at index 011, which is 3.
unsigned Reverse(unsigned code, unsigned bits) {
  unsigned reversed = 0;
  for (unsigned i = 0; i < bits; ++i) {
    reversed = reversed << 1 | (code & 1u);
    code >>= 1;
  }
  return reversed;
}

// The code lengths sorted into canonical order, and whether zlib takes them.
struct CanonicalCode {
  unsigned counts[kMaxCodeBits + 1] = {};
  std::uint16_t symbols[kLitlenSymbols] = {};  // by length, then symbol
  unsigned used = 0;                           // symbols with a code
  unsigned longest = 0;
  bool complete = false;
};

// An over-subscribed set is kRefused, while kIncomplete leaves some bit patterns without a symbol;
// each builder decides for itself whether it tolerates that.
enum class Verdict { kRefused, kEmpty, kIncomplete, kComplete };

// Each length must be at most kMaxCodeBits and count at most kLitlenSymbols, since both index
// fixed arrays unchecked.
Verdict SortCode(const std::uint8_t* lengths, unsigned count, CanonicalCode& code) {
  for (unsigned symbol = 0; symbol < count; ++symbol) ++code.counts[lengths[symbol]];
  // Length 0 marks an unused symbol, which must take no place in the offsets below.
  code.counts[0] = 0;
  for (unsigned bits = kMaxCodeBits; bits >= 1; --bits) {
    if (code.counts[bits] != 0) {
      code.longest = bits;
      break;
    }
  }
  if (code.longest == 0) return Verdict::kEmpty;
  // Counts the codes still free at each length. Lengths 1, 2, 2 give 1, then 0: complete. Three
  // codes of length 1 give -1: more codes than one bit can tell apart.
  int left = 1;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    left = 2 * left - static_cast<int>(code.counts[bits]);
    if (left < 0) return Verdict::kRefused;
  }
  unsigned offsets[kMaxCodeBits + 2] = {};
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) offsets[bits + 1] = offsets[bits] + code.counts[bits];
  for (unsigned symbol = 0; symbol < count; ++symbol) {
    if (lengths[symbol] != 0) code.symbols[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
  }
  // Placing the symbols advanced the other offsets, but no length reaches this last one, so it
  // still holds the total.
  code.used = offsets[kMaxCodeBits + 1];
  code.complete = left == 0;
  return left == 0 ? Verdict::kComplete : Verdict::kIncomplete;
}

// Fills a table of 2^rootBits root entries and its subtables from a code
// that zlib takes, incomplete ones (a single one-bit code) included: entry
// makes the entry of a symbol whose code has the given bits in its table,
// missing is the entry of a missing one-bit code, and pointer the root entry
// of a subtable. False when the subtables do not fit, which no valid code
// reaches.
template <typename Entry, typename Pointer>
bool FillTable(const CanonicalCode& code, unsigned rootBits, std::uint32_t* table, std::size_t capacity,
               std::uint32_t missing, Entry entry, Pointer pointer) {
  // Every code in canonical order: its value, most significant bit first,
  // and its length.
  std::uint16_t values[kLitlenSymbols];
  std::uint8_t lengths[kLitlenSymbols];
  {
    unsigned value = 0;
    unsigned index = 0;
    for (unsigned bits = 1; bits <= code.longest; ++bits) {
      for (unsigned n = 0; n < code.counts[bits]; ++n, ++index) {
        values[index] = static_cast<std::uint16_t>(value++);
        lengths[index] = static_cast<std::uint8_t>(bits);
      }
      value <<= 1;
    }
  }
  // Doubling: the table for codes up to `bits` bits is the one for shorter
  // codes twice over, with the codes of `bits` bits placed in it.
  const std::size_t rootSize = std::size_t{1} << rootBits;
  // Doubling copies this entry into every slot no code claims. With a single one-bit code, the
  // even slots get its symbol and the odd ones stay missing.
  table[0] = missing;
  std::size_t size = 1;
  unsigned index = 0;
  for (unsigned bits = 1; bits <= rootBits; ++bits) {
    std::memcpy(table + size, table, size * sizeof *table);
    size *= 2;
    for (; index < code.used && lengths[index] == bits; ++index) {
      table[Reverse(values[index], bits)] = entry(code.symbols[index], bits);
    }
  }
  // Longer codes: those that share their first rootBits bits are adjacent in
  // canonical order, and the last of them is the longest.
  std::size_t free = rootSize;
  while (index < code.used) {
    const auto prefixOf = [&](unsigned at) { return static_cast<unsigned>(values[at]) >> (lengths[at] - rootBits); };
    const unsigned prefix = prefixOf(index);
    unsigned last = index;
    while (last + 1 < code.used && prefixOf(last + 1) == prefix) ++last;
    const unsigned subBits = lengths[last] - rootBits;
    const std::size_t subSize = std::size_t{1} << subBits;
    if (free + subSize > capacity) return false;
    const std::size_t start = free;
    free += subSize;
    table[Reverse(prefix, rootBits)] = pointer(subBits, static_cast<unsigned>(start));
    for (; index <= last; ++index) {
      // The pointer entry already accounts for the root bits, so entries in a subtable count only
      // the bits after them.
      const unsigned tailBits = lengths[index] - rootBits;
      const unsigned tail = Reverse(values[index] & ((1u << tailBits) - 1), tailBits);
      const std::uint32_t value = entry(code.symbols[index], tailBits);
      // A code shorter than the subtable's index repeats for every value of the bits that follow
      // it: with subBits 2, a one-bit tail of 0 fills slots 0 and 2.
      for (std::size_t at = tail; at < subSize; at += std::size_t{1} << tailBits) table[start + at] = value;
    }
  }
  return true;
}

std::uint32_t LitlenEntry(unsigned symbol, unsigned bits) {
  if (symbol < 256) return kLiteral | bits | symbol << 8 | bits << 24;
  if (symbol == 256) return kExceptional | bits;
  // These two symbols have codes but no length. Bit 8 sets them, and a missing code, apart from
  // the end of block.
  if (symbol >= 286) return kExceptional | bits | 1u << 8;
  const unsigned slot = symbol - 257;
  const unsigned extra = kLengthExtra[slot];
  // The low field is the whole step, code plus extra bits, and the code's own length follows so
  // that the extra bits can be found. Symbol 266 with an 8-bit code packs 9, 8, 1 and 13 - 3 = 10.
  // Subtracting 3 makes the largest length, 258, fit in a byte.
  return (bits + extra) | bits << 8 | extra << 12 | static_cast<std::uint32_t>(kLengthBase[slot] - 3) << 16;
}

std::uint32_t LitlenPointer(unsigned subBits, unsigned start) {
  return kExceptional | kSubtable | kLitlenRootBits | subBits << 8 | start << 16;
}

std::uint32_t DistanceEntry(unsigned symbol, unsigned bits) {
  if (symbol >= 30) return kDistanceExceptional | bits;
  const unsigned extra = kDistanceExtra[symbol];
  return (bits + extra) | bits << 8 | extra << 12 | static_cast<std::uint32_t>(kDistanceBase[symbol]) << 16;
}

// subBits is at least 1 here, whereas an invalid symbol or missing code leaves that field 0; this
// tells the two kinds of exceptional entry apart.
std::uint32_t DistancePointer(unsigned subBits, unsigned start) {
  return kDistanceExceptional | kDistanceRootBits | subBits << 8 | start << 16;
}

// Two literals in one root entry where both codes fit in the root bits.
void PairLiterals(std::uint32_t* table) {
  constexpr std::size_t kRoot = std::size_t{1} << kLitlenRootBits;
  std::uint32_t single[kRoot];
  // Pairs are looked up in a copy because i >> firstBits may be a slot this loop has already
  // turned into a pair.
  std::memcpy(single, table, sizeof single);
  for (std::size_t i = 0; i < kRoot; ++i) {
    const std::uint32_t first = single[i];
    if ((first & kLiteral) == 0) continue;
    const unsigned firstBits = EntryBits(first);
    if (firstBits >= kLitlenRootBits) continue;
    const std::uint32_t second = single[i >> firstBits];
    if ((second & kLiteral) == 0) continue;
    const unsigned bits = firstBits + EntryBits(second);
    // The shift brought in zeros for bits that are not known yet. The second literal is certain
    // only if its code ends within the root bits.
    if (bits > kLitlenRootBits) continue;
    table[i] = kLiteral | kPair | bits | (first & 0xFF00u) | ((second >> 8) & 0xFFu) << 16 | firstBits << 24;
  }
}

}  // namespace

// Stricter than the other two builders: an incomplete code is refused even when it is a single
// one-bit code.
bool BuildCodeLengthTable(const std::uint8_t (&lengths)[kCodeLengthSymbols], CodeLengthTable& table) {
  CanonicalCode code;
  const Verdict verdict = SortCode(lengths, kCodeLengthSymbols, code);
  if (verdict == Verdict::kEmpty) {
    // zlib reads every length as 0 from one bit.
    std::memset(table.entries, 1u << 5, sizeof table.entries);
    return true;
  }
  if (verdict != Verdict::kComplete) return false;
  unsigned next = 0;
  unsigned index = 0;
  for (unsigned bits = 1; bits <= 7; ++bits) {
    for (unsigned n = 0; n < code.counts[bits]; ++n, ++index, ++next) {
      // The symbol, at most 18, takes the low five bits and the code length, at most 7, the high
      // three.
      const auto value = static_cast<std::uint8_t>(code.symbols[index] | bits << 5);
      for (unsigned at = Reverse(next, bits); at < 128; at += 1u << bits) table.entries[at] = value;
    }
    next <<= 1;
  }
  return true;
}

bool BuildLitlenTable(const std::uint8_t* lengths, unsigned count, std::uint32_t* table) {
  CanonicalCode code;
  const Verdict verdict = SortCode(lengths, count, code);
  const std::uint32_t missing = kExceptional | 1u | 1u << 8;
  if (verdict == Verdict::kEmpty) {
    std::fill(table, table + (std::size_t{1} << kLitlenRootBits), missing);
    return true;
  }
  // The one incomplete code accepted is a lone one-bit code; its unused bit pattern decodes to the
  // missing entry.
  if (verdict == Verdict::kRefused || (verdict == Verdict::kIncomplete && code.longest != 1)) return false;
  if (!FillTable(code, kLitlenRootBits, table, kLitlenEntries, missing, LitlenEntry, LitlenPointer)) return false;
  PairLiterals(table);
  return true;
}

bool BuildDistanceTable(const std::uint8_t* lengths, unsigned count, std::uint32_t* table) {
  CanonicalCode code;
  const Verdict verdict = SortCode(lengths, count, code);
  const std::uint32_t missing = kDistanceExceptional | 1u;
  if (verdict == Verdict::kEmpty) {
    std::fill(table, table + (std::size_t{1} << kDistanceRootBits), missing);
    return true;
  }
  if (verdict == Verdict::kRefused || (verdict == Verdict::kIncomplete && code.longest != 1)) return false;
  return FillTable(code, kDistanceRootBits, table, kDistanceEntries, missing, DistanceEntry, DistancePointer);
}

// Built on the first call, with initialization that concurrent callers wait for, and never freed,
// so the reference stays valid until the process ends.
const DecodeTables& FixedTables() {
  static const DecodeTables* const fixed = [] {
    auto* tables = new DecodeTables();
    std::uint8_t lengths[kLitlenSymbols];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    // Symbols 286 and 287 are included because the code is complete only with them: 24 codes of 7
    // bits, 152 of 8 and 112 of 9 use up every pattern.
    std::fill(lengths + 280, lengths + 288, 8);
    BuildLitlenTable(lengths, kLitlenSymbols, tables->litlen);
    std::uint8_t distances[kDistanceSymbols];
    std::fill(distances, distances + kDistanceSymbols, 5);
    BuildDistanceTable(distances, kDistanceSymbols, tables->distance);
    return tables;
  }();
  return *fixed;
}

}  // namespace vexload::inflate
