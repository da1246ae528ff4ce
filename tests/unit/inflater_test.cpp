// The library's inflater against zlib's `uncompress`, which is the reference
// on every stream: the same verdict (complete, damaged, too long for the
// room), the same bytes and the same count produced. Streams zlib writes at
// every level and strategy, whole and damaged; streams written block by
// block with the codes and symbols zlib's rules turn on; streams resumed at a
// block boundary or between two symbols of a block with their window; fed in
// spans of any size; decoded without their window into markers.
#include "readers/inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "readers/adler32.h"
#include "readers/zlib_stream.h"
#include "tests/support/deflate_writer.h"

namespace vexload::inflate {
namespace {

using testing::Bytes;
using testing::DeflateBits;
using testing::DeflateSymbol;
using testing::DynamicHeader;

// The common form to which both decoders' results are brought, so that ExpectAsZlib can compare
// them field by field. The destination starts zeroed, so two equal decodes also leave equal tails
// after the last byte produced.
struct Outcome {
  StreamVerdict verdict;
  std::size_t produced;
  Bytes bytes;  // the whole destination, zero where nothing was written
};

// Runs the reference decoder and translates its result. The verdict starts as damaged but is set
// from the return code in every case.
Outcome WithZlib(const Bytes& stream, std::size_t capacity) {
  Outcome outcome{StreamVerdict::kDamaged, 0, Bytes(capacity, 0)};
  // An empty vector may have a null data pointer, so with no room uncompress is given the address
  // of this byte instead, along with a length of 0.
  std::uint8_t spare = 0;
  // Both an argument and a result: the room on entry, the count of bytes written on return.
  uLongf produced = capacity;
  const int result = uncompress(capacity == 0 ? &spare : outcome.bytes.data(), &produced, stream.data(),
                                static_cast<uLong>(stream.size()));
  // Only a lack of room gives the too-long verdict; every other error code counts as damage, a
  // stream that needs a preset dictionary included. zlib reports a stream cut short as a data
  // error while room is left, and as a buffer error once the room is full, which several crafted
  // cases below rely on.
  outcome.verdict = result == Z_OK          ? StreamVerdict::kComplete
                    : result == Z_BUF_ERROR ? StreamVerdict::kTooLong
                                            : StreamVerdict::kDamaged;
  // With no room there are no bytes to compare, so the count is fixed at 0 to match the empty
  // vector.
  outcome.produced = capacity == 0 ? 0 : produced;
  return outcome;
}

// The counterpart of WithZlib for the library's own decoder. It passes the exact capacity, so the
// room the inflater believes it has is the size of the vector.
Outcome WithInflater(const Bytes& stream, std::size_t capacity) {
  Outcome outcome{StreamVerdict::kDamaged, 0, Bytes(capacity, 0)};
  const StreamResult result = InflateZlibStream(stream.data(), stream.size(), outcome.bytes.data(), capacity);
  outcome.verdict = result.verdict;
  outcome.produced = result.produced;
  return outcome;
}

// Turns a verdict into words so that a failed comparison prints "damaged" rather than a number.
// The switch has no default; a value outside the three enumerators falls through to "?".
const char* VerdictName(StreamVerdict verdict) {
  switch (verdict) {
    case StreamVerdict::kComplete: return "complete";
    case StreamVerdict::kDamaged: return "damaged";
    case StreamVerdict::kTooLong: return "too long";
  }
  return "?";
}

// The same verdict as zlib and, when complete, the same count and bytes.
void ExpectAsZlib(const Bytes& stream, std::size_t capacity, const std::string& what) {
  const Outcome expected = WithZlib(stream, capacity);
  const Outcome actual = WithInflater(stream, capacity);
  // One side is made a std::string so that the texts are compared, not two pointers. A failed
  // ASSERT leaves only this helper: the calling loops go on with their next stream.
  ASSERT_EQ(VerdictName(actual.verdict), std::string(VerdictName(expected.verdict))) << what;
  // After damage or a lack of room the two decoders may have stopped at different bytes, so their
  // partial output is not held against each other.
  if (expected.verdict != StreamVerdict::kComplete) return;
  ASSERT_EQ(actual.produced, expected.produced) << what;
  ASSERT_TRUE(actual.bytes == expected.bytes) << what;
}

// Writes one whole zlib stream in a single deflate call. An encoder that cannot be set up gives an
// empty stream, not a failure of its own.
Bytes Compress(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) return {};
  // deflateBound is asked after deflateInit2, so it reckons with this level and strategy. That
  // bound is what lets one call with Z_FINISH end the stream; with less room deflate could stop
  // halfway, and the resize below would keep a cut stream.
  Bytes stream(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  deflate(&z, Z_FINISH);
  stream.resize(z.total_out);
  deflateEnd(&z);
  return stream;
}

// 12-bit samples of a noisy gradient, little-endian: what the format's
// deflate blocks mostly hold.
Bytes ImageSamples(std::size_t samples, unsigned noise, std::uint64_t seed = 7) {
  Bytes bytes(2 * samples);
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i < samples; ++i) {
    // The gradient rises by 3 per column and per row of a 512-wide image, plus noise from 0 to
    // `noise` inclusive. Sample 513 is column 1 of row 1: 400 + 2 * 3 = 406 before noise, stored
    // as 0x96, 0x01. The gradient peaks at 400 + 1022 * 3 = 3466, so the clamp to 4095 acts only
    // for noise above 629.
    const auto value = static_cast<std::uint16_t>(
        std::min<std::uint64_t>(4095, 400 + (i % 512 + i / 512 % 512) * 3 + random() % (noise + 1)));
    bytes[2 * i] = static_cast<std::uint8_t>(value);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return bytes;
}

// Bytes with no pattern for deflate to use, which makes it fall back on stored blocks. The same
// seed gives the same bytes in every run, so a failure can be repeated.
Bytes RandomBytes(std::size_t count, std::uint64_t seed) {
  Bytes bytes(count);
  std::mt19937_64 random(seed);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes Text(std::size_t count) {
  const std::string words = "the quick brown fox jumps over the lazy dog and the deflate stream goes on ";
  Bytes bytes(count);
  // Steps through the 75 characters seven at a time; 7 and 75 share no factor, so 75 steps visit
  // each character once. The i / 91 term moves the phase by one every 91 bytes, which breaks up
  // the plain period of 75 and gives matches of varied distance and length.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(words[(i * 7 + i / 91) % words.size()]);
  return bytes;
}

struct Content {
  std::string name;
  Bytes data;
};

// The inputs for the zlib-written streams. The order matters: the resume test takes the mixed
// entry by its index, 4, so a new entry belongs at the end.
std::vector<Content> Contents() {
  Bytes mixed = ImageSamples(15000, 9);
  const Bytes noise = RandomBytes(70000, 3);
  // The offset is even, so the samples after the noise keep their byte order. The result is 30000
  // + 70000 = 100000 bytes.
  mixed.insert(mixed.begin() + 10000, noise.begin(), noise.end());  // stored blocks amid compressed ones
  return {{"image", ImageSamples(20000, 9)},
          {"smooth image", ImageSamples(20000, 1)},
          {"text", Text(50000)},
          {"random", RandomBytes(90000, 5)},
          {"mixed", mixed},
          {"one byte", Bytes{0x41}},
          {"empty", Bytes{}}};
}

TEST(InflaterTest, AgreesWithUncompressOnZlibStreamsWholeAndDamaged) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_FIXED};
  for (const Content& content : Contents()) {
    for (const int level : {0, 1, 6, 9}) {
      for (const int strategy : strategies) {
        // Level 0 only stores, whatever the strategy, so the other strategies would repeat the
        // same stream.
        if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;
        const Bytes stream = Compress(content.data, level, strategy);
        const std::string what =
            content.name + " level " + std::to_string(level) + " strategy " + std::to_string(strategy);
        const std::size_t size = content.data.size();
        // Exact room, one byte more, one byte less and none. For empty content size - 1 would wrap
        // round to a huge capacity, so 0 is used instead.
        for (const std::size_t capacity : {size, size + 1, size == 0 ? 0 : size - 1, std::size_t{0}}) {
          ExpectAsZlib(stream, capacity, what + " capacity " + std::to_string(capacity));
        }
        // Cut anywhere, the check and the last bytes of the data included.
        for (std::size_t keep = 0; keep < stream.size(); keep += 1 + stream.size() / 19) {
          ExpectAsZlib(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(keep)), size,
                       what + " cut to " + std::to_string(keep));
        }
        // Up to four bytes back the cut falls in the Adler-32 check; five and six reach into the
        // deflate data, an area the coarse steps above can miss.
        for (std::size_t back = 1; back <= 6 && back <= stream.size(); ++back) {
          ExpectAsZlib(Bytes(stream.begin(), stream.end() - static_cast<std::ptrdiff_t>(back)), size,
                       what + " cut " + std::to_string(back) + " before the end");
        }
        // A flipped bit: most of them damage the data so that the decode
        // stops at another place than the check.
        for (std::size_t at = 0; at < stream.size(); at += 1 + stream.size() / 17) {
          Bytes flipped = stream;
          // The bit moves with the position, so the flips do not all hit the same bit of a byte.
          flipped[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
          ExpectAsZlib(flipped, size, what + " bit flipped at " + std::to_string(at));
          // A flip can make the stream decode to more than the original. With exact room that ends
          // in a lack of room; 300 more bytes let the decode run on to the damage behind it, so
          // both orders of events are compared.
          ExpectAsZlib(flipped, size + 300, what + " bit flipped at " + std::to_string(at) + ", room to spare");
        }
        // uncompress stops at the end of the stream and ignores what follows it, so the inflater
        // must not take the three bytes for damage.
        Bytes trailing = stream;
        trailing.insert(trailing.end(), {1, 2, 3});
        ExpectAsZlib(trailing, size, what + " bytes after the end");
      }
    }
  }
}

// ---- streams written block by block ----------------------------------------

struct CraftedCase {
  std::string name;
  std::function<Bytes()> stream;
  std::size_t capacity;
  StreamVerdict verdict;
};

// Adds no end-of-block symbol: callers append it, or leave it out to continue the block with raw
// codes. The cast keeps characters above 127 from becoming negative symbols.
std::vector<DeflateSymbol> Literals(const std::string& text) {
  std::vector<DeflateSymbol> symbols;
  for (const char c : text) symbols.push_back(DeflateSymbol::Literal(static_cast<std::uint8_t>(c)));
  return symbols;
}

std::vector<DeflateSymbol> With(std::vector<DeflateSymbol> symbols, std::initializer_list<DeflateSymbol> more) {
  symbols.insert(symbols.end(), more.begin(), more.end());
  return symbols;
}

// One block and the zlib wrapper whose check is that of `inflated`.
Bytes OneBlock(const std::function<void(DeflateBits&)>& put, const Bytes& inflated) {
  // `put` has to set the last-block flag on its final block itself. In damaged cases that pass the
  // intended bytes the check is right, so a decoder that overlooked the fault would report a
  // complete stream and fail the test.
  DeflateBits bits;
  put(bits);
  return testing::ZlibWrap(bits, inflated);
}

Bytes Inflated(const std::vector<DeflateSymbol>& symbols) {
  Bytes out;
  testing::AppendInflated(out, symbols);
  return out;
}

// A dynamic block of the symbols with the header changed by change.
Bytes DynamicWith(const std::vector<DeflateSymbol>& symbols, const std::function<void(DynamicHeader&)>& change,
                  const Bytes& inflated) {
  // `change` edits a fresh header for each case, so no case sees another's edits. The captures by
  // reference are sound because OneBlock calls the lambda before it returns.
  DynamicHeader header;
  change(header);
  return OneBlock([&](DeflateBits& bits) { testing::PutDynamicBlock(bits, true, header, symbols); }, inflated);
}

// Lengths that make a complete code of every symbol the block uses: 8 bits
// for the 256 literals, 9 for the rest of the first 512 codes' room.
DynamicHeader FullHeader() {
  // The base for cases that spoil one thing at a time: since both codes are exactly complete,
  // changing a single length makes them oversubscribed or incomplete.
  DynamicHeader header;
  header.litlenLengths.assign(286, 0);
  std::fill(header.litlenLengths.begin(), header.litlenLengths.begin() + 256, 9);
  std::fill(header.litlenLengths.begin() + 256, header.litlenLengths.end(), 9);
  // 286 codes of 9 bits leave 512 - 286 unused: lengthen the room by
  // shortening 226 literals to 8 bits (226 * 2 + 60 = 512).
  std::fill(header.litlenLengths.begin(), header.litlenLengths.begin() + 226, 8);
  // Counted in slots of 5 bits, 28 codes take 28 and the two of 4 bits take 2 each: 28 + 4 = 32,
  // the whole room.
  header.distanceLengths.assign(30, 5);
  header.distanceLengths[30 - 1] = 5;
  // 30 distance codes of 5 bits leave two unused: two of 4 bits fill them.
  header.distanceLengths[0] = 4;
  header.distanceLengths[1] = 4;
  return header;
}

// The table of rules on which a decoder could differ from zlib. The lambdas run after this
// function has returned, so they copy the locals they use with [=]; a capture by reference of
// `fixed`, `abcd` or `abcdBytes` would dangle.
std::vector<CraftedCase> CraftedCases() {
  const std::vector<DeflateSymbol> abcd = With(Literals("abcd"), {DeflateSymbol::End()});
  const Bytes abcdBytes = Inflated(abcd);
  const auto fixed = [](const std::vector<DeflateSymbol>& symbols) {
    return OneBlock([&](DeflateBits& bits) { testing::PutFixedBlock(bits, true, symbols); }, Inflated(symbols));
  };
  // An empty fixed block behind a chosen two-byte zlib header, so only the header decides the
  // verdict. The header must be a multiple of 31: the cases below add (31 - h % 31) % 31 to make
  // it so, 0x7700 becoming 0x7709. At most 30 is added, which stays in the low five bits and
  // leaves the dictionary flag alone.
  const auto header = [](std::uint16_t head) {
    return [head] {
      DeflateBits bits;
      testing::PutFixedBlock(bits, true, {DeflateSymbol::End()});
      return testing::ZlibWrap(bits, {}, head);
    };
  };
  std::vector<CraftedCase> cases = {
      {"stored block",
       [] {
         const Bytes data = {1, 2, 3};
         return OneBlock([&](DeflateBits& bits) { testing::PutStoredBlock(bits, true, data); }, data);
       },
       3, StreamVerdict::kComplete},
      {"stored length without its complement",
       [] {
         const Bytes data = {1, 2, 3};
         // A stored block repeats its length as a 16-bit complement, 0xFFFC for the length 3; zlib
         // refuses the block when the two do not agree.
         return OneBlock([&](DeflateBits& bits) { testing::PutStoredBlock(bits, true, data, 0xFFFF); }, data);
       },
       3, StreamVerdict::kDamaged},
      {"empty stored blocks",
       [] {
         return OneBlock(
             [](DeflateBits& bits) {
               testing::PutStoredBlock(bits, false, {});
               testing::PutStoredBlock(bits, true, {});
             },
             {});
       },
       4, StreamVerdict::kComplete},
      {"block type 3", [] { return OneBlock([](DeflateBits& bits) { testing::PutBits(bits, 7, 3); }, {}); }, 4,
       StreamVerdict::kDamaged},
      {"fixed block", [=] { return fixed(abcd); }, 4, StreamVerdict::kComplete},
      {"fixed length symbol 286",
       [=] {
         DeflateSymbol match = DeflateSymbol::Match(3, 1);
         // The fixed code assigns bits to 286 and 287, but no length belongs to them. The decoder
         // thus reads a well-formed code and must still refuse it.
         match.lengthCode = 286;
         return fixed(With(Literals("ab"), {match, DeflateSymbol::End()}));
       },
       10, StreamVerdict::kDamaged},
      {"fixed length symbol 287",
       [=] {
         DeflateSymbol match = DeflateSymbol::Match(3, 1);
         match.lengthCode = 287;
         return fixed(With(Literals("ab"), {match, DeflateSymbol::End()}));
       },
       10, StreamVerdict::kDamaged},
      {"fixed distance symbol 30",
       [] {
         DeflateBits bits;
         testing::PutFixedBlock(bits, true, Literals("ab"));
         // In the fixed code symbols 256 to 279 are 7-bit codes counted from 0, so 257 is code 1.
         // The codes are put by hand because distance symbol 30 stands for no distance that a
         // Match could name.
         testing::PutCode(bits, 257 - 256, 7);  // length 3
         testing::PutCode(bits, 30, 5);
         testing::PutBits(bits, 0, 16);
         return testing::ZlibWrap(bits, {});
       },
       10, StreamVerdict::kDamaged},
      {"length 284 with 31 extra: 258",
       [=] {
         DeflateSymbol match = DeflateSymbol::Match(258, 1);
         // Length 258 has its own symbol, 285. Symbol 284 starts at 227 with five extra bits, so
         // 227 + 31 also reaches 258, and zlib accepts it. The output is 1 + 258 = 259 bytes.
         match.lengthCode = 284;
         match.lengthExtra = 31;
         DeflateBits bits;
         testing::PutFixedBlock(bits, true, With(Literals("x"), {match, DeflateSymbol::End()}));
         return testing::ZlibWrap(bits, Bytes(259, 'x'));
       },
       259, StreamVerdict::kComplete},
      {"distance to the output's first byte",
       [=] {
         // Four bytes are out when a distance of 4 is met, the farthest that is still valid.
         return fixed(With(Literals("abcd"), {DeflateSymbol::Match(4, 4), DeflateSymbol::End()}));
       },
       8, StreamVerdict::kComplete},
      {"distance one before the output's start",
       [] {
         DeflateBits bits;
         testing::PutFixedBlock(bits, true, With(Literals("abcd"), {DeflateSymbol::Match(4, 5), DeflateSymbol::End()}));
         // The check is that of the output if the byte before the start were read as 0. A decoder
         // that let the distance pass would find the check right, so only the distance test can
         // yield the damaged verdict.
         return testing::ZlibWrap(bits, Bytes{'a', 'b', 'c', 'd', 0, 'a', 'b', 'c'});
       },
       8, StreamVerdict::kDamaged},
      {"all the codes",
       [=] {
         // The output is 8 + 258 + 3 = 269 bytes, exactly the room given.
         const std::vector<DeflateSymbol> symbols = With(
             Literals("abcdefgh"), {DeflateSymbol::Match(258, 8), DeflateSymbol::Match(3, 2), DeflateSymbol::End()});
         DynamicHeader full = FullHeader();
         return DynamicWith(
             symbols, [&](DynamicHeader& h) { h = full; }, Inflated(symbols));
       },
       269, StreamVerdict::kComplete},
      {"more than 286 literal/length codes",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h = FullHeader();
               // The added length is 0, so the code itself stays complete; only the count of 287
               // breaks the limit.
               h.litlenLengths.push_back(0);
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"more than 30 distance codes",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h = FullHeader();
               // As above for distances: a 31st code of length 0 changes nothing but the count.
               h.distanceLengths.push_back(0);
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"code-length code oversubscribed",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h.codeLengthLengths.assign(19, 0);
               // With symbol 16 below, five codes of 2 bits claim 5/4 of the room.
               for (const unsigned s : {0u, 1u, 8u, 9u}) h.codeLengthLengths[s] = 2;
               h.codeLengthLengths[16] = 2;
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"code-length code incomplete",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h.codeLengthLengths.assign(19, 0);
               for (const unsigned s : {0u, 1u, 8u}) h.codeLengthLengths[s] = 2;
               // Three codes of 2 bits and one of 3 fill 3/4 + 1/8 = 7/8 of the room.
               h.codeLengthLengths[9] = 3;
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"code-length code of one symbol",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h.codeLengthLengths.assign(19, 0);
               // A single one-bit code leaves half the room empty. zlib tolerates that for
               // literal/length and distance codes, as later cases show, but not for the
               // code-length code.
               h.codeLengthLengths[8] = 1;
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"no code-length code: every length 0 from one bit",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h.codeLengthLengths.assign(19, 0);
               // This gives 360 zero bits, more than the 286 + 30 lengths a header may announce.
               // The lengths can therefore all be read as 0, and what makes the block damaged is
               // the missing end-of-block code.
               h.rawLengthSymbols = std::vector<DeflateSymbol>(12, DeflateSymbol::Raw(0, 30));
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"repeat of the previous length first",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               // Symbol 16 repeats the length before it, and here there is none.
               h.rawLengthSymbols = std::vector<DeflateSymbol>{{DeflateSymbol::kLiteral, 16, 0, {}, {}}};
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"repeat past the last length",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h.litlenLengths.assign(257, 0);
               h.litlenLengths[256] = 1;
               h.litlenLengths['a'] = 1;
               h.distanceLengths = {0};
               // The header announces 257 + 1 = 258 lengths. Symbol 18 with 127 extra stands for
               // 11 + 127 = 138 zeros, so the second run would already end at 276.
               std::vector<DeflateSymbol> lengths;
               for (int i = 0; i < 2; ++i) lengths.push_back({DeflateSymbol::kLiteral, 18, 127, {}, {}});  // 276 zeros
               lengths.push_back({DeflateSymbol::kLiteral, 18, 0, {}, {}});  // 11 more: 287 > 258
               h.rawLengthSymbols = lengths;
               h.codeLengthLengths.assign(19, 0);
               h.codeLengthLengths[18] = 1;
               h.codeLengthLengths[1] = 1;
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"a repeat of zeros past the last length, the rest valid",
       [] {
         DynamicHeader h;
         h.litlenLengths.assign(257, 0);
         h.litlenLengths['a'] = 1;
         h.litlenLengths[256] = 1;
         h.distanceLengths = {0};
         // 97 zeros, 1, 158 zeros, 1: then the one distance length as a run
         // of three zeros, two past the end.
         h.rawLengthSymbols = std::vector<DeflateSymbol>{
             {DeflateSymbol::kLiteral, 18, 86, {}, {}},       {DeflateSymbol::kLiteral, 1, 0, {}, {}},
             {DeflateSymbol::kLiteral, 18, 138 - 11, {}, {}}, {DeflateSymbol::kLiteral, 18, 20 - 11, {}, {}},
             {DeflateSymbol::kLiteral, 1, 0, {}, {}},         {DeflateSymbol::kLiteral, 17, 0, {}, {}}};
         h.codeLengthLengths.assign(19, 0);
         // One code of 1 bit and two of 2 bits make a complete code, 1/2 + 1/4 + 1/4. Everything
         // but the overlong run is valid and the check is right, so a decoder that merely clipped
         // the run at the last length would wrongly report a complete stream.
         h.codeLengthLengths[1] = 2;
         h.codeLengthLengths[17] = 2;
         h.codeLengthLengths[18] = 1;
         return OneBlock(
             [&](DeflateBits& bits) {
               testing::PutDynamicBlock(bits, true, h, {DeflateSymbol::Literal('a'), DeflateSymbol::End()});
             },
             Bytes{'a'});
       },
       4, StreamVerdict::kDamaged},
      {"no code for the end of block",
       [=] {
         return DynamicWith(
             Literals("ab"),
             [](DynamicHeader& h) {
               h.litlenLengths.assign(257, 0);
               // The two one-bit codes are complete by themselves; the only fault is that symbol
               // 256 has length 0.
               h.litlenLengths['a'] = 1;
               h.litlenLengths['b'] = 1;
               h.distanceLengths = {0};
             },
             Bytes{'a', 'b'});
       },
       4, StreamVerdict::kDamaged},
      {"literal/length code oversubscribed",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h.litlenLengths.assign(257, 0);
               // With the end of block, five codes of 2 bits: 5/4 of the room.
               for (const unsigned s : {'a', 'b', 'c', 'd'}) h.litlenLengths[s] = 2;
               h.litlenLengths[256] = 2;
               h.distanceLengths = {0};
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"literal/length code incomplete",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h.litlenLengths.assign(257, 0);
               // With the end of block, five codes of 3 bits: 5/8 of the room. More than a single
               // one-bit code is present, so the tolerance for incomplete codes does not apply.
               for (const unsigned s : {'a', 'b', 'c', 'd'}) h.litlenLengths[s] = 3;
               h.litlenLengths[256] = 3;
               h.distanceLengths = {0};
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"literal/length code of the end of block alone, one bit",
       [] {
         DynamicHeader h;
         h.litlenLengths.assign(257, 0);
         // An incomplete code that zlib accepts, since its longest code is one bit. The end of
         // block is the bit 0, and the bit 1 has no symbol.
         h.litlenLengths[256] = 1;
         h.distanceLengths = {0};
         return OneBlock([&](DeflateBits& bits) { testing::PutDynamicBlock(bits, true, h, {DeflateSymbol::End()}); },
                         {});
       },
       4, StreamVerdict::kComplete},
      {"the missing one-bit literal/length code met",
       [] {
         DynamicHeader h;
         h.litlenLengths.assign(257, 0);
         h.litlenLengths[256] = 1;
         h.distanceLengths = {0};
         // The same header as in the case before, with the unassigned bit 1 in the data: the table
         // is accepted, and the damage appears only when that code is read.
         return OneBlock(
             [&](DeflateBits& bits) { testing::PutDynamicBlock(bits, true, h, {DeflateSymbol::Raw(1, 1)}); }, {});
       },
       4, StreamVerdict::kDamaged},
      {"no distance code, literals only",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h.litlenLengths.assign(257, 0);
               // Three codes of 2 bits and two of 3 bits are complete: 3/4 + 2/8 = 1. The single
               // distance length of 0 is allowed as long as no match is read.
               for (const unsigned s : {'a', 'b', 'c'}) h.litlenLengths[s] = 2;
               h.litlenLengths['d'] = 3;
               h.litlenLengths[256] = 3;
               h.distanceLengths = {0};
             },
             abcdBytes);
       },
       4, StreamVerdict::kComplete},
      {"no distance code, a match met",
       [] {
         DynamicHeader h;
         h.litlenLengths.assign(258, 0);
         h.litlenLengths['a'] = 1;
         h.litlenLengths[256] = 2;
         h.litlenLengths[257] = 2;
         h.distanceLengths = {0};
         // The raw zero bit gives the decoder something to read where the distance code should be.
         // The check is that of four 'a', so taking the bit for distance 1 would pass as complete.
         const std::vector<DeflateSymbol> symbols = {DeflateSymbol::Literal('a'), DeflateSymbol::Match(3, 1),
                                                     DeflateSymbol::Raw(0, 1), DeflateSymbol::End()};
         return OneBlock([&](DeflateBits& bits) { testing::PutDynamicBlock(bits, true, h, symbols); }, Bytes(4, 'a'));
       },
       4, StreamVerdict::kDamaged},
      {"one distance code of one bit",
       [] {
         DynamicHeader h;
         h.litlenLengths.assign(258, 0);
         h.litlenLengths['a'] = 1;
         h.litlenLengths[256] = 2;
         h.litlenLengths[257] = 2;
         // One distance code of one bit leaves half the room unused, which zlib accepts as it does
         // for literals and lengths.
         h.distanceLengths = {1};
         const std::vector<DeflateSymbol> symbols = {DeflateSymbol::Literal('a'), DeflateSymbol::Match(3, 1),
                                                     DeflateSymbol::End()};
         return OneBlock([&](DeflateBits& bits) { testing::PutDynamicBlock(bits, true, h, symbols); }, Bytes(4, 'a'));
       },
       4, StreamVerdict::kComplete},
      {"its missing one-bit distance code met",
       [] {
         DynamicHeader h;
         h.litlenLengths.assign(258, 0);
         h.litlenLengths['a'] = 1;
         h.litlenLengths[256] = 2;
         h.litlenLengths[257] = 2;
         h.distanceLengths = {1};
         DeflateBits bits;
         testing::PutDynamicBlock(bits, true, h, {DeflateSymbol::Literal('a')});
         // Canonical codes for the lengths 1, 2, 2 are 0 for 'a', 10 for the end of block and 11
         // for symbol 257, hence the value 3 in 2 bits.
         testing::PutCode(bits, 3, 2);  // length 3
         testing::PutBits(bits, 1, 1);  // the missing distance code
         testing::PutBits(bits, 0, 8);
         return testing::ZlibWrap(bits, Bytes(4, 'a'));
       },
       4, StreamVerdict::kDamaged},
      {"distance code oversubscribed",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h = FullHeader();
               // A third code of 4 bits makes 27 + 3 * 2 = 33 slots out of 32.
               h.distanceLengths[2] = 4;
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"distance code incomplete",
       [=] {
         return DynamicWith(
             abcd,
             [](DynamicHeader& h) {
               h = FullHeader();
               // One code of 4 bits fewer leaves 29 + 2 = 31 of the 32 slots used.
               h.distanceLengths[0] = 5;
             },
             abcdBytes);
       },
       4, StreamVerdict::kDamaged},
      {"header check wrong", header(0x789D), 4, StreamVerdict::kDamaged},
      {"compression method 7", header(static_cast<std::uint16_t>(0x7700 + (31 - 0x7700 % 31) % 31)), 4,
       StreamVerdict::kDamaged},
      {"window of 2^15 bytes", header(0x7801), 4, StreamVerdict::kComplete},
      {"window of 2^16 bytes", header(static_cast<std::uint16_t>(0x8800 + (31 - 0x8800 % 31) % 31)), 4,
       StreamVerdict::kDamaged},
      {"window of 2^8 bytes, a distance beyond it",
       [] {
         DeflateBits bits;
         Bytes data = Text(2000);
         std::vector<DeflateSymbol> symbols = Literals(std::string(data.begin(), data.end()));
         symbols.push_back(DeflateSymbol::Match(10, 1500));
         symbols.push_back(DeflateSymbol::End());
         testing::PutFixedBlock(bits, true, symbols);
         // 0x081D declares a window of 256 bytes, yet the match reaches back 1500. zlib's
         // uncompress does not hold distances to the declared window, so the stream is complete
         // with 2000 + 10 bytes.
         return testing::ZlibWrap(bits, Inflated(symbols), 0x081D);
       },
       2010, StreamVerdict::kComplete},
      {"a preset dictionary",
       [] {
         DeflateBits bits;
         testing::PutFixedBlock(bits, true, {DeflateSymbol::End()});
         DeflateBits withIdentifier;
         // With the dictionary flag set, as in 0x78BB, a four-byte identifier stands between the
         // header and the first block. No dictionary can be handed to uncompress, so a well-formed
         // stream of this kind still counts as damaged.
         withIdentifier.bytes = {0, 0, 0, 1};
         withIdentifier.bytes.insert(withIdentifier.bytes.end(), bits.bytes.begin(), bits.bytes.end());
         return testing::ZlibWrap(withIdentifier, {}, 0x78BB);
       },
       4, StreamVerdict::kDamaged},
      {"a preset dictionary's identifier cut short",
       [] {
         return Bytes{0x78, 0xBB, 0, 0};
       },
       4, StreamVerdict::kDamaged},
      {"check cut short",
       [=] {
         Bytes stream = fixed(abcd);
         stream.resize(stream.size() - 2);
         return stream;
       },
       10, StreamVerdict::kDamaged},
      {"check cut short, the room used up",
       [=] {
         Bytes stream = fixed(abcd);
         // The same cut as in the case before; only the room differs. With all four bytes of room
         // used, zlib cannot tell a missing end from missing room and reports the latter.
         stream.resize(stream.size() - 2);
         return stream;
       },
       4, StreamVerdict::kTooLong},
      {"check wrong",
       [=] {
         Bytes stream = fixed(abcd);
         stream.back() ^= 0x10;
         return stream;
       },
       4, StreamVerdict::kDamaged},
      {"room used up exactly, then the end", [=] { return fixed(abcd); }, 4, StreamVerdict::kComplete},
      {"room used up, then a literal", [=] { return fixed(abcd); }, 3, StreamVerdict::kTooLong},
      {"room used up, then a missing code",
       [] {
         DeflateBits bits;
         testing::PutFixedBlock(bits, true, Literals("abc"));
         // Symbols 280 to 287 are 8-bit fixed codes counted from 0xC0, so 286 is 0xC6. The code is
         // refused when it is read, before any room is needed, so damage wins over the full
         // output.
         testing::PutCode(bits, 0xC6, 8);  // 286
         testing::PutBits(bits, 0, 16);
         return testing::ZlibWrap(bits, {});
       },
       3, StreamVerdict::kDamaged},
      {"room used up, then a distance too far",
       [] {
         DeflateBits bits;
         // zlib looks for room before it checks how far the distance reaches, so with three bytes
         // of room this is too long. The next case has one byte more and meets the bad distance.
         testing::PutFixedBlock(bits, true, With(Literals("abc"), {DeflateSymbol::Match(3, 9), DeflateSymbol::End()}));
         return testing::ZlibWrap(bits, {});
       },
       3, StreamVerdict::kTooLong},
      {"room to spare, then a distance too far",
       [] {
         DeflateBits bits;
         testing::PutFixedBlock(bits, true, With(Literals("abc"), {DeflateSymbol::Match(3, 9), DeflateSymbol::End()}));
         return testing::ZlibWrap(bits, {});
       },
       4, StreamVerdict::kDamaged},
      {"room used up, then a damaged block header",
       [] {
         DeflateBits bits;
         testing::PutFixedBlock(bits, false, With(Literals("abc"), {DeflateSymbol::End()}));
         // Three set bits are the last-block flag and the reserved block type 3. Block headers
         // need no room, so the damage is found although the output is full.
         testing::PutBits(bits, 7, 3);
         return testing::ZlibWrap(bits, {});
       },
       3, StreamVerdict::kDamaged},
      {"room used up, then an empty stored block and the end",
       [] {
         DeflateBits bits;
         testing::PutFixedBlock(bits, false, With(Literals("abc"), {DeflateSymbol::End()}));
         // A full output is no error as long as nothing more is produced: the decoder has to read
         // on through the empty block to the check.
         testing::PutStoredBlock(bits, true, {});
         return testing::ZlibWrap(bits, Bytes{'a', 'b', 'c'});
       },
       3, StreamVerdict::kComplete},
      {"room used up inside a match",
       [=] {
         return fixed(With(Literals("ab"), {DeflateSymbol::Match(10, 2), DeflateSymbol::End()}));
       },
       7, StreamVerdict::kTooLong},
      {"room used up, the stream cut after it",
       [] {
         DeflateBits bits;
         // The block has neither an end-of-block symbol nor the last-block flag, so the input
         // simply runs out just as the room does.
         testing::PutFixedBlock(bits, false, Literals("abc"));
         Bytes stream = testing::ZlibWrap(bits, {});
         stream.resize(stream.size() - 4);  // no check
         return stream;
       },
       3, StreamVerdict::kTooLong},
      {"no room, a stream of one byte",
       [] {
         DeflateBits bits;
         // Given no room, uncompress decodes into a single byte of its own to learn whether the
         // stream is good. One byte of output thus still completes.
         testing::PutFixedBlock(bits, true, {DeflateSymbol::Literal('a'), DeflateSymbol::End()});
         return testing::ZlibWrap(bits, Bytes{'a'});
       },
       0, StreamVerdict::kComplete},
      {"no room, a stream of two bytes",
       [] {
         DeflateBits bits;
         // The second byte does not fit in that one spare byte, and uncompress then reports a data
         // error, not a buffer error. The inflater has to follow this exception for zero room too.
         testing::PutFixedBlock(bits, true, With(Literals("ab"), {DeflateSymbol::End()}));
         return testing::ZlibWrap(bits, Bytes{'a', 'b'});
       },
       0, StreamVerdict::kDamaged},
  };
  return cases;
}

