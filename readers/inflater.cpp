// The inflater: a careful path that takes one step at a time and checks
// every bit it needs against the input left (the stream's start and end,
// block headers, damage, full output), and a fast path for the codes inside
// a block, which runs while the input and the room left are ample and leaves
// every symbol it is unsure of (a missing code, a distance it cannot copy) to
// the careful path.
#include "readers/inflater.h"

#include <algorithm>
#include <cstring>

#include "core/little_endian.h"

namespace vexload::inflate {

namespace {

constexpr unsigned kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr std::uint32_t kLitlenRootMask = (1u << kLitlenRootBits) - 1;
constexpr std::uint32_t kDistanceRootMask = (1u << kDistanceRootBits) - 1;
// Room the fast path needs before a symbol: the longest match and its
// copy's overrun, or four literals.
constexpr std::size_t kFastRoom = 258 + kOutputSlack;
// Input the fast path needs before a symbol: two refills of eight bytes.
constexpr std::size_t kFastInput = 16;

// A second build of the fast path with BMI2's shifts, where GCC or Clang
// target x86-64 (not MinGW's GCC, as for the other wide paths).
#if defined(__x86_64__) && defined(__GNUC__) && !(defined(__MINGW32__) && !defined(__clang__))
#define VEXLOAD_INFLATE_BMI2 1
#else
#define VEXLOAD_INFLATE_BMI2 0
#endif

// A step that went through, for the steps' own results.
constexpr Stop kGoOn = static_cast<Stop>(0xFF);

// The next bits of the input, least significant first. count bits of buffer
// are the stream's next bits; bits above them are either zero or the true
// bits of the byte at next (a refill of eight bytes at once leaves them), so
// that a lookup of more bits than count sees the stream as far as it goes.
struct BitReader {
  const std::uint8_t* start = nullptr;
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
  std::uint64_t first = 0;
  std::uint64_t buffer = 0;
  unsigned count = 0;

  std::uint64_t Position() const { return (first + static_cast<std::uint64_t>(next - start)) * 8 - count; }
  // Up to 56 bits or the input's end.
  void Refill() {
    while (count < 56 && next != end) {
      buffer |= std::uint64_t{*next++} << count;
      count += 8;
    }
  }
  bool Have(unsigned bits) {
    if (count < bits) Refill();
    return count >= bits;
  }
  std::uint32_t Peek(unsigned bits) const {
    return static_cast<std::uint32_t>(buffer & ((std::uint64_t{1} << bits) - 1));
  }
  void Drop(unsigned bits) {
    buffer >>= bits;
    count -= bits;
  }
  void AlignToByte() { Drop(count & 7u); }
};

// False when the input does not hold the byte of the bit.
bool StartReader(BitReader& reader, const InflateInput& input, std::uint64_t bit) {
  reader.start = input.bytes;
  reader.end = input.bytes + input.size;
  reader.first = input.first;
  const std::uint64_t byte = bit >> 3;
  if (byte < input.first || byte - input.first > input.size) return false;
  reader.next = input.bytes + (byte - input.first);
  reader.buffer = 0;
  reader.count = 0;
  const unsigned used = static_cast<unsigned>(bit & 7u);
  if (used != 0) {
    if (reader.next == reader.end) return false;
    reader.buffer = *reader.next++ >> used;
    reader.count = 8 - used;
  }
  return true;
}

// ---- outputs ----------------------------------------------------------------

struct ByteSink {
  using Symbol = std::uint8_t;
  ByteOutput& out;

