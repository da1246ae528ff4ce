/*
 * Turns a string of arbitrary bytes into a zlib stream with an output size, then decodes that
 * stream along several paths and compares each with zlib. InflateCaseOf takes its settings from
 * the front of the input and builds the stream from what follows; Seal then rewrites the Adler-32
 * of most kinds of stream, so that decoding gets past the check. CheckInflaterAgainstZlib runs
 * uncompress first and keeps its bytes as the reference. Each later pass returns at its first
 * difference, so the passes that resume midway can take their window and checksum prefix from that
 * reference. The marks gathered in one pass serve the two after it.
 */
#include "tests/support/inflate_differential.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "readers/adler32.h"
#include "readers/inflater.h"
#include "readers/parallel_inflate.h"
#include "readers/zlib_stream.h"
#include "tests/support/deflate_writer.h"

namespace vexload::testing {

namespace {

using inflate::StreamVerdict;

// The input's bytes in order, zeros once they run out.
struct Source {
  // Borrowed from the caller, so the bytes must outlive the Source.
  const std::uint8_t* data;
  std::size_t size;
  // Index of the first byte not yet taken. Byte and Rest both stop at size, so it never passes it.
  std::size_t next = 0;

  // Running out is no error: the zeros keep later choices defined, and since each loop that draws
  // from here has a bounded count, building a stream ends for an input of any length.
  std::uint32_t Byte() { return next < size ? data[next++] : 0u; }
  std::uint32_t Word() { return Byte() | Byte() << 8; }
  // True for about one byte value in oneIn. A source that has run out gives 0, and 0 % oneIn is 0,
  // so from then on the answer is true: SymbolsFrom then leaves out the end of block, and
  // StructuredStream does not mark its last planned block as final.
  bool Chance(unsigned oneIn) { return Byte() % oneIn == 0; }
  // Takes up to `most` of the bytes left, and fewer, or none, near the end; unlike Byte it adds no
  // zeros.
  Bytes Rest(std::size_t most) {
    const std::size_t count = std::min(most, size - std::min(size, next));
    Bytes rest(data + next, data + next + count);
    next += count;
    return rest;
  }
};

// 524288 bytes, the room Seal gives zlib. A stream that inflates to more does not reach its end
// there and keeps the check it had, which also bounds the capacities derived from inflatedBytes.
constexpr std::size_t kMostOutput = std::size_t{512} << 10;

// The check after the deflate data rewritten to match what zlib's raw
// inflate makes of them (given room), so that the stream passes the check
// and the data themselves are what is compared.
void Seal(Bytes& stream, std::size_t& inflatedBytes) {
  // The two header bytes are skipped, not examined, so a stream with an odd header can still be
  // sealed. When the deflate data do not run to their end, both the stream and inflatedBytes stay
  // as they were.
  if (stream.size() < 2) return;
  const std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[kMostOutput]);
  z_stream z{};
  // Negative window bits select raw deflate with a 32 KiB window: zlib expects no header and reads
  // no check after the data.
  if (inflateInit2(&z, -15) != Z_OK) return;
  z.next_in = const_cast<Bytef*>(stream.data() + 2);
  z.avail_in = static_cast<uInt>(stream.size() - 2);
  z.next_out = output.get();
  z.avail_out = static_cast<uInt>(kMostOutput);
  const bool ended = ::inflate(&z, Z_FINISH) == Z_STREAM_END;
  const std::size_t produced = z.total_out;
  // total_in counts from after the header, so adding 2 gives the offset in the stream just past
  // the last deflate byte. Both totals are read before inflateEnd releases the state.
  const std::size_t end = 2 + z.total_in;
  inflateEnd(&z);
  if (!ended) return;
  const std::uint32_t check = inflate::UpdateAdler32(inflate::kAdlerStart, output.get(), produced);
  // A stream cut inside its check, or having none, grows to hold all four bytes; bytes beyond the
  // check stay in place.
  if (stream.size() < end + 4) stream.resize(end + 4);
  // Most significant byte first, as zlib stores it: a check of 0x11223344 becomes 11 22 33 44.
  for (std::size_t i = 0; i < 4; ++i) stream[end + i] = static_cast<std::uint8_t>(check >> (24 - 8 * i));
  inflatedBytes = produced;
}

// Each length falls in 0 to `most`, with nothing done to make them form a complete code.
std::vector<std::uint8_t> LengthsFrom(Source& source, unsigned count, unsigned most) {
  std::vector<std::uint8_t> lengths(count);
  for (std::uint8_t& length : lengths) length = static_cast<std::uint8_t>(source.Byte() % (most + 1));
  return lengths;
}

// Draws up to 159 symbols and appends to `output` what they should inflate to. That model spans
// all blocks of a stream, so a match may reach into an earlier block. After stray bits or a broken
// code it may differ from what a decoder yields, which is why the check is sealed from zlib's own
// output later.
std::vector<DeflateSymbol> SymbolsFrom(Source& source, Bytes& output) {
  std::vector<DeflateSymbol> symbols;
  const unsigned count = source.Byte() % 160;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t kind = source.Byte() % 16;
    // With no output yet there is nothing to copy, so every kind becomes a literal. Kinds 0 to 2
    // take their byte from the source; the others use a letter, such as 'd' for 3, which costs no
    // input and makes repeats likely.
    if (kind < 7 || output.empty()) {
      const auto byte = static_cast<std::uint8_t>(kind < 3 ? source.Byte() : 'a' + kind);
      symbols.push_back(DeflateSymbol::Literal(byte));
      output.push_back(byte);
    } else if (kind < 14) {
      // Kind 13 covers the full range of 3 to 258; the other match kinds stay within 3 to 14.
      std::uint32_t length = 3 + source.Byte() % (kind == 13 ? 256 : 12);
      std::uint32_t distance =
          1 + source.Word() % static_cast<std::uint32_t>(std::min<std::size_t>(output.size(), 32768));
      // One to four bytes before the start of the output, which a decoder must reject. The cap of
      // 32768 keeps the distance encodable, so once that much output exists the match is an
      // ordinary valid one.
      if (kind == 12)
        distance = static_cast<std::uint32_t>(std::min<std::size_t>(output.size() + 1 + source.Byte() % 4, 32768));
      DeflateSymbol match = DeflateSymbol::Match(std::min<std::uint32_t>(length, 258), distance);
      // Code 284 has base length 227, so extra bits of 31 give 258, a length that normally has
      // code 285 to itself. The model's length follows the codes written, not the one drawn
      // before.
      if (kind == 11 && source.Chance(4)) {
        match.lengthCode = 284;
        match.lengthExtra = 31;
        length = 258;
      }
      symbols.push_back(match);
      // Byte by byte, because a match may overlap its own output: at distance 1 the last byte is
      // repeated. For a distance too far back the model takes zeros until it has grown enough;
      // with 5 bytes and distance 7, two zeros come first, then byte 0.
      for (std::uint32_t k = 0; k < std::min<std::uint32_t>(length, 258); ++k) {
        output.push_back(distance <= output.size() ? output[output.size() - distance] : 0);
      }
    } else if (kind == 14) {
      // Between 1 and 9 stray bits, which the model does not account for.
      symbols.push_back(DeflateSymbol::Raw(source.Byte(), 1 + source.Byte() % 9));
    } else {
      break;
    }
  }
  if (!source.Chance(24)) symbols.push_back(DeflateSymbol::End());
  return symbols;
}