// Matches of every short distance, overlapping their own output, and long
// ones, in fixed and dynamic blocks, after enough literals for the fast path.
TEST(InflaterTest, MatchesOfEveryShortDistanceAndLength) {
  std::vector<DeflateSymbol> symbols;
  Bytes expected;
  for (unsigned i = 0; i < 400; ++i)
    symbols.push_back(DeflateSymbol::Literal(static_cast<std::uint8_t>(i * 37 + i / 7)));
  for (std::uint32_t distance = 1; distance <= 40; ++distance) {
    // The lengths lie around 8, 16 and 32 bytes and at both ends of the format's range, 3 and 258.
    // Where the length exceeds the distance, the match reads bytes it has just written: distance 1
    // repeats one byte.
    for (const std::uint32_t length : {3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 100u, 257u, 258u}) {
      symbols.push_back(DeflateSymbol::Match(length, distance));
      // A literal that depends on distance and length follows each match, so that neighbouring
      // matches do not blend into one long run that would hide a copy of the wrong size.
      symbols.push_back(DeflateSymbol::Literal(static_cast<std::uint8_t>(distance * 11 + length)));
    }
  }
  symbols.push_back(DeflateSymbol::End());
  testing::AppendInflated(expected, symbols);
  DeflateBits fixedBits;
  testing::PutFixedBlock(fixedBits, true, symbols);
  DeflateBits dynamicBits;
  testing::PutDynamicBlock(dynamicBits, true, {}, symbols);
  for (const DeflateBits* bits : {&fixedBits, &dynamicBits}) {
    const Bytes stream = testing::ZlibWrap(*bits, expected);
    ExpectAsZlib(stream, expected.size(), bits == &fixedBits ? "fixed" : "dynamic");
    // ExpectAsZlib is satisfied when both decoders refuse the stream. Comparing with the bytes
    // expanded from the symbols makes sure that it was decoded, and rightly.
    const Outcome outcome = WithInflater(stream, expected.size());
    EXPECT_TRUE(outcome.bytes == expected);
  }
}