  Symbol* Begin() const { return out.begin; }
  std::size_t Capacity() const { return out.capacity; }
  std::size_t& Produced() { return out.produced; }
  // Bytes before begin that lie right before it in memory, for the fast path.
  std::size_t ContiguousHistory() const {
    return out.dictionary != nullptr && out.dictionary + out.dictionaryBytes == out.begin ? out.dictionaryBytes : 0;
  }
  bool Reaches(std::size_t distance) const { return distance <= out.produced + out.dictionaryBytes; }
  void Put(unsigned literal) { out.begin[out.produced++] = static_cast<Symbol>(literal); }
  void Copy(std::size_t distance, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++out.produced) {
      const auto from = static_cast<std::ptrdiff_t>(out.produced) - static_cast<std::ptrdiff_t>(distance);
      out.begin[out.produced] =
          from >= 0 ? out.begin[from] : out.dictionary[static_cast<std::ptrdiff_t>(out.dictionaryBytes) + from];
    }
  }
  void PutStored(const std::uint8_t* bytes, std::size_t count) {
    std::memcpy(out.begin + out.produced, bytes, count);
    out.produced += count;
  }
  // Symbols before which every symbol may be a marker: none here.
  std::size_t MarkerFreeAt() const { return ~std::size_t{0}; }
  void NoteCopyFrom(std::size_t, std::size_t) {}
};

struct SymbolSink {
  using Symbol = std::uint16_t;
  SymbolOutput& out;

  Symbol* Begin() const { return out.begin; }
  std::size_t Capacity() const { return out.capacity; }
  std::size_t& Produced() { return out.produced; }
  std::size_t ContiguousHistory() const { return 0; }
  bool Reaches(std::size_t) const { return true; }
  void Put(unsigned literal) { out.begin[out.produced++] = static_cast<Symbol>(literal); }
  void Copy(std::size_t distance, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++out.produced) {
      const auto from = static_cast<std::ptrdiff_t>(out.produced) - static_cast<std::ptrdiff_t>(distance);
      Symbol value = 0;
      if (from >= 0) {
        value = out.begin[from];
      } else {
        const auto windowByte = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(kWindowBytes) + from);
        out.nearestWindowByte = std::min(out.nearestWindowByte, windowByte);
        value = static_cast<Symbol>(kFirstMarker + windowByte);
      }
      out.begin[out.produced] = value;
      if (value >= kFirstMarker) out.lastMarkerEnd = out.produced + 1;
    }
  }
  void PutStored(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out.begin[out.produced + i] = bytes[i];
    out.produced += count;
  }
  std::size_t MarkerFreeAt() const { return out.lastMarkerEnd + kWindowBytes; }
  // A copy from symbols that may hold markers may write markers.
  void NoteCopyFrom(std::size_t from, std::size_t end) {
    if (from < out.lastMarkerEnd) out.lastMarkerEnd = end;
  }
};

// ---- the fast path ----------------------------------------------------------

// Copies a match of at least 3 symbols from distance back, which lies within
// the contiguous output; may write up to kOutputSlack symbols past it. Most
// matches in image data are short and far: one copy of eight bytes.
inline void CopyMatch(std::uint8_t* out, std::size_t distance, unsigned length) {
  const std::uint8_t* from = out - distance;
  if (distance >= 8) [[likely]] {
    std::memcpy(out, from, 8);
    if (length <= 8) [[likely]]
      return;
    std::uint8_t* const end = out + length;
    out += 8;
    from += 8;
    if (distance >= 16) {
      do {
        std::memcpy(out, from, 16);
        out += 16;
        from += 16;
      } while (out < end);
    } else {
      do {
        std::memcpy(out, from, 8);
        out += 8;
        from += 8;
      } while (out < end);
    }
    return;
  }
  std::uint8_t* const end = out + length;
  if (distance == 1) {
    const std::uint64_t run = from[0] * 0x0101010101010101ull;
    do {
      std::memcpy(out, &run, 8);
      out += 8;
    } while (out < end);
    return;
  }
  // A period of 2 to 7 bytes: its first eight bytes one by one, then eight
  // at a time from a whole number of periods back, at least eight.
  for (unsigned i = 0; i < 8; ++i) out[i] = from[i];
  const std::size_t step = (8 + distance - 1) / distance * distance;
  for (out += 8; out < end; out += 8) std::memcpy(out, out - step, 8);
}

inline void CopyMatch(std::uint16_t* out, std::size_t distance, unsigned length) {
  const std::uint16_t* from = out - distance;
  std::uint16_t* const end = out + length;
  if (distance >= 8) {
    do {
      std::memcpy(out, from, 16);
      out += 8;
      from += 8;
    } while (out < end);
  } else {
    do {
      *out++ = *from++;
    } while (out < end);
  }
}

enum class FastExit : std::uint8_t { kConditions, kBlockEnd, kCareful };