// A stream written block by block from the input.
Bytes StructuredStream(Source& source) {
  DeflateBits bits;
  Bytes output;
  const unsigned blocks = 1 + source.Byte() % 6;
  for (unsigned block = 0; block < blocks; ++block) {
    // The last planned block is usually final, but now and then it is not, so the data stop
    // without an end. An earlier block is sometimes final, and the loop then stops after it.
    const bool last = block + 1 == blocks ? !source.Chance(16) : source.Chance(40);
    const std::uint32_t kind = source.Byte() % 8;
    if (kind < 2) {
      // At most 255 * 4 = 1020 bytes, fewer if the input runs short.
      Bytes data = source.Rest(source.Byte() * 4);
      std::optional<std::uint16_t> complement;
      if (source.Chance(10)) complement = static_cast<std::uint16_t>(source.Word());
      PutStoredBlock(bits, last, data, complement);
      output.insert(output.end(), data.begin(), data.end());
    } else if (kind < 4) {
      PutFixedBlock(bits, last, SymbolsFrom(source, output));
    } else {
      const std::vector<DeflateSymbol> symbols = SymbolsFrom(source, output);
      DynamicHeader header;
      // Cases 0 to 4 each disturb or fix one part of the header; the rest, half of the values,
      // leave every choice to PutDynamicBlock.
      switch (source.Byte() % 8) {
        case 0:  // any lengths: mostly incomplete or oversubscribed
          // 257 to 288 lengths here and 1 to 32 below cover all the header's count fields can
          // express, including counts above the 286 and 30 that zlib accepts.
          header.litlenLengths = LengthsFrom(source, 257 + source.Byte() % 32, 15);
          header.distanceLengths = LengthsFrom(source, 1 + source.Byte() % 32, 15);
          break;
        case 1: {  // a valid code with one length moved by one
          ChooseCodeLengths(header, symbols);
          std::vector<std::uint8_t>& lengths = source.Chance(3) ? header.distanceLengths : header.litlenLengths;
          std::uint8_t& length = lengths[source.Word() % lengths.size()];
          // Clamped to 0 to 15, so a length already at the limit stays and the code remains valid.
          // Otherwise a shorter length tends to oversubscribe the code and a longer one to leave
          // it incomplete.
          length = static_cast<std::uint8_t>(source.Chance(2) ? std::min(15, length + 1) : std::max(0, length - 1));
          break;
        }
        case 2: header.codeLengthLengths = LengthsFrom(source, 19, 7); break;
        case 3: header.runs = false; break;
        case 4: {
          std::vector<DeflateSymbol> lengths;
          const unsigned count = source.Byte() % 40;
          for (unsigned i = 0; i < count; ++i) {
            // Any of the 19 code-length symbols, with nothing to keep the total within the
            // announced counts. The extra bits fit their fields: two for 16, three for 17 and
            // seven for 18. The symbol travels in `value` and its extra bits in `distance`.
            const std::uint32_t symbol = source.Byte() % 19;
            const std::uint32_t extra = symbol == 16   ? source.Byte() % 4
                                        : symbol == 17 ? source.Byte() % 8
                                        : symbol == 18 ? source.Byte() % 128
                                                       : 0;
            lengths.push_back({DeflateSymbol::kLiteral, symbol, extra, {}, {}});
          }
          header.rawLengthSymbols = lengths;
          break;
        }
        default: break;  // chosen from the symbols
      }
      PutDynamicBlock(bits, last, header, symbols);
    }
    if (last) break;
  }
  std::uint16_t head = 0x789C;
  switch (source.Byte() % 32) {
    case 0: head = static_cast<std::uint16_t>(source.Word()); break;
    // 0x78BB is 30907 = 31 * 997, so it passes the header's check and the dictionary bit is what
    // stops the decode.
    case 1: head = 0x78BB; break;  // a preset dictionary
    case 2: head = 0x8817; break;  // a window of 2^16 bytes
    case 3: head = 0x081D; break;  // a window of 2^8 bytes
    default: break;
  }
  return ZlibWrap(bits, output, head);
}

