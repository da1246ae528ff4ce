#include "tests/support/deflate_writer.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <stdexcept>
#include <utility>

namespace vexload::testing {

namespace {

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr unsigned kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

std::uint32_t Reverse(std::uint32_t code, unsigned length) {
  std::uint32_t reversed = 0;
  for (unsigned i = 0; i < length; ++i) reversed = reversed << 1 | ((code >> i) & 1u);
  return reversed;
}

void PutLitlen(DeflateBits& bits, const std::vector<std::uint8_t>& litlenLengths,
               const std::vector<std::uint32_t>& litlenCodes, const std::vector<std::uint8_t>& distanceLengths,
               const std::vector<std::uint32_t>& distanceCodes, const DeflateSymbol& symbol) {
  const auto putSymbol = [&](std::uint32_t value) {
    if (value < litlenLengths.size() && litlenLengths[value] != 0)
      PutCode(bits, litlenCodes[value], litlenLengths[value]);
  };
  switch (symbol.kind) {
    case DeflateSymbol::kLiteral: putSymbol(symbol.value); break;
    case DeflateSymbol::kEndOfBlock: putSymbol(256); break;
    case DeflateSymbol::kRawBits: PutBits(bits, symbol.value, symbol.distance); break;
    case DeflateSymbol::kMatch: {
      std::uint32_t code = 0, extra = 0, extraCount = 0;
      LengthCodeOf(symbol.value, code, extra, extraCount);
      if (symbol.lengthCode) {
        code = *symbol.lengthCode;
        extraCount = code >= 257 && code <= 285 ? kLengthExtra[code - 257] : 0;
      }
      if (symbol.lengthExtra) extra = *symbol.lengthExtra;
      putSymbol(code);
      PutBits(bits, extra, extraCount);
      DistanceCodeOf(symbol.distance, code, extra, extraCount);
      if (code < distanceLengths.size() && distanceLengths[code] != 0) {
        PutCode(bits, distanceCodes[code], distanceLengths[code]);
      }
      PutBits(bits, extra, extraCount);
      break;
    }
  }
}

}  // namespace

void PutBits(DeflateBits& bits, std::uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (bits.bitsInLast == 0) bits.bytes.push_back(0);
    bits.bytes.back() = static_cast<std::uint8_t>(bits.bytes.back() | ((value >> i) & 1u) << bits.bitsInLast);
    bits.bitsInLast = (bits.bitsInLast + 1) & 7u;
  }
}

void PutCode(DeflateBits& bits, std::uint32_t code, unsigned length) { PutBits(bits, Reverse(code, length), length); }

void PadToByte(DeflateBits& bits) { bits.bitsInLast = 0; }

std::vector<std::uint32_t> CanonicalCodes(const std::vector<std::uint8_t>& lengths) {
  unsigned counts[16] = {};
  for (const std::uint8_t length : lengths) ++counts[length];
  counts[0] = 0;
  std::uint32_t next[16] = {};
  std::uint32_t code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) {
    code = (code + counts[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0) codes[symbol] = next[lengths[symbol]]++;
  }
  return codes;
}

std::vector<std::uint8_t> CodeLengthsFor(const std::vector<std::uint64_t>& countsIn, unsigned maxBits) {
  std::vector<std::uint64_t> counts = countsIn;
  std::vector<std::uint8_t> lengths(counts.size(), 0);
  std::size_t used = 0;
  for (const std::uint64_t count : counts) used += count != 0;
  if (used == 0) return lengths;
  if (used == 1) {
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] != 0) lengths[i] = 1;
    }
    return lengths;
  }
  for (;;) {
    // Huffman's construction: the lengths are the depths of the leaves.
    using Node = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    std::vector<std::size_t> parent(2 * counts.size(), 0);
    std::size_t nodes = counts.size();
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] != 0) queue.push({counts[i], i});
    }
    while (queue.size() > 1) {
      const Node a = queue.top();
      queue.pop();
      const Node b = queue.top();
      queue.pop();
      parent[a.second] = nodes;
      parent[b.second] = nodes;
      queue.push({a.first + b.first, nodes});
      ++nodes;
    }
    const std::size_t root = queue.top().second;
    unsigned longest = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] == 0) continue;
      unsigned depth = 0;
      for (std::size_t node = i; node != root; node = parent[node]) ++depth;
      lengths[i] = static_cast<std::uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= maxBits) return lengths;
    for (std::uint64_t& count : counts) {
      if (count != 0) count = count / 2 + 1;
    }
  }
}