// Decodes symbols while the input holds two refills and produced stays below
// limit. Leaves the reader before a symbol it does not take. The next
// symbol's entry is looked up before a match is copied, so that the lookup
// and the copy overlap.
template <typename Sink>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline FastExit
FastCodesBody(BitReader& reader, const DecodeTables& tables, Sink& sink, std::size_t limit) {
  using Symbol = typename Sink::Symbol;
  Symbol* const begin = sink.Begin();
  Symbol* out = begin + sink.Produced();
  Symbol* outLimit = begin + std::min(limit, sink.MarkerFreeAt());
  const std::size_t history = sink.ContiguousHistory();
  const std::uint8_t* next = reader.next;
  const std::uint8_t* const end = reader.end;
  std::uint64_t buffer = reader.buffer;
  unsigned count = reader.count;
  FastExit exit = FastExit::kConditions;
  const auto refill = [&] {
    buffer |= LoadUint64(next) << count;
    next += 7 - (count >> 3);
    count |= 56;
  };
  const auto consume = [&](std::uint32_t entry) {
    buffer >>= static_cast<std::uint8_t>(entry);
    count -= static_cast<std::uint8_t>(entry);
  };
  if (out < outLimit && static_cast<std::size_t>(end - next) >= kFastInput) refill();
  std::uint32_t entry = tables.litlen[buffer & kLitlenRootMask];
  // At the top: at least 56 bits, and entry the next symbol's root entry.
  while (out < outLimit && static_cast<std::size_t>(end - next) >= kFastInput) {
    const std::uint64_t savedBuffer = buffer;
    const unsigned savedCount = count;
    if (entry & kLiteral) {
      // Two root entries of literals take at most 22 of the 56 bits.
      out[0] = static_cast<Symbol>((entry >> 8) & 0xFFu);
      out[1] = static_cast<Symbol>((entry >> 16) & 0xFFu);
      out += 1 + ((entry >> 30) & 1u);
      consume(entry);
      entry = tables.litlen[buffer & kLitlenRootMask];
      if (entry & kLiteral) {
        out[0] = static_cast<Symbol>((entry >> 8) & 0xFFu);
        out[1] = static_cast<Symbol>((entry >> 16) & 0xFFu);
        out += 1 + ((entry >> 30) & 1u);
        consume(entry);
        entry = tables.litlen[buffer & kLitlenRootMask];
      }
      refill();
      continue;
    }
    if (entry & kExceptional) {
      if (entry & kSubtable) {
        buffer >>= kLitlenRootBits;
        count -= kLitlenRootBits;
        entry = tables.litlen[((entry >> 16) & 0xFFFu) + (buffer & ((1u << ((entry >> 8) & 15u)) - 1))];
        if (entry & kLiteral) {
          *out++ = static_cast<Symbol>((entry >> 8) & 0xFFu);
          consume(entry);
          refill();
          entry = tables.litlen[buffer & kLitlenRootMask];
          continue;
        }
      }
      if (entry & kExceptional) {
        if ((entry & 0xFF00u) == 0) {
          consume(entry);
          exit = FastExit::kBlockEnd;
        } else {
          buffer = savedBuffer;
          count = savedCount;
          exit = FastExit::kCareful;
        }
        break;
      }
    }
    const unsigned lengthBits = (entry >> 8) & 15u;
    const unsigned length = 3 + ((entry >> 16) & 0xFFu) +
                            static_cast<unsigned>((buffer >> lengthBits) & ((1u << ((entry >> 12) & 15u)) - 1));
    consume(entry);
    std::uint32_t distanceEntry = tables.distance[buffer & kDistanceRootMask];
    if (distanceEntry & kDistanceExceptional) [[unlikely]] {
      const unsigned subBits = (distanceEntry >> 8) & 15u;
      if (subBits == 0) {
        buffer = savedBuffer;
        count = savedCount;
        exit = FastExit::kCareful;
        break;
      }
      buffer >>= kDistanceRootBits;
      count -= kDistanceRootBits;
      distanceEntry = tables.distance[((distanceEntry >> 16) & 0xFFFu) + (buffer & ((1u << subBits) - 1))];
    }
    const unsigned distanceBits = (distanceEntry >> 8) & 15u;
    const std::size_t distance =
        ((distanceEntry >> 16) & 0x7FFFu) +
        static_cast<std::size_t>((buffer >> distanceBits) & ((1u << ((distanceEntry >> 12) & 15u)) - 1));
    consume(distanceEntry);
    const auto produced = static_cast<std::size_t>(out - begin);
    if (distance > produced + history) [[unlikely]] {
      buffer = savedBuffer;
      count = savedCount;
      exit = FastExit::kCareful;
      break;
    }
    refill();
    entry = tables.litlen[buffer & kLitlenRootMask];
    CopyMatch(out, distance, length);
    out += length;
    if constexpr (sizeof(Symbol) == 2) {
      const std::size_t before = sink.MarkerFreeAt();
      sink.NoteCopyFrom(produced - distance, produced + length);
      if (sink.MarkerFreeAt() != before) outLimit = begin + std::min(limit, sink.MarkerFreeAt());
    }
  }
  reader.next = next;
  reader.buffer = buffer;
  reader.count = count;
  sink.Produced() = static_cast<std::size_t>(out - begin);
  return exit;
}