TEST(InflaterTest, CraftedStreamsAsZlibReadsThem) {
  for (const CraftedCase& crafted : CraftedCases()) {
    const Bytes stream = crafted.stream();
    // The expected verdict is first held against zlib itself, so a wrong entry in the table shows
    // up apart from a wrong inflater.
    EXPECT_EQ(VerdictName(WithZlib(stream, crafted.capacity).verdict), std::string(VerdictName(crafted.verdict)))
        << crafted.name << ": the case states what zlib does";
    ExpectAsZlib(stream, crafted.capacity, crafted.name);
  }
}

// ---- resuming ----------------------------------------------------------------

struct Mark {
  std::size_t output;
  std::uint64_t headerBit;
  std::uint64_t bit;
  bool boundary;
};

// Decodes the whole stream, stopping at every `interval` of output between
// two symbols and at every block boundary, and where it stopped.
std::vector<Mark> MarksOf(const Bytes& stream, std::size_t capacity, std::size_t interval, Bytes& output) {
  std::vector<Mark> marks;
  output.assign(capacity, 0);
  const auto state = std::make_unique<InflateState>();
  ByteOutput out{output.data(), capacity, 0};
  const InflateInput input{stream.data(), 0, stream.size()};
  for (;;) {
    InflateLimits limits;
    // The next multiple of the interval strictly above the output so far: with 7777, an output of
    // exactly 7777 gives 15554. Both limits lie past the current position, so each round can make
    // progress.
    limits.markOutput = (out.produced / interval + 1) * interval;
    limits.blockEndBit = state->bit + 1;
    const Stop stop = Inflate(*state, input, out, limits);
    if (stop == Stop::kMark && state->phase != Phase::kBlockHeader) {
      marks.push_back({out.produced, state->blockHeaderBit, state->bit, false});
    } else if (stop == Stop::kBlockEnd || (stop == Stop::kMark && state->phase == Phase::kBlockHeader)) {
      // A mark reached just as a block header is due counts as a boundary: there are no codes to
      // restore, and state->bit is where the next header begins.
      marks.push_back({out.produced, state->bit, state->bit, true});
    } else {
      // Any other stop, damage for one, fails the test here but still ends the loop, so a broken
      // stream cannot make it spin.
      EXPECT_EQ(static_cast<int>(stop), static_cast<int>(Stop::kStreamEnd));
      break;
    }
  }
  // Cuts the buffer to what was decoded; callers compare its size with the original to see that
  // the pass reached the end.
  output.resize(out.produced);
  return marks;
}