void LengthCodeOf(std::uint32_t length, std::uint32_t& code, std::uint32_t& extraBits, std::uint32_t& extraCount) {
  if (length < 3 || length > 258) throw std::invalid_argument("match length out of range");
  unsigned slot = 28;
  while (kLengthBase[slot] > length) --slot;
  code = 257 + slot;
  extraBits = length - kLengthBase[slot];
  extraCount = kLengthExtra[slot];
}

void DistanceCodeOf(std::uint32_t distance, std::uint32_t& code, std::uint32_t& extraBits, std::uint32_t& extraCount) {
  if (distance < 1 || distance > 32768) throw std::invalid_argument("match distance out of range");
  unsigned slot = 29;
  while (kDistanceBase[slot] > distance) --slot;
  code = slot;
  extraBits = distance - kDistanceBase[slot];
  extraCount = kDistanceExtra[slot];
}

std::vector<DeflateSymbol> SymbolsOf(const Bytes& data, std::uint32_t maxDistance) {
  std::vector<DeflateSymbol> symbols;
  std::vector<std::int64_t> last(1u << 16, -1);
  const auto hash = [&](std::size_t at) {
    return (data[at] * 2654435761u ^ data[at + 1] * 40503u ^ data[at + 2]) & 0xFFFFu;
  };
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t length = 0;
    std::size_t distance = 0;
    if (at + 3 <= data.size()) {
      const std::uint32_t key = hash(at);
      const std::int64_t candidate = last[key];
      last[key] = static_cast<std::int64_t>(at);
      if (candidate >= 0 && at - static_cast<std::size_t>(candidate) <= maxDistance) {
        const auto from = static_cast<std::size_t>(candidate);
        while (at + length < data.size() && length < 258 && data[from + length] == data[at + length]) ++length;
        distance = at - from;
      }
    }
    if (length >= 3) {
      symbols.push_back(DeflateSymbol::Match(static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(distance)));
      at += length;
    } else {
      symbols.push_back(DeflateSymbol::Literal(data[at]));
      ++at;
    }
  }
  symbols.push_back(DeflateSymbol::End());
  return symbols;
}

void PutStoredBlock(DeflateBits& bits, bool last, const Bytes& data, std::optional<std::uint16_t> complement) {
  if (data.size() > 65535) throw std::invalid_argument("stored block too long");
  PutBits(bits, last ? 1u : 0u, 1);
  PutBits(bits, 0, 2);
  PadToByte(bits);
  const auto length = static_cast<std::uint16_t>(data.size());
  const std::uint16_t stated = complement.value_or(static_cast<std::uint16_t>(~length));
  bits.bytes.push_back(static_cast<std::uint8_t>(length));
  bits.bytes.push_back(static_cast<std::uint8_t>(length >> 8));
  bits.bytes.push_back(static_cast<std::uint8_t>(stated));
  bits.bytes.push_back(static_cast<std::uint8_t>(stated >> 8));
  bits.bytes.insert(bits.bytes.end(), data.begin(), data.end());
}