#if VEXLOAD_INFLATE_BMI2
// The same loop with the shifts of BMI2, chosen at run time.
template <typename Sink>
__attribute__((target("bmi2"))) FastExit FastCodesBmi2(BitReader& reader, const DecodeTables& tables, Sink& sink,
                                                       std::size_t limit) {
  return FastCodesBody(reader, tables, sink, limit);
}
#endif

template <typename Sink>
FastExit FastCodes(BitReader& reader, const DecodeTables& tables, Sink& sink, std::size_t limit, bool bmi2) {
#if VEXLOAD_INFLATE_BMI2
  if (bmi2) return FastCodesBmi2(reader, tables, sink, limit);
#endif
  (void)bmi2;
  return FastCodesBody(reader, tables, sink, limit);
}

bool HaveBmi2() {
#if VEXLOAD_INFLATE_BMI2
  return __builtin_cpu_supports("bmi2") != 0;
#else
  return false;
#endif
}

// ---- the careful path -------------------------------------------------------

// One literal, match or end of block, with every bit it needs checked
// against the input and the room for what it writes. On kInputEnded the
// reader is left before the symbol.
template <typename Sink>
Stop CarefulSymbol(BitReader& reader, const DecodeTables& tables, Sink& sink, bool& endOfBlock) {
  const BitReader before = reader;
  const auto ended = [&] {
    reader = before;
    return Stop::kInputEnded;
  };
  reader.Refill();
  std::uint32_t entry = tables.litlen[reader.Peek(kLitlenRootBits)];
  unsigned rootBits = 0;
  if ((entry & kExceptional) && (entry & kSubtable)) {
    if (reader.count < kLitlenRootBits) return ended();
    const unsigned subBits = (entry >> 8) & 15u;
    entry = tables.litlen[((entry >> 16) & 0xFFFu) +
                          static_cast<std::uint32_t>((reader.buffer >> kLitlenRootBits) & ((1u << subBits) - 1))];
    rootBits = kLitlenRootBits;
  }
  if (entry & kLiteral) {
    const unsigned bits = rootBits + ((entry >> 24) & 15u);
    if (reader.count < bits) return ended();
    if (sink.Produced() == sink.Capacity()) {
      reader = before;
      return Stop::kOutputFull;
    }
    sink.Put((entry >> 8) & 0xFFu);
    reader.Drop(bits);
    return kGoOn;
  }
  if (entry & kExceptional) {
    const unsigned bits = rootBits + EntryBits(entry);
    if (reader.count < bits) return ended();
    if ((entry & 0xFF00u) != 0) return Stop::kDamaged;
    reader.Drop(bits);
    endOfBlock = true;
    return kGoOn;
  }
  const unsigned lengthBits = rootBits + ((entry >> 8) & 15u);
  const unsigned lengthExtra = (entry >> 12) & 15u;
  if (reader.count < lengthBits + lengthExtra) return ended();
  const unsigned length =
      3 + ((entry >> 16) & 0xFFu) + static_cast<unsigned>((reader.buffer >> lengthBits) & ((1u << lengthExtra) - 1));
  reader.Drop(lengthBits + lengthExtra);

  std::uint32_t distanceEntry = tables.distance[reader.Peek(kDistanceRootBits)];
  unsigned distanceRoot = 0;
  if (distanceEntry & kDistanceExceptional) {
    const unsigned subBits = (distanceEntry >> 8) & 15u;
    if (subBits == 0) {
      if (reader.count < EntryBits(distanceEntry)) return ended();
      return Stop::kDamaged;
    }
    if (reader.count < kDistanceRootBits) return ended();
    distanceEntry =
        tables.distance[((distanceEntry >> 16) & 0xFFFu) +
                        static_cast<std::uint32_t>((reader.buffer >> kDistanceRootBits) & ((1u << subBits) - 1))];
    distanceRoot = kDistanceRootBits;
  }
  const unsigned distanceBits = distanceRoot + ((distanceEntry >> 8) & 15u);
  const unsigned distanceExtra = (distanceEntry >> 12) & 15u;
  if (reader.count < distanceBits + distanceExtra) return ended();
  const std::size_t distance = ((distanceEntry >> 16) & 0x7FFFu) +
                               static_cast<std::size_t>((reader.buffer >> distanceBits) & ((1u << distanceExtra) - 1));
  // zlib asks for room before it checks the distance.
  if (sink.Produced() == sink.Capacity()) {
    reader = before;
    return Stop::kOutputFull;
  }
  if (!sink.Reaches(distance)) return Stop::kDamaged;
  reader.Drop(distanceBits + distanceExtra);
  const std::size_t room = sink.Capacity() - sink.Produced();
  const std::size_t copied = std::min<std::size_t>(length, room);
  sink.Copy(distance, copied);
  return copied < length ? Stop::kOutputFull : kGoOn;
}