// Puts a stop of the inflater into the terms of uncompress. Running out of input or room counts as
// too long only when a nonempty room is exactly full; with room left over the stream is damaged,
// as uncompress reports it. The check is looked at only once the stream has ended.
StreamVerdict VerdictOf(inflate::Stop stop, bool checkMatches, std::size_t produced, std::size_t capacity) {
  if (stop == inflate::Stop::kStreamEnd) return checkMatches ? StreamVerdict::kComplete : StreamVerdict::kDamaged;
  if (stop == inflate::Stop::kInputEnded || stop == inflate::Stop::kOutputFull) {
    return capacity != 0 && produced == capacity ? StreamVerdict::kTooLong : StreamVerdict::kDamaged;
  }
  return StreamVerdict::kDamaged;
}

const char* Name(StreamVerdict verdict) {
  switch (verdict) {
    case StreamVerdict::kComplete: return "complete";
    case StreamVerdict::kDamaged: return "damaged";
    case StreamVerdict::kTooLong: return "too long";
  }
  return "?";
}

std::string Disagree(const char* what, StreamVerdict zlib, std::size_t zlibProduced, StreamVerdict ours,
                     std::size_t ourProduced) {
  return std::string(what) + ": zlib " + Name(zlib) + " (" + std::to_string(zlibProduced) + " bytes), inflater " +
         Name(ours) + " (" + std::to_string(ourProduced) + " bytes)";
}