TEST(InflaterTest, ResumesAtBlockBoundariesAndInsideBlocksWithTheWindow) {
  const struct {
    std::string name;
    Bytes stream;
    std::size_t size;
  } streams[] = {
      {"dynamic blocks", Compress(ImageSamples(150000, 9), 6), 300000},
      {"fixed blocks", Compress(ImageSamples(60000, 9), 6, Z_FIXED), 120000},
      {"stored blocks", Compress(RandomBytes(150000, 9), 0), 150000},
      {"mixed blocks", Compress(Contents()[4].data, 9), Contents()[4].data.size()},
  };
  for (const auto& entry : streams) {
    Bytes whole;
    const std::vector<Mark> marks = MarksOf(entry.stream, entry.size, 7777, whole);
    ASSERT_EQ(whole.size(), entry.size) << entry.name;
    ASSERT_GT(marks.size(), 10u) << entry.name;
    std::size_t inside = 0;
    for (const Mark& mark : marks) {
      inside += !mark.boundary;
      const auto state = std::make_unique<InflateState>();
      const InflateInput input{entry.stream.data(), 0, entry.stream.size()};
      if (mark.boundary) {
        // At a boundary the bit position is all the state needs. Inside a block, EnterBlock takes
        // the header's position too and must report kMark, standing at the symbol where the first
        // pass stopped.
        StartAtBlockHeader(*state, mark.bit);
      } else {
        ASSERT_EQ(static_cast<int>(EnterBlock(*state, input, mark.headerBit, mark.bit)), static_cast<int>(Stop::kMark))
            << entry.name << " at " << mark.output;
      }
      // Early marks have less than a full window of output before them, so the window is shortened
      // to what exists.
      const std::size_t windowBytes = std::min(mark.output, kWindowBytes);
      Bytes rest(entry.size - mark.output, 0);
      // The rest goes into a buffer of its own, not behind the earlier output. Distances that
      // reach before its first byte can be served only through the window passed here.
      ByteOutput out{rest.data(), rest.size(), 0, whole.data() + mark.output - windowBytes, windowBytes};
      ASSERT_EQ(static_cast<int>(Inflate(*state, input, out)), static_cast<int>(Stop::kStreamEnd))
          << entry.name << " at " << mark.output;
      ASSERT_EQ(out.produced, rest.size()) << entry.name << " at " << mark.output;
      ASSERT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + static_cast<std::ptrdiff_t>(mark.output)))
          << entry.name << " at " << mark.output;
      // The resumed decode sees only the tail, so its checksum alone cannot match the stream's
      // check. Joining it with that of the bytes before the mark must give the trailer, which also
      // shows that the trailer was read at the right place.
      const std::uint32_t before = UpdateAdler32(kAdlerStart, whole.data(), mark.output);
      EXPECT_EQ(CombineAdler32(before, UpdateAdler32(kAdlerStart, rest.data(), rest.size()), rest.size()),
                state->trailer)
          << entry.name << " at " << mark.output;
    }
    // Without this count the test could pass on boundaries alone, with EnterBlock hardly used.
    EXPECT_GT(inside, 5u) << entry.name << ": marks inside blocks";
  }
}