template <typename Sink>
Stop RunCodes(BitReader& reader, InflateState& state, Sink& sink, const InflateLimits& limits) {
  const DecodeTables& tables = state.fixedCodes ? FixedTables() : state.tables;
  const std::size_t capacity = sink.Capacity();
  const std::size_t roomLimit = capacity > kFastRoom ? capacity - kFastRoom : 0;
  const bool bmi2 = HaveBmi2();
  for (;;) {
    if (sink.Produced() >= limits.markOutput) return Stop::kMark;
    if (sink.Produced() >= sink.MarkerFreeAt()) return Stop::kMarkerFree;
    const std::size_t limit = std::min(roomLimit, limits.markOutput);
    if (sink.Produced() < limit && static_cast<std::size_t>(reader.end - reader.next) >= kFastInput) {
      const FastExit exit = FastCodes(reader, tables, sink, limit, bmi2);
      if (exit == FastExit::kBlockEnd) {
        state.phase = Phase::kBlockHeader;
        return kGoOn;
      }
      // Out of input or room, at a mark or a marker-free stretch: seen above
      // or taken one symbol at a time below.
      if (exit == FastExit::kConditions) continue;
    }
    bool endOfBlock = false;
    const Stop step = CarefulSymbol(reader, tables, sink, endOfBlock);
    if (step != kGoOn) return step;
    if (endOfBlock) {
      state.phase = Phase::kBlockHeader;
      return kGoOn;
    }
  }
}

// ---- headers, stored blocks, trailer -----------------------------------------

Stop ReadZlibHeader(BitReader& reader) {
  const BitReader before = reader;
  if (!reader.Have(16)) return Stop::kInputEnded;
  const unsigned method = reader.Peek(8);
  const unsigned flags = (reader.Peek(16) >> 8) & 0xFFu;
  if ((method * 256 + flags) % 31 != 0) return Stop::kDamaged;
  if ((method & 15u) != 8) return Stop::kDamaged;
  if ((method >> 4) + 8 > 15) return Stop::kDamaged;
  reader.Drop(16);
  if (flags & 0x20u) {
    // A preset dictionary, which the data block cannot have: zlib reads its
    // identifier and then asks for it.
    if (!reader.Have(32)) {
      reader = before;
      return Stop::kInputEnded;
    }
    return Stop::kDamaged;
  }
  return kGoOn;
}