// Serves the parallel decode from memory. An offset past the end is clamped to it and gives 0
// bytes, and a read across the end gives just the bytes there are.
std::size_t ReadStream(void* context, std::uint64_t offset, void* buffer, std::size_t count, const StopCheck&,
                       Outcome&) {
  const Bytes& stream = *static_cast<const Bytes*>(context);
  const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(offset, stream.size()));
  const std::size_t given = std::min(count, stream.size() - start);
  std::memcpy(buffer, stream.data() + start, given);
  return given;
}

// A place where decoding can resume: the output produced before it, the bit where its block's
// header starts, and the bit to go on from. At a boundary the two bits are the same.
struct Mark {
  std::size_t output;
  std::uint64_t headerBit;
  std::uint64_t bit;
  bool boundary;
};

}  // namespace

InflateCase InflateCaseOf(const std::uint8_t* data, std::size_t size) {
  Source source{data, size};
  InflateCase input;
  // Thirteen bytes of settings are taken in a fixed order before the stream's own bytes. Changing
  // that order or the size of a read gives every saved input another meaning.
  const std::uint32_t mode = source.Byte() % 8;
  input.spanBytes = 1 + source.Word() % 4096;
  input.markInterval = 1 + source.Word() % 9000;
  input.threads = 1 + source.Byte() % 4;
  const std::uint32_t chunking = source.Byte();
  // 1 to 16 KiB. A chunking byte of 13 gives 1024 << 3 = 8192, and its bit 8 also has the stream
  // read in pieces.
  input.chunkOutput = std::size_t{1024} << (chunking % 5);
  input.readInPieces = (chunking & 8u) != 0;
  const std::uint32_t capacityKind = source.Byte() % 8;
  const std::uint32_t capacityDelta = source.Byte();
  const std::uint32_t damage = source.Byte() % 10;
  const std::uint32_t where = source.Word();
  const std::uint32_t flip = source.Byte();
  // Stays 0 for mode 0 and wherever Seal does not reach an end, and most capacity kinds below then
  // give no room at all.
  std::size_t inflatedBytes = 0;
  if (mode < 2) {
    input.stream = source.Rest(65536);
    if (mode == 1) Seal(input.stream, inflatedBytes);
  } else if (mode == 2) {
    const Bytes payload = source.Rest(32768);
    const int level = static_cast<int>(capacityDelta % 10);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategies[flip % 5]);
    // deflateBound leaves room for the whole stream in the single Z_FINISH call; the resize
    // afterwards cuts the vector to the bytes written.
    input.stream.resize(deflateBound(&z, static_cast<uLong>(payload.size())) + 8);
    z.next_in = const_cast<Bytef*>(payload.data());
    z.avail_in = static_cast<uInt>(payload.size());
    z.next_out = input.stream.data();
    z.avail_out = static_cast<uInt>(input.stream.size());
    deflate(&z, Z_FINISH);
    input.stream.resize(z.total_out);
    deflateEnd(&z);
    inflatedBytes = payload.size();
  } else {
    input.stream = StructuredStream(source);
    Seal(input.stream, inflatedBytes);
  }
  Bytes& stream = input.stream;
  if (!stream.empty()) {
    // Values 0 to 3 and 9 leave the stream whole. Case 5 may cut it to nothing, while case 6 adds
    // bytes after the end, which uncompress ignores.
    switch (damage) {
      case 4: stream[where % stream.size()] ^= static_cast<std::uint8_t>(1u << (flip % 8)); break;
      case 5: stream.resize(where % (stream.size() + 1)); break;
      case 6: stream.insert(stream.end(), {1, 2, 3, static_cast<std::uint8_t>(flip)}); break;
      case 7: stream.back() ^= 1; break;
      case 8:
        stream[where % stream.size()] ^= static_cast<std::uint8_t>(1u << (flip % 8));
        // Sealed again, so that if the changed data still decode to an end, a difference in the
        // bytes is not hidden behind a failed check.
        Seal(stream, inflatedBytes);
        break;
      default: break;
    }
  }
  switch (capacityKind) {
    // Short by 1 to 8 bytes, or 0 when that would go below zero: 100 bytes with a delta of 10 give
    // 100 - 1 - 2 = 97.
    case 1: input.capacity = inflatedBytes > 1 + capacityDelta % 8 ? inflatedBytes - 1 - capacityDelta % 8 : 0; break;
    case 2: input.capacity = inflatedBytes + capacityDelta; break;
    case 3: input.capacity = 0; break;
    case 4: input.capacity = capacityDelta; break;
    default: input.capacity = inflatedBytes; break;
  }
  return input;
}