void PutFixedBlock(DeflateBits& bits, bool last, const std::vector<DeflateSymbol>& symbols) {
  PutBits(bits, last ? 1u : 0u, 1);
  PutBits(bits, 1, 2);
  std::vector<std::uint8_t> litlenLengths(288, 8);
  std::fill(litlenLengths.begin() + 144, litlenLengths.begin() + 256, 9);
  std::fill(litlenLengths.begin() + 256, litlenLengths.begin() + 280, 7);
  const std::vector<std::uint8_t> distanceLengths(32, 5);
  const std::vector<std::uint32_t> litlenCodes = CanonicalCodes(litlenLengths);
  const std::vector<std::uint32_t> distanceCodes = CanonicalCodes(distanceLengths);
  for (const DeflateSymbol& symbol : symbols) {
    PutLitlen(bits, litlenLengths, litlenCodes, distanceLengths, distanceCodes, symbol);
  }
}

void ChooseCodeLengths(DynamicHeader& header, const std::vector<DeflateSymbol>& symbols) {
  std::vector<std::uint64_t> litlenCounts(286, 0);
  std::vector<std::uint64_t> distanceCounts(30, 0);
  for (const DeflateSymbol& symbol : symbols) {
    std::uint32_t code = 0, extra = 0, extraCount = 0;
    if (symbol.kind == DeflateSymbol::kLiteral) ++litlenCounts[symbol.value & 0xFFu];
    if (symbol.kind == DeflateSymbol::kEndOfBlock) ++litlenCounts[256];
    if (symbol.kind == DeflateSymbol::kMatch) {
      LengthCodeOf(symbol.value, code, extra, extraCount);
      ++litlenCounts[symbol.lengthCode.value_or(code) < 286 ? symbol.lengthCode.value_or(code) : 285];
      DistanceCodeOf(symbol.distance, code, extra, extraCount);
      ++distanceCounts[code];
    }
  }
  litlenCounts[256] = std::max<std::uint64_t>(litlenCounts[256], 1);
  if (header.litlenLengths.empty()) header.litlenLengths = CodeLengthsFor(litlenCounts, 15);
  if (header.distanceLengths.empty()) header.distanceLengths = CodeLengthsFor(distanceCounts, 15);
  while (header.litlenLengths.size() > 257 && header.litlenLengths.back() == 0) header.litlenLengths.pop_back();
  while (header.distanceLengths.size() > 1 && header.distanceLengths.back() == 0) header.distanceLengths.pop_back();
}