// The header after its first three bits.
Stop ReadDynamicHeader(BitReader& reader, DecodeTables& tables) {
  if (!reader.Have(14)) return Stop::kInputEnded;
  const unsigned litlenCount = reader.Peek(5) + 257;
  reader.Drop(5);
  const unsigned distanceCount = reader.Peek(5) + 1;
  reader.Drop(5);
  const unsigned codeLengthCount = reader.Peek(4) + 4;
  reader.Drop(4);
  if (litlenCount > 286 || distanceCount > 30) return Stop::kDamaged;
  std::uint8_t codeLengthLengths[kCodeLengthSymbols] = {};
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    if (!reader.Have(3)) return Stop::kInputEnded;
    codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(reader.Peek(3));
    reader.Drop(3);
  }
  CodeLengthTable codeLengths;
  if (!BuildCodeLengthTable(codeLengthLengths, codeLengths)) return Stop::kDamaged;
  std::uint8_t lengths[286 + 30];
  const unsigned total = litlenCount + distanceCount;
  unsigned have = 0;
  while (have < total) {
    reader.Refill();
    const std::uint8_t entry = codeLengths.entries[reader.Peek(7)];
    const unsigned bits = entry >> 5;
    const unsigned symbol = entry & 31u;
    if (reader.count < bits) return Stop::kInputEnded;
    if (symbol < 16) {
      reader.Drop(bits);
      lengths[have++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    unsigned repeat = 0;
    std::uint8_t value = 0;
    if (symbol == 16) {
      if (!reader.Have(bits + 2)) return Stop::kInputEnded;
      reader.Drop(bits);
      if (have == 0) return Stop::kDamaged;
      value = lengths[have - 1];
      repeat = 3 + reader.Peek(2);
      reader.Drop(2);
    } else if (symbol == 17) {
      if (!reader.Have(bits + 3)) return Stop::kInputEnded;
      reader.Drop(bits);
      repeat = 3 + reader.Peek(3);
      reader.Drop(3);
    } else {
      if (!reader.Have(bits + 7)) return Stop::kInputEnded;
      reader.Drop(bits);
      repeat = 11 + reader.Peek(7);
      reader.Drop(7);
    }
    if (have + repeat > total) return Stop::kDamaged;
    std::memset(lengths + have, value, repeat);
    have += repeat;
  }
  if (lengths[256] == 0) return Stop::kDamaged;
  if (!BuildLitlenTable(lengths, litlenCount, tables.litlen)) return Stop::kDamaged;
  if (!BuildDistanceTable(lengths + litlenCount, distanceCount, tables.distance)) return Stop::kDamaged;
  return kGoOn;
}

// A block's header; on kInputEnded the reader is left before it.
Stop ReadBlockHeader(BitReader& reader, InflateState& state) {
  const BitReader before = reader;
  const std::uint64_t headerBit = reader.Position();
  if (!reader.Have(3)) return Stop::kInputEnded;
  const bool last = reader.Peek(1) != 0;
  const unsigned type = reader.Peek(3) >> 1;
  reader.Drop(3);
  Stop result = kGoOn;
  switch (type) {
    case 0:
      reader.AlignToByte();
      if (!reader.Have(32)) {
        result = Stop::kInputEnded;
        break;
      }
      if (reader.Peek(16) != (~(reader.Peek(32) >> 16) & 0xFFFFu)) return Stop::kDamaged;
      state.storedLeft = reader.Peek(16);
      reader.Drop(32);
      state.phase = Phase::kStored;
      break;
    case 1:
      state.fixedCodes = true;
      state.phase = Phase::kCodes;
      break;
    case 2:
      result = ReadDynamicHeader(reader, state.tables);
      if (result == kGoOn) {
        state.fixedCodes = false;
        state.phase = Phase::kCodes;
      }
      break;
    default: return Stop::kDamaged;
  }
  if (result == Stop::kInputEnded) {
    reader = before;
    return result;
  }
  if (result != kGoOn) return result;
  state.lastBlock = last;
  state.blockHeaderBit = headerBit;
  return kGoOn;
}

template <typename Sink>
Stop CopyStored(BitReader& reader, InflateState& state, Sink& sink, const InflateLimits& limits) {
  // The block's bytes begin at a byte boundary: the whole bytes in the
  // buffer go back to the input.
  reader.next -= reader.count / 8;
  reader.buffer = 0;
  reader.count = 0;
  while (state.storedLeft != 0) {
    if (sink.Produced() >= limits.markOutput) return Stop::kMark;
    const std::size_t room = std::min(sink.Capacity(), limits.markOutput) - sink.Produced();
    const std::size_t count = std::min(
        {static_cast<std::size_t>(state.storedLeft), static_cast<std::size_t>(reader.end - reader.next), room});
    if (count == 0) return sink.Produced() == sink.Capacity() ? Stop::kOutputFull : Stop::kInputEnded;
    sink.PutStored(reader.next, count);
    reader.next += count;
    state.storedLeft -= static_cast<std::uint32_t>(count);
  }
  state.phase = Phase::kBlockHeader;
  return kGoOn;
}

Stop ReadTrailer(BitReader& reader, InflateState& state) {
  const BitReader before = reader;
  reader.AlignToByte();
  if (!reader.Have(32)) {
    reader = before;
    return Stop::kInputEnded;
  }
  const std::uint32_t bytes = reader.Peek(32);
  reader.Drop(32);
  state.trailer = (bytes & 0xFFu) << 24 | (bytes & 0xFF00u) << 8 | (bytes >> 8 & 0xFF00u) | bytes >> 24;
  state.phase = Phase::kEnded;
  return Stop::kStreamEnd;
}

template <typename Sink>
Stop Run(InflateState& state, const InflateInput& input, Sink& sink, const InflateLimits& limits) {
  BitReader reader;
  if (!StartReader(reader, input, state.bit)) return Stop::kInputEnded;
  Stop result = kGoOn;
  while (result == kGoOn) {
    switch (state.phase) {
      case Phase::kZlibHeader:
        result = ReadZlibHeader(reader);
        if (result == kGoOn) state.phase = Phase::kBlockHeader;
        break;
      case Phase::kBlockHeader:
        if (state.lastBlock) {
          result = ReadTrailer(reader, state);
        } else if (reader.Position() >= limits.blockEndBit) {
          result = Stop::kBlockEnd;
        } else {
          result = ReadBlockHeader(reader, state);
        }
        break;
      case Phase::kStored: result = CopyStored(reader, state, sink, limits); break;
      case Phase::kCodes: result = RunCodes(reader, state, sink, limits); break;
      case Phase::kEnded: result = Stop::kStreamEnd; break;
    }
  }
  state.bit = reader.Position();
  return result;
}

}  // namespace