TEST(InflaterTest, AWindowShortOfADistanceIsDamage) {
  const Bytes data = Text(50000);
  const Bytes stream = Compress(data, 6);
  Bytes whole;
  const std::vector<Mark> marks = MarksOf(stream, data.size(), 10000, whole);
  std::size_t damaged = 0;
  for (const Mark& mark : marks) {
    // Boundaries are left out because EnterBlock is under test here; the lower limit also keeps
    // the 4-byte window below within the output.
    if (mark.boundary || mark.output < 1000) continue;
    const auto state = std::make_unique<InflateState>();
    const InflateInput input{stream.data(), 0, stream.size()};
    ASSERT_EQ(static_cast<int>(EnterBlock(*state, input, mark.headerBit, mark.bit)), static_cast<int>(Stop::kMark));
    Bytes rest(data.size() - mark.output, 0);
    // Text repeats within a few hundred bytes: a window of 4 bytes is short.
    ByteOutput out{rest.data(), rest.size(), 0, whole.data() + mark.output - 4, 4};
    // Counted rather than asserted for each mark: after a late mark there may be no match left
    // that reaches beyond the short window.
    damaged += Inflate(*state, input, out) == Stop::kDamaged;
  }
  EXPECT_GT(damaged, 2u);
}

TEST(InflaterTest, InputInSpansOfAnySizeGivesTheSameOutcome) {
  std::vector<Bytes> streams = {Compress(ImageSamples(30000, 9), 6), Compress(Text(40000), 1),
                                Compress(RandomBytes(20000, 2), 0), Compress(ImageSamples(20000, 3), 9, Z_FIXED)};
  Bytes damaged = streams[0];
  damaged[damaged.size() / 2] ^= 0x08;
  streams.push_back(damaged);
  streams.push_back(Bytes(streams[1].begin(), streams[1].begin() + static_cast<std::ptrdiff_t>(streams[1].size() / 2)));
  for (std::size_t s = 0; s < streams.size(); ++s) {
    const Bytes& stream = streams[s];
    // More than any of the intact contents needs, the largest being 60000 bytes, so their decodes
    // are not ended by a lack of room.
    const std::size_t capacity = 80000;
    Bytes expected(capacity, 0);
    const StreamResult whole = InflateZlibStream(stream.data(), stream.size(), expected.data(), capacity);
    for (const std::size_t span : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{1000}}) {
      const auto state = std::make_unique<InflateState>();
      Bytes output(capacity, 0);
      ByteOutput out{output.data(), capacity, 0};
      Stop stop = Stop::kInputEnded;
      // Each span begins at the byte of the state's bit and holds up to span
      // more bytes than the last call could use.
      std::size_t end = 0;
      while (stop == Stop::kInputEnded && end < stream.size()) {
        end = std::min(stream.size(), end + span);
        const std::size_t first = static_cast<std::size_t>(state->bit / 8);
        // A call can stop within a byte, so that byte is handed over again: with state->bit at 43,
        // the span starts at byte 5, three of whose bits are used. The offset `first` ties the
        // span to the stream-wide bit position. `end` grows in every round, which ends the loop.
        const InflateInput input{stream.data() + first, first, end - first};
        stop = Inflate(*state, input, out);
      }
      // Inflate may write up to kOutputSlack bytes beyond what it counts as produced. They are
      // cleared, within the capacity, so that the whole buffer can be compared with that of
      // InflateZlibStream.
      std::memset(output.data() + out.produced, 0, std::min(kOutputSlack, capacity - out.produced));
      // Reaching the end of the stream does not yet prove the data: the caller has to compare the
      // checksum with the trailer.
      const bool complete =
          stop == Stop::kStreamEnd && UpdateAdler32(kAdlerStart, output.data(), out.produced) == state->trailer;
      EXPECT_EQ(complete, whole.verdict == StreamVerdict::kComplete) << "stream " << s << " span " << span;
      EXPECT_EQ(out.produced, whole.produced) << "stream " << s << " span " << span;
      EXPECT_TRUE(output == expected) << "stream " << s << " span " << span;
    }
  }
}

