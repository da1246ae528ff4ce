// One zlib stream on several threads: block starts found where zlib put
// them, and the whole output, from chunks decoded without their windows, the
// bytes zlib gives, on every kind of stream and chunking; every stream zlib
// does not complete left undecided; a stop ends it.
#include "readers/parallel_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "readers/adler32.h"
#include "readers/deflate_block_finder.h"
#include "readers/inflater.h"
#include "tests/support/deflate_writer.h"

namespace vexload::inflate {
namespace {

using testing::Bytes;

Bytes Compress(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) return {};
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

// Little-endian 12-bit samples of a noisy gradient.
Bytes ImageSamples(std::size_t samples, unsigned noise, std::uint64_t seed = 3) {
  Bytes bytes(2 * samples);
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i < samples; ++i) {
    const auto value = static_cast<std::uint16_t>(
        std::min<std::uint64_t>(4095, 300 + (i % 1024 + i / 1024 % 1024) + random() % (noise + 1)));
    bytes[2 * i] = static_cast<std::uint8_t>(value);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return bytes;
}

Bytes RandomBytes(std::size_t count, std::uint64_t seed) {
  Bytes bytes(count);
  std::mt19937_64 random(seed);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Image data with stretches of noise (stored blocks) and of one value (long
// matches, few blocks).
Bytes Mixed(std::size_t bytes) {
  Bytes data = ImageSamples(bytes / 2, 7, 9);
  const Bytes noise = RandomBytes(bytes / 5, 4);
  std::copy(noise.begin(), noise.end(), data.begin() + static_cast<std::ptrdiff_t>(bytes / 3));
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(bytes * 3 / 4),
            data.begin() + static_cast<std::ptrdiff_t>(bytes * 3 / 4 + bytes / 10), 0x5A);
  return data;
}

InflateInput All(const Bytes& stream) { return InflateInput{stream.data(), 0, stream.size()}; }

// The bits where the stream's blocks begin, after the first.
std::vector<std::uint64_t> BlockStarts(const Bytes& stream, std::size_t capacity) {
  std::vector<std::uint64_t> starts;
  const auto state = std::make_unique<InflateState>();
  Bytes out(capacity);
  ByteOutput output{out.data(), capacity, 0};
  const InflateInput input{stream.data(), 0, stream.size()};
  for (;;) {
    InflateLimits limits;
    limits.blockEndBit = state->bit + 1;
    if (Inflate(*state, input, output, limits) != Stop::kBlockEnd) break;
    starts.push_back(state->bit);
  }
  starts.erase(starts.begin());  // the first, right after the zlib header
  return starts;
}

TEST(BlockFinderTest, FindsTheNextDynamicOrStoredBlockOfZlibStreams) {
  const struct {
    std::string name;
    Bytes data;
    int level;
  } cases[] = {
      {"image, level 1", ImageSamples(400000, 9), 1}, {"image, level 6", ImageSamples(400000, 9), 6},
      {"image, level 9", ImageSamples(400000, 5), 9}, {"noise, stored", RandomBytes(600000, 8), 0},
      {"noise, level 6", RandomBytes(600000, 8), 6},  {"mixed, level 6", Mixed(900000), 6},
  };
  const auto state = std::make_unique<InflateState>();
  for (const auto& entry : cases) {
    const Bytes stream = Compress(entry.data, entry.level);
    const std::vector<std::uint64_t> starts = BlockStarts(stream, entry.data.size());
    ASSERT_GT(starts.size(), 5u) << entry.name;
    // From just after a block's start, the next block's start, never a bit
    // inside the block. A stored block's header may lie at any of the bits
    // before its length's byte boundary: the search goes on after its length.
    const auto bitAt = [&stream](std::uint64_t bit) { return (stream[bit / 8] >> (bit % 8)) & 1u; };
    std::uint64_t from = 16 + 35;
    for (const std::uint64_t start : starts) {
      const std::uint64_t found =
          FindBlockStart(All(stream), stream.size(), from, stream.size() * 8, kDynamicBlocks | kStoredBlocks, *state);
      const bool stored = bitAt(start + 1) == 0 && bitAt(start + 2) == 0;
      if (stored) {
        // Or an earlier bit of the same header: its last-block bit and then
        // two zeros, with the same byte boundary.
        EXPECT_TRUE(found == start || ((found + 10) / 8 == (start + 10) / 8 && bitAt(found) == bitAt(start) &&
                                       bitAt(found + 1) == 0 && bitAt(found + 2) == 0))
            << entry.name << ": found " << found << " for " << start;
      } else {
        EXPECT_EQ(found, start) << entry.name;
      }
      from = start + (stored ? 35 : 1);
    }
  }
}

TEST(BlockFinderTest, FindsFixedBlocksWhereTheyBeginAndLeavesTheStateInsideTheBlock) {
  const Bytes data = ImageSamples(200000, 9);
  const Bytes stream = Compress(data, 6, Z_FIXED);
  const std::vector<std::uint64_t> starts = BlockStarts(stream, data.size());
  ASSERT_GT(starts.size(), 3u);
  Bytes whole(data.size());
  uLongf produced = whole.size();
  ASSERT_EQ(uncompress(whole.data(), &produced, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  std::vector<std::uint16_t> proof(kFixedProofSymbols);
  const auto state = std::make_unique<InflateState>();
  for (const std::uint64_t start : starts) {
    ASSERT_EQ(FindBlockStart(All(stream), stream.size(), start, stream.size() * 8, kFixedBlocks, *state, proof.data()),
              start);
    // Inside the block: its symbols without the window, as the stream's.
    std::vector<std::uint16_t> symbols(64 + 258);
    SymbolOutput out{symbols.data(), symbols.size(), 0};
    InflateLimits limits;
    limits.markOutput = 64;
    const InflateInput input{stream.data(), 0, stream.size()};
    ASSERT_EQ(static_cast<int>(InflateSymbols(*state, input, out, limits)), static_cast<int>(Stop::kMark));
    EXPECT_EQ(state->phase, Phase::kCodes);
  }
  // Without proof room, fixed blocks are not looked for.
  EXPECT_EQ(FindBlockStart(All(stream), stream.size(), starts[0], starts[0] + 1, kFixedBlocks, *state), starts[0] + 1);
}

struct ParallelRun {
  ParallelInflateResult result;
  Bytes output;
  std::size_t reads = 0;  // of a stream that is read
};

// The stream's bytes read where they lie, each read counted.
struct StreamFile {
  const Bytes* bytes;
  std::atomic<std::size_t> reads{0};
};

std::size_t ReadStream(void* context, std::uint64_t offset, void* destination, std::size_t count, const StopCheck&,
                       Outcome&) {
  auto* buffer = static_cast<std::uint8_t*>(destination);
  auto& file = *static_cast<StreamFile*>(context);
  ++file.reads;
  const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(offset, file.bytes->size()));
  const std::size_t given = std::min(count, file.bytes->size() - start);
  std::copy_n(file.bytes->data() + start, given, buffer);
  return given;
}

ByteSource SourceOf(StreamFile& file) {
  ByteSource source;
  source.read = ReadStream;
  source.context = &file;
  source.positioned = true;
  return source;
}

enum class Source { kMemory, kRead };

ParallelRun InParallel(const Bytes& stream, std::size_t capacity, unsigned threads, std::size_t chunkOutput,
                       StopCheck stop = {}, Source source = Source::kMemory) {
  ParallelRun run;
  run.output.assign(capacity, 0);
  ParallelInflateOptions options;
  options.threads = threads;
  options.chunkOutputBytes = chunkOutput;
  options.stop = stop;
  StreamFile file{&stream};
  RangeInput input;
  input.size = stream.size();
  const ByteSource fileSource = SourceOf(file);
  if (source == Source::kRead) {
    input.source = &fileSource;
  } else {
    input.bytes = stream.data();
  }
  run.result = InflateInParallel(input, run.output.data(), capacity, options);
  run.reads = file.reads.load();
  return run;
}

struct StreamCase {
  std::string name;
  Bytes data;
  Bytes stream;
};

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  const auto add = [&cases](std::string name, Bytes data, int level, int strategy) {
    Bytes stream = Compress(data, level, strategy);
    cases.push_back({std::move(name), std::move(data), std::move(stream)});
  };
  add("image, level 1", ImageSamples(150000, 9), 1, Z_DEFAULT_STRATEGY);
  add("image, level 6", ImageSamples(150000, 9), 6, Z_DEFAULT_STRATEGY);
  add("image, level 9", ImageSamples(150000, 3), 9, Z_DEFAULT_STRATEGY);
  add("mixed, level 6", Mixed(400000), 6, Z_DEFAULT_STRATEGY);
  add("noise, stored", RandomBytes(250000, 6), 0, Z_DEFAULT_STRATEGY);
  add("image, fixed blocks", ImageSamples(80000, 9), 6, Z_FIXED);
  add("image, Huffman only", ImageSamples(100000, 9), 6, Z_HUFFMAN_ONLY);
  add("one value, few long blocks", Bytes(1000000, 7), 9, Z_DEFAULT_STRATEGY);
  return cases;
}

TEST(ParallelInflateTest, GivesZlibsBytesOnEveryKindOfStreamAndChunking) {
  for (const StreamCase& entry : StreamCases()) {
    for (const unsigned threads : {1u, 3u, 8u}) {
      for (const std::size_t chunkOutput : {std::size_t{8} << 10, std::size_t{48} << 10, std::size_t{0}}) {
        // On 3 threads the stream is read in pieces, not held in memory.
        const Source source = threads == 3 ? Source::kRead : Source::kMemory;
        const std::string what = entry.name + ", " + std::to_string(threads) + " threads, chunks of " +
                                 std::to_string(chunkOutput) + (source == Source::kRead ? ", read" : "");
        const ParallelRun run = InParallel(entry.stream, entry.data.size(), threads, chunkOutput, {}, source);
        if (source == Source::kRead && entry.stream.size() > 2 * InputWindowBytes(1)) {
          EXPECT_GT(run.reads, entry.stream.size() / InputWindowBytes(1)) << what;
        }
        ASSERT_EQ(static_cast<int>(run.result.outcome), static_cast<int>(ParallelOutcome::kComplete)) << what;
        ASSERT_EQ(run.result.produced, entry.data.size()) << what;
        ASSERT_TRUE(run.output == entry.data) << what;
        EXPECT_EQ(run.result.streamEnd, entry.stream.size()) << what;
        // Every chunk boundary is a place to resume from, with its check.
        for (const BlockBoundary& boundary : run.result.boundaries) {
          ASSERT_LE(boundary.output, entry.data.size()) << what;
          EXPECT_EQ(boundary.adler, UpdateAdler32(kAdlerStart, entry.data.data(), boundary.output)) << what;
        }
        if (!run.result.boundaries.empty()) {
          const BlockBoundary& last = run.result.boundaries.back();
          const auto state = std::make_unique<InflateState>();
          StartAtBlockHeader(*state, last.headerBit);
          const std::size_t windowBytes = std::min<std::size_t>(last.output, kWindowBytes);
          Bytes rest(entry.data.size() - last.output);
          ByteOutput out{rest.data(), rest.size(), 0, entry.data.data() + last.output - windowBytes, windowBytes};
          if (last.output != 0) {
            EXPECT_EQ(static_cast<int>(Inflate(*state, {entry.stream.data(), 0, entry.stream.size()}, out)),
                      static_cast<int>(Stop::kStreamEnd))
                << what;
            EXPECT_TRUE(
                std::equal(rest.begin(), rest.end(), entry.data.begin() + static_cast<std::ptrdiff_t>(last.output)))
                << what;
          }
        }
      }
    }
  }
}

TEST(ParallelInflateTest, TakesTheChunksOfDynamicBlocksRatherThanDecodingThemInOrder) {
  const Bytes data = ImageSamples(1500000, 9);
  const Bytes stream = Compress(data, 6);
  const ParallelRun run = InParallel(stream, data.size(), 4, std::size_t{64} << 10);
  ASSERT_EQ(static_cast<int>(run.result.outcome), static_cast<int>(ParallelOutcome::kComplete));
  EXPECT_GT(run.result.chunks, 30u);
  EXPECT_EQ(run.result.chunksTaken, run.result.chunks);
  // The first chunk, and the ends of chunks cut short by their buffers.
  EXPECT_LT(run.result.bytesInflatedInOrder, data.size() / 10);
  EXPECT_EQ(run.result.boundaries.size(), run.result.chunks);
}

// A stream read where it lies in pieces many times its windows, whole,
// damaged, and stated longer than the reads give.
TEST(ParallelInflateTest, ReadsAStreamLargerThanItsWindowsInPieces) {
  const Bytes data = ImageSamples(600000, 9);
  const Bytes stream = Compress(data, 6);
  ASSERT_GT(stream.size(), 3 * InputWindowBytes(1));
  // Chunks longer than the stream's blocks, so that each holds a block start.
  const ParallelRun whole = InParallel(stream, data.size(), 4, std::size_t{64} << 10, {}, Source::kRead);
  ASSERT_EQ(static_cast<int>(whole.result.outcome), static_cast<int>(ParallelOutcome::kComplete));
  EXPECT_TRUE(whole.output == data);
  // A window of each chunk, and more where decodes reach past them.
  EXPECT_GE(whole.reads, whole.result.chunks);
  EXPECT_GE(whole.result.chunksTaken + 1, whole.result.chunks);

  Bytes flipped = stream;
  flipped[stream.size() * 2 / 3] ^= 0x10;
  EXPECT_EQ(
      static_cast<int>(InParallel(flipped, data.size(), 4, std::size_t{16} << 10, {}, Source::kRead).result.outcome),
      static_cast<int>(ParallelOutcome::kUncertain));

  // The file ends before its stated size: the stream ends where the reads do.
  StreamFile file{&stream};
  RangeInput input;
  input.size = stream.size() + 5000;
  const ByteSource fileSource = SourceOf(file);
  input.source = &fileSource;
  Bytes output(data.size());
  ParallelInflateOptions options;
  options.threads = 3;
  options.chunkOutputBytes = std::size_t{16} << 10;
  const ParallelInflateResult stated = InflateInParallel(input, output.data(), output.size(), options);
  EXPECT_EQ(static_cast<int>(stated.outcome), static_cast<int>(ParallelOutcome::kComplete));
  EXPECT_TRUE(output == data);
}

// zlib's verdict: the bytes when it completes.
bool ZlibCompletes(const Bytes& stream, std::size_t capacity, Bytes& bytes) {
  bytes.assign(capacity, 0);
  uLongf produced = capacity;
  const bool complete = uncompress(bytes.data(), &produced, stream.data(), static_cast<uLong>(stream.size())) == Z_OK;
  bytes.resize(produced);
  return complete;
}

TEST(ParallelInflateTest, CommitsOnlyWhatZlibCompletesAndLeavesTheRestUndecided) {
  std::mt19937_64 random(12);
  std::size_t undecided = 0;
  for (const StreamCase& entry : StreamCases()) {
    std::vector<std::pair<std::string, Bytes>> variants;
    for (int i = 0; i < 4; ++i) {
      Bytes flipped = entry.stream;
      const std::size_t at = 2 + random() % (flipped.size() - 2);
      flipped[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      variants.push_back({"bit flipped at " + std::to_string(at), flipped});
    }
    for (const std::size_t back : {std::size_t{1}, std::size_t{4}, std::size_t{5}, entry.stream.size() / 3}) {
      variants.push_back({"cut " + std::to_string(back) + " before the end",
                          Bytes(entry.stream.begin(), entry.stream.end() - static_cast<std::ptrdiff_t>(back))});
    }
    Bytes check = entry.stream;
    check[check.size() - 3] ^= 0x40;
    variants.push_back({"check broken", check});
    for (const auto& [name, stream] : variants) {
      for (const std::size_t capacity : {entry.data.size(), entry.data.size() - 1}) {
        const std::string what = entry.name + ", " + name + ", capacity " + std::to_string(capacity);
        Bytes expected;
        const bool complete = ZlibCompletes(stream, capacity, expected);
        const ParallelRun run =
            InParallel(stream, capacity, 4, std::size_t{16} << 10, {}, capacity % 2 ? Source::kRead : Source::kMemory);
        if (run.result.outcome == ParallelOutcome::kComplete) {
          ASSERT_TRUE(complete) << what;
          ASSERT_EQ(run.result.produced, expected.size()) << what;
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(), run.output.begin())) << what;
        } else {
          ASSERT_EQ(static_cast<int>(run.result.outcome), static_cast<int>(ParallelOutcome::kUncertain)) << what;
          ++undecided;
        }
      }
    }
  }
  EXPECT_GT(undecided, 50u);
}

// A chunk whose match reaches before the stream's first byte: zlib reports
// the distance as too far back, so it is not the chunk's to take, even with
// a check that matches the bytes its markers would give (zeros).
TEST(ParallelInflateTest, ADistanceBeforeTheStreamsStartInALaterChunkIsLeftToZlib) {
  const Bytes literals = RandomBytes(10000, 21);
  std::vector<testing::DeflateSymbol> first;
  for (const std::uint8_t byte : literals) first.push_back(testing::DeflateSymbol::Literal(byte));
  first.push_back(testing::DeflateSymbol::End());
  const std::vector<testing::DeflateSymbol> second = {
      testing::DeflateSymbol::Literal(1), testing::DeflateSymbol::Match(10, 20000), testing::DeflateSymbol::End()};
  testing::DeflateBits bits;
  testing::PutFixedBlock(bits, false, first);
  testing::PutDynamicBlock(bits, true, {}, second);
  Bytes zeros = literals;
  zeros.push_back(1);
  zeros.insert(zeros.end(), 10, 0);
  const Bytes stream = testing::ZlibWrap(bits, zeros);
  Bytes expected;
  ASSERT_FALSE(ZlibCompletes(stream, zeros.size(), expected));
  const ParallelRun run = InParallel(stream, zeros.size(), 2, 1024);
  ASSERT_GT(run.result.chunks, 2u);
  EXPECT_EQ(static_cast<int>(run.result.outcome), static_cast<int>(ParallelOutcome::kUncertain));
}

TEST(ParallelInflateTest, AStopEndsItStopped) {
  const Bytes data = ImageSamples(1000000, 9);
  const Bytes stream = Compress(data, 6);
  std::atomic<int> asked{0};
  StopCheck stop;
  stop.context = &asked;
  stop.requested = [](void* context) { return static_cast<std::atomic<int>*>(context)->fetch_add(1) >= 3; };
  const ParallelRun run = InParallel(stream, data.size(), 4, std::size_t{32} << 10, stop);
  EXPECT_EQ(static_cast<int>(run.result.outcome), static_cast<int>(ParallelOutcome::kStopped));
  EXPECT_GE(asked.load(), 4);
}

TEST(ParallelInflateTest, NoRoomOrNoStreamIsUndecided) {
  const Bytes data = ImageSamples(1000, 9);
  const Bytes stream = Compress(data, 6);
  EXPECT_EQ(static_cast<int>(InParallel(stream, 0, 2, 0).result.outcome),
            static_cast<int>(ParallelOutcome::kUncertain));
  EXPECT_EQ(static_cast<int>(InParallel({}, 10, 2, 0).result.outcome), static_cast<int>(ParallelOutcome::kUncertain));
}

}  // namespace
}  // namespace vexload::inflate