std::string CheckInflaterAgainstZlib(const InflateCase& input, InflateObservations& seen) {
  const Bytes& stream = input.stream;
  const std::size_t capacity = input.capacity;

  // zlib: the verdict, the bytes and how many; and its message.
  Bytes expected(capacity, 0);
  // A target for uncompress when there is no room, as the data pointer of an empty vector may be
  // null.
  std::uint8_t spare = 0;
  uLongf zlibBytes = capacity;
  seen.zlibResult = uncompress(capacity == 0 ? &spare : expected.data(), &zlibBytes, stream.data(),
                               static_cast<uLong>(stream.size()));
  const std::size_t zlibProduced = capacity == 0 ? 0 : zlibBytes;
  seen.zlibProduced = zlibProduced;
  const StreamVerdict zlibVerdict = seen.zlibResult == Z_OK          ? StreamVerdict::kComplete
                                    : seen.zlibResult == Z_BUF_ERROR ? StreamVerdict::kTooLong
                                                                     : StreamVerdict::kDamaged;
  {
    // One byte more than the capacity, so that the room is never empty. This run only gathers the
    // message; its result is not compared.
    Bytes room(capacity + 1);
    z_stream z{};
    if (inflateInit(&z) == Z_OK) {
      z.next_in = const_cast<Bytef*>(stream.data());
      z.avail_in = static_cast<uInt>(stream.size());
      z.next_out = room.data();
      z.avail_out = static_cast<uInt>(room.size());
      ::inflate(&z, Z_FINISH);
      if (z.msg != nullptr) {
        std::uint32_t hash = 2166136261u;
        for (const char* c = z.msg; *c != 0; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
        // 1 to 63, which keeps 0 free for no message.
        seen.zlibMessage = 1 + hash % 63;
      }
      inflateEnd(&z);
    }
  }

  // The whole stream in one call.
  Bytes whole(capacity, 0);
  const inflate::StreamResult result = inflate::InflateZlibStream(stream.data(), stream.size(), whole.data(), capacity);
  if (result.verdict != zlibVerdict || result.produced != zlibProduced) {
    return Disagree("whole stream", zlibVerdict, zlibProduced, result.verdict, result.produced);
  }
  // Compares the whole room, not just the bytes produced: both vectors began as zeros, so a write
  // past the reported end shows up too.
  if (whole != expected) return "whole stream: the bytes differ";
  // With no room only the verdict and count of the whole stream are compared; the passes below
  // need a capacity above 0.
  if (capacity == 0) return {};

  // In spans.
  {
    const auto state = std::make_unique<inflate::InflateState>();
    Bytes output(capacity, 0);
    inflate::ByteOutput out{output.data(), capacity, 0};
    inflate::Stop stop = inflate::Stop::kInputEnded;
    std::size_t end = 0;
    while (stop == inflate::Stop::kInputEnded && end < stream.size()) {
      end = std::min(stream.size(), end + input.spanBytes);
      // The first byte not fully consumed, as state->bit counts from the start of the stream. At
      // bit 83 this is byte 10, of which three bits are already used; the state carries that
      // position from span to span.
      const auto first = static_cast<std::size_t>(state->bit / 8);
      stop = inflate::Inflate(*state, {stream.data() + first, first, end - first}, out);
    }
    seen.inflaterStop = static_cast<unsigned>(stop);
    // Clears up to kOutputSlack bytes after the output, bounded by the room, because the
    // comparison below covers the full capacity and `expected` holds zeros there.
    std::memset(output.data() + out.produced, 0, std::min(inflate::kOutputSlack, capacity - out.produced));
    const bool checkMatches =
        inflate::UpdateAdler32(inflate::kAdlerStart, output.data(), out.produced) == state->trailer;
    const StreamVerdict verdict = VerdictOf(stop, checkMatches, out.produced, capacity);
    if (verdict != zlibVerdict || out.produced != zlibProduced) {
      return Disagree("in spans", zlibVerdict, zlibProduced, verdict, out.produced);
    }
    if (output != expected) return "in spans: the bytes differ";
  }

  // Checkpoints: the whole decode stopping at every interval of output and
  // every block boundary.
  std::vector<Mark> marks;
  {
    const auto state = std::make_unique<inflate::InflateState>();
    Bytes output(capacity, 0);
    inflate::ByteOutput out{output.data(), capacity, 0};
    const inflate::InflateInput all{stream.data(), 0, stream.size()};
    for (;;) {
      inflate::InflateLimits limits;
      // The next multiple of the interval strictly above the output so far: with an interval of
      // 100, 99 leads to 100 and 100 leads to 200. A target already reached would keep the loop
      // from advancing.
      limits.markOutput = (out.produced / input.markInterval + 1) * input.markInterval;
      // One past the current bit, so that the boundary just stopped at does not count again.
      limits.blockEndBit = state->bit + 1;
      const inflate::Stop stop = inflate::Inflate(*state, all, out, limits);
      // A mark that falls on a block header matches none of the three branches: it is not
      // recorded, and the decode simply goes on.
      if (stop == inflate::Stop::kMark && state->phase != inflate::Phase::kBlockHeader) {
        marks.push_back({out.produced, state->blockHeaderBit, state->bit, false});
      } else if (stop == inflate::Stop::kBlockEnd) {
        marks.push_back({out.produced, state->bit, state->bit, true});
      } else if (stop != inflate::Stop::kMark) {
        break;
      }
    }
  }
  const std::size_t picks = std::min<std::size_t>(marks.size(), 6);
  for (std::size_t pick = 0; pick < picks; ++pick) {
    // Spreads at most six picks over the marks: with 100 of them, 0, 19, 38, 57, 76 and 95.
    const Mark& mark = marks[(pick * 7919) % marks.size()];
    const auto state = std::make_unique<inflate::InflateState>();
    const inflate::InflateInput all{stream.data(), 0, stream.size()};
    if (mark.boundary) {
      inflate::StartAtBlockHeader(*state, mark.bit);
    } else if (inflate::EnterBlock(*state, all, mark.headerBit, mark.bit) != inflate::Stop::kMark) {
      return "a checkpoint inside a block cannot be entered";
    }
    // Near the start of the output there is less history than a full window, so only the bytes
    // that exist are offered.
    const std::size_t windowBytes = std::min(mark.output, inflate::kWindowBytes);
    Bytes rest(capacity - mark.output, 0);
    inflate::ByteOutput out{rest.data(), rest.size(), 0, expected.data() + mark.output - windowBytes, windowBytes};
    const inflate::Stop stop = inflate::Inflate(*state, all, out);
    ++seen.checkpoints;
    // The resumed decode sees only the tail, so its checksum is joined to that of zlib's bytes
    // before the mark; the trailer covers both.
    const std::uint32_t adler =
        inflate::CombineAdler32(inflate::UpdateAdler32(inflate::kAdlerStart, expected.data(), mark.output),
                                inflate::UpdateAdler32(inflate::kAdlerStart, rest.data(), out.produced), out.produced);
    const std::size_t produced = mark.output + out.produced;
    const StreamVerdict verdict = VerdictOf(stop, adler == state->trailer, produced, capacity);
    if (verdict != zlibVerdict || produced != zlibProduced) {
      return Disagree(mark.boundary ? "from a block boundary" : "from inside a block", zlibVerdict, zlibProduced,
                      verdict, produced);
    }
    if (!std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(out.produced),
                    expected.begin() + static_cast<std::ptrdiff_t>(mark.output))) {
      return "from a checkpoint: the bytes differ";
    }
  }

  // Without the window, from the last block boundary.
  const auto boundary = std::find_if(marks.rbegin(), marks.rend(), [](const Mark& m) { return m.boundary; });
  if (boundary != marks.rend()) {
    const Mark& mark = *boundary;
    const auto state = std::make_unique<inflate::InflateState>();
    const inflate::InflateInput all{stream.data(), 0, stream.size()};
    inflate::StartAtBlockHeader(*state, mark.bit);
    const std::size_t room = capacity - mark.output;
    std::vector<std::uint16_t> symbols(room);
    inflate::SymbolOutput symbolOut{symbols.data(), room, 0};
    inflate::Stop stop = inflate::InflateSymbols(*state, all, symbolOut);
    seen.speculative = 1;
    const std::size_t known = std::min(mark.output, inflate::kWindowBytes);
    // Only the newest `known` bytes of the window exist. This test must come before the lookup
    // below, whose index would otherwise wrap below zero.
    if (symbolOut.nearestWindowByte < inflate::kWindowBytes - known) {
      // A distance reaches before the stream's start: zlib finds it damaged.
      if (zlibVerdict != StreamVerdict::kDamaged) return "a marker before the stream's start, yet zlib does not fail";
    } else {
      Bytes resolved(room, 0);
      const std::uint8_t* const window = expected.data() + mark.output - known;
      for (std::size_t i = 0; i < symbolOut.produced; ++i) {
        const std::uint16_t symbol = symbols[i];
        // Values below kFirstMarker are plain bytes; the others count from the oldest byte of a
        // full window. With a window of 32768 and 1000 bytes known, marker offset 31768 is
        // window[0].
        resolved[i] = symbol < inflate::kFirstMarker
                          ? static_cast<std::uint8_t>(symbol)
                          : window[symbol - inflate::kFirstMarker - (inflate::kWindowBytes - known)];
      }
      std::size_t produced = symbolOut.produced;
      // The rest can be decoded straight to bytes, with the resolved output as its window. That
      // window starts kWindowBytes before the current end, so at least that many symbols must have
      // been produced by then.
      if (stop == inflate::Stop::kMarkerFree) {
        inflate::ByteOutput byteOut{resolved.data() + produced, room - produced, 0,
                                    resolved.data() + produced - inflate::kWindowBytes, inflate::kWindowBytes};
        stop = inflate::Inflate(*state, all, byteOut);
        produced += byteOut.produced;
      }
      seen.speculative = 2;
      const std::uint32_t adler =
          inflate::CombineAdler32(inflate::UpdateAdler32(inflate::kAdlerStart, expected.data(), mark.output),
                                  inflate::UpdateAdler32(inflate::kAdlerStart, resolved.data(), produced), produced);
      const StreamVerdict verdict = VerdictOf(stop, adler == state->trailer, mark.output + produced, capacity);
      if (verdict != zlibVerdict || mark.output + produced != zlibProduced) {
        return Disagree("without the window", zlibVerdict, zlibProduced, verdict, mark.output + produced);
      }
      if (!std::equal(resolved.begin(), resolved.begin() + static_cast<std::ptrdiff_t>(produced),
                      expected.begin() + static_cast<std::ptrdiff_t>(mark.output))) {
        return "without the window: the bytes differ";
      }
    }
  }

  // On several threads.
  seen.parallelOutcome = 2;
  if (input.threads > 0) {
    Bytes output(capacity, 0);
    inflate::ParallelInflateOptions options;
    options.threads = input.threads;
    options.chunkOutputBytes = input.chunkOutput;
    // Names the input range here, hiding the decoded bytes called `whole` above.
    RangeInput whole;
    whole.size = stream.size();
    ByteSource file;
    file.read = ReadStream;
    // The context is an untyped pointer to non-const; ReadStream turns it back into const Bytes
    // and only reads.
    file.context = const_cast<Bytes*>(&stream);
    file.positioned = true;
    file.size = stream.size();
    if (input.readInPieces) {
      whole.source = &file;
    } else {
      whole.bytes = stream.data();
    }
    const inflate::ParallelInflateResult parallel = inflate::InflateInParallel(whole, output.data(), capacity, options);
    seen.parallelOutcome = parallel.outcome == inflate::ParallelOutcome::kComplete ? 0 : 1;
    seen.chunksTaken = parallel.chunksTaken;
    // Any other outcome is not held against the inflater, even where zlib completes; only a result
    // reported as complete must match in verdict, count and bytes.
    if (parallel.outcome == inflate::ParallelOutcome::kComplete) {
      if (zlibVerdict != StreamVerdict::kComplete || parallel.produced != zlibProduced) {
        return Disagree("on threads", zlibVerdict, zlibProduced, StreamVerdict::kComplete, parallel.produced);
      }
      if (output != expected) return "on threads: the bytes differ";
    }
  }
  return {};
}

}  // namespace vexload::testing