// Decoded from a block boundary without the window before it: markers where
// distances reach into the window, bytes once the last 32 KiB hold none, all
// of it the stream's bytes once the markers are replaced by the window's.
TEST(InflaterTest, SymbolsWithoutTheWindowResolveToTheBytes) {
  std::size_t checked = 0;
  for (const Bytes& data : {ImageSamples(120000, 9), ImageSamples(200000, 2)}) {
    const Bytes stream = Compress(data, 6);
    Bytes whole;
    // The interval is larger than either input, so the marks are block boundaries only.
    const std::vector<Mark> marks = MarksOf(stream, data.size(), 1u << 30, whole);
    for (const Mark& mark : marks) {
      // A marker is an index into a full window, so there have to be kWindowBytes of output before
      // the start.
      if (!mark.boundary || mark.output < kWindowBytes) continue;
      const auto state = std::make_unique<InflateState>();
      StartAtBlockHeader(*state, mark.bit);
      const std::size_t rest = data.size() - mark.output;
      std::vector<std::uint16_t> symbols(rest);
      SymbolOutput out{symbols.data(), symbols.size(), 0};
      const InflateInput input{stream.data(), 0, stream.size()};
      Stop stop = InflateSymbols(*state, input, out);
      const std::uint8_t* const window = whole.data() + mark.output - kWindowBytes;
      std::size_t markers = 0;
      for (std::size_t i = 0; i < out.produced; ++i) {
        const std::uint16_t symbol = symbols[i];
        if (symbol >= kFirstMarker) {
          ++markers;
          // The reported bounds have to hold for each marker: none points below nearestWindowByte,
          // and none lies at or after lastMarkerEnd.
          ASSERT_GE(symbol - kFirstMarker, out.nearestWindowByte);
          ASSERT_LT(i, out.lastMarkerEnd);
        }
        // Values below kFirstMarker are plain bytes; others give a place in the window, with index
        // 0 its oldest byte.
        const auto byte = symbol < kFirstMarker ? static_cast<std::uint8_t>(symbol) : window[symbol - kFirstMarker];
        ASSERT_EQ(byte, whole[mark.output + i]) << "symbol " << i << " after " << mark.output;
      }
      EXPECT_GT(markers, 0u);
      if (stop == Stop::kMarkerFree) {
        ASSERT_GE(out.produced, out.lastMarkerEnd + kWindowBytes);
        // The rest as bytes after the last 32 KiB of symbols.
        Bytes history(kWindowBytes);
        for (std::size_t i = 0; i < kWindowBytes; ++i) {
          // The cast loses nothing: the assertion above puts the last marker at least kWindowBytes
          // back, so these symbols are all plain bytes.
          history[i] = static_cast<std::uint8_t>(symbols[out.produced - kWindowBytes + i]);
        }
        Bytes bytes(rest - out.produced);
        ByteOutput byteOut{bytes.data(), bytes.size(), 0, history.data(), history.size()};
        // Goes on with the same state at the bit where the symbol decode stopped; only the kind of
        // output changes, with the history as its window.
        stop = Inflate(*state, input, byteOut);
        ASSERT_EQ(byteOut.produced, bytes.size());
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(),
                               whole.begin() + static_cast<std::ptrdiff_t>(mark.output + out.produced)));
      }
      // Holds for both paths: a symbol decode that kept meeting markers ends the stream itself,
      // otherwise the byte decode does.
      ASSERT_EQ(static_cast<int>(stop), static_cast<int>(Stop::kStreamEnd));
      ++checked;
    }
  }
  EXPECT_GT(checked, 5u);
}