void StartAtBlockHeader(InflateState& state, std::uint64_t bit) {
  state.bit = bit;
  state.phase = Phase::kBlockHeader;
  state.lastBlock = false;
  state.fixedCodes = false;
  state.blockHeaderBit = bit;
  state.storedLeft = 0;
  state.trailer = 0;
}

Stop Inflate(InflateState& state, const InflateInput& input, ByteOutput& output, const InflateLimits& limits) {
  ByteSink sink{output};
  return Run(state, input, sink, limits);
}

Stop InflateSymbols(InflateState& state, const InflateInput& input, SymbolOutput& output, const InflateLimits& limits) {
  SymbolSink sink{output};
  return Run(state, input, sink, limits);
}

Stop EnterBlock(InflateState& state, const InflateInput& input, std::uint64_t headerBit, std::uint64_t bit) {
  BitReader reader;
  if (!StartReader(reader, input, headerBit)) return Stop::kInputEnded;
  StartAtBlockHeader(state, headerBit);
  const Stop header = ReadBlockHeader(reader, state);
  if (header != kGoOn) return header;
  const std::uint64_t bodyBit = reader.Position();
  if (bit == kAfterHeader) bit = bodyBit;
  if (bit < bodyBit) return Stop::kDamaged;
  if (state.phase == Phase::kStored) {
    // The stored bytes begin at the byte boundary after the length words.
    const std::uint64_t done = bit - bodyBit;
    if (done % 8 != 0 || done / 8 > state.storedLeft) return Stop::kDamaged;
    state.storedLeft -= static_cast<std::uint32_t>(done / 8);
    if (state.storedLeft == 0) state.phase = Phase::kBlockHeader;
  }
  state.bit = bit;
  return Stop::kMark;
}

}  // namespace vexload::inflate