void PutDynamicBlock(DeflateBits& bits, bool last, DynamicHeader header, const std::vector<DeflateSymbol>& symbols) {
  if (header.litlenLengths.empty() || header.distanceLengths.empty()) ChooseCodeLengths(header, symbols);
  // The code lengths as code-length symbols (value) with their repeat
  // counts' extra bits (distance).
  std::vector<DeflateSymbol> lengthSymbols;
  if (header.rawLengthSymbols) {
    lengthSymbols = *header.rawLengthSymbols;
  } else {
    std::vector<std::uint8_t> all = header.litlenLengths;
    all.insert(all.end(), header.distanceLengths.begin(), header.distanceLengths.end());
    for (std::size_t i = 0; i < all.size();) {
      std::size_t run = 1;
      while (i + run < all.size() && all[i + run] == all[i]) ++run;
      if (header.runs && all[i] == 0 && run >= 11) {
        const std::size_t taken = std::min<std::size_t>(run, 138);
        lengthSymbols.push_back({DeflateSymbol::kLiteral, 18, static_cast<std::uint32_t>(taken - 11), {}, {}});
        i += taken;
      } else if (header.runs && all[i] == 0 && run >= 3) {
        lengthSymbols.push_back({DeflateSymbol::kLiteral, 17, static_cast<std::uint32_t>(run - 3), {}, {}});
        i += run;
      } else if (header.runs && i > 0 && all[i] == all[i - 1] && run >= 3) {
        const std::size_t taken = std::min<std::size_t>(run, 6);
        lengthSymbols.push_back({DeflateSymbol::kLiteral, 16, static_cast<std::uint32_t>(taken - 3), {}, {}});
        i += taken;
      } else {
        lengthSymbols.push_back({DeflateSymbol::kLiteral, all[i], 0, {}, {}});
        ++i;
      }
    }
  }
  if (header.codeLengthLengths.empty()) {
    std::vector<std::uint64_t> counts(19, 0);
    for (const DeflateSymbol& symbol : lengthSymbols) {
      if (symbol.kind == DeflateSymbol::kLiteral && symbol.value < 19) ++counts[symbol.value];
    }
    // A code of two symbols at least, so that it is complete.
    if (std::count_if(counts.begin(), counts.end(), [](std::uint64_t c) { return c != 0; }) < 2) {
      ++counts[counts[0] == 0 ? 0 : 1];
    }
    header.codeLengthLengths = CodeLengthsFor(counts, 7);
  }
  unsigned codeLengthCount = 4;
  for (unsigned i = 0; i < 19; ++i) {
    if (header.codeLengthLengths[kCodeLengthOrder[i]] != 0) codeLengthCount = std::max(codeLengthCount, i + 1);
  }
  PutBits(bits, last ? 1u : 0u, 1);
  PutBits(bits, 2, 2);
  PutBits(bits, static_cast<std::uint32_t>(header.litlenLengths.size() - 257), 5);
  PutBits(bits, static_cast<std::uint32_t>(header.distanceLengths.size() - 1), 5);
  PutBits(bits, codeLengthCount - 4, 4);
  for (unsigned i = 0; i < codeLengthCount; ++i) PutBits(bits, header.codeLengthLengths[kCodeLengthOrder[i]], 3);
  const std::vector<std::uint32_t> codeLengthCodes = CanonicalCodes(header.codeLengthLengths);
  for (const DeflateSymbol& symbol : lengthSymbols) {
    if (symbol.kind == DeflateSymbol::kRawBits) {
      PutBits(bits, symbol.value, symbol.distance);
      continue;
    }
    if (symbol.value >= 19) continue;
    const unsigned extraBits = symbol.value == 16 ? 2 : symbol.value == 17 ? 3 : symbol.value == 18 ? 7 : 0;
    if (symbol.distance >> extraBits != 0) throw std::invalid_argument("repeat count beyond its extra bits");
    if (header.codeLengthLengths[symbol.value] != 0) {
      PutCode(bits, codeLengthCodes[symbol.value], header.codeLengthLengths[symbol.value]);
    }
    PutBits(bits, symbol.distance, extraBits);
  }
  const std::vector<std::uint32_t> litlenCodes = CanonicalCodes(header.litlenLengths);
  const std::vector<std::uint32_t> distanceCodes = CanonicalCodes(header.distanceLengths);
  for (const DeflateSymbol& symbol : symbols) {
    PutLitlen(bits, header.litlenLengths, litlenCodes, header.distanceLengths, distanceCodes, symbol);
  }
}

Bytes ZlibWrap(const DeflateBits& deflate, const Bytes& inflated, std::optional<std::uint16_t> header,
               std::optional<std::uint32_t> check) {
  const std::uint16_t head = header.value_or(0x789C);
  Bytes stream(2 + deflate.bytes.size());
  stream[0] = static_cast<std::uint8_t>(head >> 8);
  stream[1] = static_cast<std::uint8_t>(head);
  std::copy(deflate.bytes.begin(), deflate.bytes.end(), stream.begin() + 2);
  const std::uint32_t adler = check.value_or(static_cast<std::uint32_t>(
      ::adler32(::adler32(0, nullptr, 0), inflated.data(), static_cast<uInt>(inflated.size()))));
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  return stream;
}

void AppendInflated(Bytes& output, const std::vector<DeflateSymbol>& symbols) {
  for (const DeflateSymbol& symbol : symbols) {
    if (symbol.kind == DeflateSymbol::kLiteral) output.push_back(static_cast<std::uint8_t>(symbol.value));
    if (symbol.kind != DeflateSymbol::kMatch) continue;
    if (symbol.distance > output.size()) throw std::invalid_argument("match before the output's start");
    for (std::uint32_t i = 0; i < symbol.value; ++i) output.push_back(output[output.size() - symbol.distance]);
  }
}

}  // namespace vexload::testing