TEST(InflaterTest, Adler32AsZlibComputesIt) {
  const Bytes bytes = RandomBytes(1 << 20, 11);
  std::mt19937_64 random(4);
  for (int i = 0; i < 300; ++i) {
    const std::size_t offset = random() % 1000;
    // The first hundred rounds take every length from 0 to 99, where short and leftover pieces
    // matter; the rest are random, up to about a megabyte. The random offset varies the alignment.
    const std::size_t count = i < 100 ? static_cast<std::size_t>(i) : random() % (bytes.size() - offset);
    // Both 16-bit halves of a running checksum are remainders modulo 65521, so a random start is
    // built from two such values. Every third round uses the ordinary start.
    const std::uint32_t start =
        i % 3 == 0 ? kAdlerStart : static_cast<std::uint32_t>(random() % 65521 | (random() % 65521) << 16);
    EXPECT_EQ(UpdateAdler32(start, bytes.data() + offset, count),
              static_cast<std::uint32_t>(adler32(start, bytes.data() + offset, static_cast<uInt>(count))))
        << count;
    // A count of 0 is caught first, as it cannot be a divisor. The split may be 0, which joins an
    // empty first part.
    const std::size_t split = count == 0 ? 0 : random() % count;
    const std::uint32_t first = UpdateAdler32(kAdlerStart, bytes.data() + offset, split);
    const std::uint32_t second = UpdateAdler32(kAdlerStart, bytes.data() + offset + split, count - split);
    // Joining needs the length of the second part: with count 10 and split 4 it is 6. Both parts
    // start from kAdlerStart, as they would when computed independently.
    EXPECT_EQ(CombineAdler32(first, second, count - split), UpdateAdler32(kAdlerStart, bytes.data() + offset, count));
  }
  // All bytes 255, the largest sums.
  const Bytes full(1 << 20, 0xFF);
  EXPECT_EQ(UpdateAdler32(kAdlerStart, full.data(), full.size()),
            static_cast<std::uint32_t>(adler32(1, full.data(), static_cast<uInt>(full.size()))));
}

}  // namespace
}  // namespace vexload::inflate
