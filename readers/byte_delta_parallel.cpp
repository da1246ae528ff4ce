#include "readers/byte_delta_parallel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "core/worker_pool.h"
#include "readers/byte_delta_blocks.h"

namespace vexload {

namespace {

constexpr std::uint8_t kOpcodeLiteralRun = 0x7F;
constexpr std::uint8_t kOpcodeLiteral = 0x80;
constexpr std::uint8_t kOpcodeNibbles = 0x81;

// A thread's scratch: code bytes read from a file, and samples that are
// counted and dropped.
constexpr std::size_t kInputBytes = std::size_t{32} << 10;
constexpr std::size_t kScratchSamples = (kPieceScratchBytes - kInputBytes) / sizeof(std::uint16_t);

// Exploring a chunk: a decode that stands at its first byte b may be inside
// a literal run whose end, where it reads an opcode, lies up to 2 + 2 * 256
// bytes on; from each byte up to there, a decode reading an opcode, and
// nibble mode at b. They are followed until one is left, or for at most
// kExploreBytes more bytes, when at most kMostPaths may be left.
constexpr std::uint64_t kCandidateReach = 516;
constexpr std::uint64_t kExploreBytes = 4096;
constexpr std::size_t kMostPaths = 8;
// Successors lie at most 2 + 512 bytes on.
constexpr std::size_t kRing = 1024;
constexpr std::uint64_t kExploreWindow = kCandidateReach + kExploreBytes + kRing;

// ---- the code's bytes ---------------------------------------------------------

// Code bytes [offset, limit) as far as one view holds them.
struct Reader {
  const RangeInput* code = nullptr;
  std::uint8_t* buffer = nullptr;  // kInputBytes, for code that is read
  std::uint64_t bufferStart = 0;
  std::size_t bufferFilled = 0;

  // Up to limit - offset bytes from offset; atLimit when they reach it.
  const std::uint8_t* View(std::uint64_t offset, std::uint64_t limit, std::size_t& count, bool& atLimit) {
    limit = std::min(limit, code->size);
    if (offset >= limit) {
      count = 0;
      atLimit = true;
      return buffer;
    }
    if (code->bytes != nullptr) {
      count = static_cast<std::size_t>(limit - offset);
      atLimit = true;
      return code->bytes + offset;
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(limit - offset, kInputBytes);
    if (offset < bufferStart || offset + wanted > bufferStart + bufferFilled) {
      bufferStart = offset;
      bufferFilled = ReadRange(*code, offset, buffer, static_cast<std::size_t>(wanted));
    }
    count = static_cast<std::size_t>(std::min<std::uint64_t>(bufferStart + bufferFilled - offset, limit - offset));
    // A file that gives fewer bytes than asked ends there.
    atLimit = offset + count == limit || bufferFilled < wanted;
    return buffer + (offset - bufferStart);
  }
};

struct Run {
  std::uint64_t produced = 0;
  std::uint64_t offset = 0;  // the next code byte not used
  bool literal = false;
};

// Decodes from the state at offset, with the code's bytes before limit, up to
// wanted samples: into out, or, for none, counted in the scratch and dropped.
Run Decode(Reader& reader, ByteDeltaDecoderState& state, std::uint64_t offset, std::uint64_t limit, std::uint16_t* out,
           std::uint64_t wanted, std::uint16_t* scratch) {
  Run run;
  run.offset = offset;
  while (run.produced < wanted) {
    std::size_t count = 0;
    bool atLimit = false;
    const std::uint8_t* bytes = reader.View(run.offset, limit, count, atLimit);
    const std::uint64_t room =
        out != nullptr ? wanted - run.produced : std::min<std::uint64_t>(wanted - run.produced, kScratchSamples);
    std::uint16_t* const destination = out != nullptr ? out + run.produced : scratch;
    const ByteDeltaDecodeProgress progress =
        DecodeByteDeltaSamples(state, bytes, count, destination, static_cast<std::size_t>(room));
    run.offset += progress.bytesUsed;
    run.produced += progress.samplesProduced;
    run.literal = run.literal || progress.literal;
    // Short of room: the next sample needs a byte past the view.
    if (progress.samplesProduced < room && atLimit) break;
  }
  return run;
}

// ---- counting without the samples ------------------------------------------------

#if VEXLOAD_DELTA_AVX2

// The expansion of 32 bits of a mask to 32 bytes of 0 or FF.
VEXLOAD_BLOCK_TARGET inline __m256i ByteMask(std::uint32_t bits) {
  const __m256i byteOfBit =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bitOfByte = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                             32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), byteOfBit);
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bitOfByte), bitOfByte);
}

// The sum of the differences a planned block gives: each byte read in
// opcode mode its own value, each read in nibble mode its high nibble and,
// unless it ends the run, its low one; the skipped ones nothing.
VEXLOAD_BLOCK_TARGET inline int SumBlockDifferences(const std::uint8_t* q, const delta_blocks::BlockPlan& plan) {
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i signedNibble = delta_blocks::SignedNibbleTable();
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i total = _mm256_setzero_si256();
  for (unsigned half = 0; half < 2; ++half) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * half));
    const auto bitsOf = [half](std::uint64_t mask) { return static_cast<std::uint32_t>(mask >> (32 * half)); };
    const __m256i highs = _mm256_shuffle_epi8(signedNibble, _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibble));
    const __m256i lows = _mm256_shuffle_epi8(signedNibble, _mm256_and_si256(v, lowNibble));
    const __m256i nibbles = _mm256_add_epi8(highs, _mm256_and_si256(lows, ByteMask(bitsOf(plan.twos))));
    const __m256i given = _mm256_blendv_epi8(v, nibbles, ByteMask(bitsOf(plan.nibbleBytes)));
    const __m256i kept = _mm256_andnot_si256(ByteMask(bitsOf(plan.skips)), given);
    // Unsigned sums of each value plus 128.
    total = _mm256_add_epi64(total, _mm256_sad_epu8(_mm256_xor_si256(kept, bias), _mm256_setzero_si256()));
  }
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
  return static_cast<int>(lanes[0] + lanes[1] + lanes[2] + lanes[3]) - 128 * 64;
}

// Counts whole blocks of 64 bytes in opcode and nibble mode, as the
// decoder's wide path decodes them, up to a literal opcode, the last 63
// bytes, or most samples (less those of a block); returns the bytes used.
VEXLOAD_BLOCK_TARGET std::size_t CountBlocks(const std::uint8_t* bytes, std::size_t count, ByteDeltaDecoderState& state,
                                             std::uint64_t& samples, std::uint64_t most) {
  using namespace delta_blocks;
  std::size_t used = 0;
  bool nibble = state.mode == ByteDeltaMode::kHighNibble;
  std::uint16_t previous = state.previous;
  std::uint64_t produced = samples;
  const std::uint64_t end = most > ~std::uint64_t{0} - samples ? ~std::uint64_t{0} : samples + most;
  while (count - used >= kBlockBytes && end - produced >= kMostBlockDifferences) {
    const std::uint8_t* const q = bytes + used;
    const BlockMarks marks = MarkBlock(q);
    bool nibbleAfter = false;
    const BlockPlan plan = PlanBlock(marks, NibbleModeBytes(marks, nibble, nibbleAfter));
    produced +=
        static_cast<std::uint64_t>(kBlockBytes - std::popcount(plan.skips) + std::popcount(plan.twos & ~plan.skips));
    previous = static_cast<std::uint16_t>(previous + SumBlockDifferences(q, plan));
    used += plan.bytes;
    if (plan.bytes != kBlockBytes) {
      nibble = false;  // at a literal opcode, read in opcode mode
      break;
    }
    nibble = nibbleAfter;
  }
  state.previous = previous;
  state.mode = nibble ? ByteDeltaMode::kHighNibble : ByteDeltaMode::kOpcode;
  samples = produced;
  return used;
}

#endif

// As Decode without samples wanted: the wide path's blocks counted without
// their samples, the rest decoded and dropped.
Run Count(Reader& reader, ByteDeltaDecoderState& state, std::uint64_t offset, std::uint64_t limit, std::uint64_t wanted,
          std::uint16_t* scratch) {
#if VEXLOAD_DELTA_AVX2
  const bool blocks = delta_blocks::HaveBlockKernels();
#endif
  Run run;
  run.offset = offset;
  while (run.produced < wanted) {
    std::size_t count = 0;
    bool atLimit = false;
    const std::uint8_t* bytes = reader.View(run.offset, limit, count, atLimit);
    std::size_t used = 0;
#if VEXLOAD_DELTA_AVX2
    if (blocks && (state.mode == ByteDeltaMode::kOpcode || state.mode == ByteDeltaMode::kHighNibble)) {
      used = CountBlocks(bytes, count, state, run.produced, wanted - run.produced);
      run.offset += used;
    }
#endif
    // The decoder takes what the blocks do not: a literal run (and no more,
    // so that the blocks go on after it), another mode, the last bytes.
    const std::uint8_t* const rest = bytes + used;
    const std::size_t left = count - used;
    std::size_t window = std::min<std::size_t>(left, 64);
    if (left > 64 && state.mode == ByteDeltaMode::kOpcode) {
      if (rest[0] == kOpcodeLiteral) window = 3;
      if (rest[0] == kOpcodeLiteralRun) window = std::min<std::size_t>(left, 2 + 2 * (rest[1] == 0 ? 256 : rest[1]));
    }
    if (left <= 64) window = left;
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(kScratchSamples, wanted - run.produced));
    const ByteDeltaDecodeProgress progress = DecodeByteDeltaSamples(state, rest, window, scratch, room);
    run.offset += progress.bytesUsed;
    run.produced += progress.samplesProduced;
    run.literal = run.literal || progress.literal;
    if (progress.samplesProduced < room && atLimit && window == left) break;
  }
  return run;
}

// ---- exploring a chunk ----------------------------------------------------------

// A decode's place between two samples where it reads its next byte as an
// opcode, or in nibble mode (a decode in a literal run, or before a low
// nibble, comes to one of these).
struct Node {
  std::uint64_t offset = 0;
  bool nibble = false;
};

// The decodes from every state at byte b, followed through bytes[0, size)
// (bytes[0] is byte b): the nodes where they stand once merged, at most
// kMostPaths (0: they did not merge so far).
std::size_t Explore(const std::uint8_t* bytes, std::size_t size, std::uint64_t b, Node* frontier) {
  std::uint8_t active[kRing] = {};  // bit 0: opcode, bit 1: nibble mode; by offset from b modulo kRing
  std::size_t activeCount = 0;
  const auto activate = [&](std::uint64_t at, unsigned mode) {
    std::uint8_t& slot = active[at % kRing];
    if ((slot & mode) == 0) {
      slot = static_cast<std::uint8_t>(slot | mode);
      ++activeCount;
    }
  };
  for (std::uint64_t at = 0; at < kCandidateReach; ++at) activate(at, 1);
  activate(0, 2);
  const auto collect = [&](std::uint64_t from) -> std::size_t {
    if (activeCount == 0 || activeCount > kMostPaths) return 0;
    std::size_t found = 0;
    for (std::uint64_t at = from; at < from + kRing && found < activeCount; ++at) {
      for (const unsigned mode : {1u, 2u}) {
        if (active[at % kRing] & mode) frontier[found++] = Node{b + at, mode == 2};
      }
    }
    return found;
  };
  for (std::uint64_t at = 0;; ++at) {
    if ((at >= kCandidateReach && activeCount == 1) || at >= kCandidateReach + kExploreBytes || at + 2 >= size) {
      return collect(at);
    }
    std::uint8_t& slot = active[at % kRing];
    const std::uint8_t modes = slot;
    slot = 0;
    activeCount -= static_cast<std::size_t>(std::popcount(modes));
    const std::uint8_t byte = bytes[at];
    if (modes & 1u) {
      if (byte == kOpcodeNibbles) {
        activate(at + 1, 2);
      } else if (byte == kOpcodeLiteral) {
        activate(at + 3, 1);
      } else if (byte == kOpcodeLiteralRun) {
        const std::uint64_t words = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
        activate(at + 2 + 2 * words, 1);
      } else {
        activate(at + 1, 1);
      }
    }
    if (modes & 2u) activate(at + 1, (byte & 0xFu) == 8 ? 1 : 2);
  }
}

// ---- the passes -----------------------------------------------------------------

struct Path {
  Node node;
  std::uint64_t samples = 0;
  std::uint64_t end = 0;        // the next code byte
  ByteDeltaDecoderState state;  // at the end, the previous sample from 0 unless literal
  bool literal = false;
};

struct Chunk {
  std::uint64_t first = 0;  // its first byte
  std::uint64_t limit = 0;  // the first byte of the next
  std::size_t pathCount = 0;
  Path paths[kMostPaths];
  // From the order pass.
  ByteDeltaCodePoint start;
  std::uint64_t samples = 0;  // to decode in the second pass
  bool last = false;
  // From the second pass.
  Run decoded;
  ByteDeltaDecoderState endState;
};

struct Job {
  const RangeInput* code = nullptr;
  std::uint16_t* samples = nullptr;
  std::uint64_t sampleCount = 0;
  std::uint64_t checkpointSamples = 0;
  std::vector<Chunk> chunks;
  std::size_t lastChunk = 0;
  std::vector<ByteDeltaCodePoint>* checkpoints = nullptr;
};

Reader ReaderOf(const Job& job, void* scratch) {
  Reader reader;
  reader.code = job.code;
  reader.buffer = static_cast<std::uint8_t*>(scratch);
  return reader;
}

std::uint16_t* SampleScratch(void* scratch) {
  return reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(scratch) + kInputBytes);
}

ByteDeltaDecoderState StateAt(const Node& node) {
  ByteDeltaDecoderState state;
  state.mode = node.nibble ? ByteDeltaMode::kHighNibble : ByteDeltaMode::kOpcode;
  return state;
}

Outcome ExploreAndCount(void* context, std::size_t index, void* scratch, const StopCheck&) {
  Job& job = *static_cast<Job*>(context);
  Chunk& chunk = job.chunks[index];
  Reader reader = ReaderOf(job, scratch);
  std::uint16_t* const samples = SampleScratch(scratch);
  Node nodes[kMostPaths];
  std::size_t count = 0;
  if (index == 0) {
    nodes[0] = Node{0, false};
    count = 1;
  } else {
    std::size_t size = 0;
    bool atLimit = false;
    const std::uint8_t* window =
        reader.View(chunk.first, std::min(chunk.limit, chunk.first + kExploreWindow), size, atLimit);
    count = Explore(window, size, chunk.first, nodes);
  }
  chunk.pathCount = count;
  for (std::size_t i = 0; i < count; ++i) {
    Path& path = chunk.paths[i];
    path.node = nodes[i];
    path.state = StateAt(nodes[i]);
    const Run run = Count(reader, path.state, nodes[i].offset, chunk.limit, ~std::uint64_t{0}, samples);
    path.samples = run.produced;
    path.end = run.offset;
    path.literal = run.literal;
  }
  return Outcome{};
}

// Decodes the chunk into place from its exact start; with checkpoints, in
// steps that end at their multiples.
Outcome DecodeIntoPlace(void* context, std::size_t index, void* scratch, const StopCheck&) {
  Job& job = *static_cast<Job*>(context);
  Chunk& chunk = job.chunks[index];
  Reader reader = ReaderOf(job, scratch);
  ByteDeltaDecoderState state = chunk.start.state;
  const std::uint64_t first = chunk.start.sample;
  const std::uint64_t end = first + chunk.samples;
  const std::uint64_t limit = chunk.last ? job.code->size : chunk.limit;
  Run total;
  total.offset = chunk.start.offset;
  std::uint64_t at = first;
  while (at < end) {
    std::uint64_t stepEnd = end;
    const std::uint64_t interval = job.checkpointSamples;
    if (interval != 0) stepEnd = std::min(end, (at / interval + 1) * interval);
    const std::uint64_t wanted = stepEnd - at;
    const Run run = job.samples != nullptr
                        ? Decode(reader, state, total.offset, limit, job.samples + at, wanted, nullptr)
                        : Count(reader, state, total.offset, limit, wanted, SampleScratch(scratch));
    total.offset = run.offset;
    total.produced += run.produced;
    at += run.produced;
    if (run.produced < wanted) break;  // the code ended
    if (interval != 0 && at % interval == 0 && at < job.sampleCount && at / interval < job.checkpoints->size()) {
      (*job.checkpoints)[at / interval] = ByteDeltaCodePoint{at, total.offset, state};
    }
  }
  chunk.decoded = total;
  chunk.endState = state;
  return Outcome{};
}

// The order pass: every chunk's exact start and the samples it gives.
// Returns false for a stop.
bool PlaceChunks(Job& job, const StopCheck& stop, std::uint16_t* scratch, Reader& reader,
                 ByteDeltaParallelResult& result) {
  std::vector<Chunk>& chunks = job.chunks;
  ByteDeltaDecoderState truth;
  std::uint64_t offset = 0;
  std::uint64_t produced = 0;
  const std::uint64_t due = job.sampleCount;
  for (std::size_t index = 0; index < chunks.size(); ++index) {
    Chunk& chunk = chunks[index];
    if (IsStopRequested(stop)) return false;
    chunk.start = ByteDeltaCodePoint{produced, offset, truth};
    job.lastChunk = index;
    if (index + 1 == chunks.size()) break;
    const Path* met = nullptr;
    std::uint16_t previousAtMeeting = 0;
    if (index == 0) {
      met = &chunk.paths[0];
    } else {
      // Follow the decode to each merged decode's node in turn.
      // In order of their nodes, opcode mode first at one offset (a few:
      // sorted by insertion).
      Path* order[kMostPaths];
      const auto before = [](const Path* a, const Path* b) {
        return a->node.offset != b->node.offset ? a->node.offset < b->node.offset : !a->node.nibble && b->node.nibble;
      };
      for (std::size_t i = 0; i < chunk.pathCount; ++i) {
        std::size_t at = i;
        for (; at > 0 && before(&chunk.paths[i], order[at - 1]); --at) order[at] = order[at - 1];
        order[at] = &chunk.paths[i];
      }
      for (std::size_t i = 0; i < chunk.pathCount && produced < due; ++i) {
        const Node& node = order[i]->node;
        if (node.offset < offset || node.offset > chunk.limit) continue;
        const Run run = Decode(reader, truth, offset, node.offset, nullptr, due - produced, scratch);
        produced += run.produced;
        offset = run.offset;
        const bool nibble = truth.mode == ByteDeltaMode::kHighNibble;
        const bool opcode = truth.mode == ByteDeltaMode::kOpcode;
        if (offset == node.offset && produced < due && ((node.nibble && nibble) || (!node.nibble && opcode))) {
          met = order[i];
          previousAtMeeting = truth.previous;
          break;
        }
      }
    }
    if (produced >= due) {
      chunk.samples = due - chunk.start.sample;
      chunk.last = true;
      return true;
    }
    if (met != nullptr) {
      ++result.chunksMet;
      produced += met->samples;
      offset = met->end;
      const std::uint16_t moved = met->literal ? 0 : previousAtMeeting;
      truth = met->state;
      truth.previous = static_cast<std::uint16_t>(truth.previous + moved);
    } else {
      const std::uint64_t from = offset;
      const Run run = Decode(reader, truth, offset, chunk.limit, nullptr, due - produced, scratch);
      produced += run.produced;
      offset = run.offset;
      result.bytesCountedInOrder += offset - from;
    }
    chunk.samples = std::min(produced, due) - chunk.start.sample;
    if (produced >= due) {
      chunk.samples = due - chunk.start.sample;
      chunk.last = true;
      return true;
    }
  }
  Chunk& last = chunks[job.lastChunk];
  last.samples = due - last.start.sample;
  last.last = true;
  return true;
}

// The block's code from its start to the end of a file read at offsets of a
// known size; none where the threads cannot read it.
std::optional<RangeInput> CodeOfBlock(const ByteSource& source, const ByteDeltaBlock& block) {
  if (!source.positioned || source.size == kUnknownSize || block.code != ErrorCode::kSuccess ||
      block.checkpoints.empty()) {
    return std::nullopt;
  }
  const std::uint64_t codeStart = block.checkpoints.front().offset;
  if (codeStart > source.size) return std::nullopt;
  RangeInput code;
  code.source = &source;
  code.first = codeStart;
  code.size = source.size - codeStart;
  return code;
}

}  // namespace

ByteDeltaParallelResult DecodeByteDeltaInParallel(const RangeInput& code, std::uint16_t* samples,
                                                  std::uint64_t sampleCount, const ByteDeltaParallelOptions& options) {
  ByteDeltaParallelResult result;
  const unsigned threads = std::max(options.threads, 1u);
  const std::uint64_t chunkBytes =
      options.chunkBytes != 0
          ? options.chunkBytes
          : std::max<std::uint64_t>(kSmallestByteDeltaChunk, (code.size + 4 * threads - 1) / (4 * threads));
  Job job;
  job.code = &code;
  job.samples = samples;
  job.sampleCount = sampleCount;
  job.checkpointSamples = options.checkpointSamples;
  job.checkpoints = &result.checkpoints;
  const std::size_t chunkCount =
      std::max<std::size_t>(1, static_cast<std::size_t>((code.size + chunkBytes - 1) / chunkBytes));
  job.chunks.resize(chunkCount);
  for (std::size_t i = 0; i < chunkCount; ++i) {
    job.chunks[i].first = i * chunkBytes;
    job.chunks[i].limit = i + 1 == chunkCount ? code.size : (i + 1) * chunkBytes;
  }
  if (options.checkpointSamples != 0 && sampleCount != 0) {
    // As many as the code can reach, not as the header claims: a code byte
    // gives at most two samples (two 4-bit differences).
    const std::uint64_t reachable = std::min(sampleCount, 2 * code.size + 2);
    result.checkpoints.resize(static_cast<std::size_t>((reachable - 1) / options.checkpointSamples + 1));
    result.checkpoints[0] = ByteDeltaCodePoint{};
  }
  result.chunks = chunkCount;
  const std::unique_ptr<std::uint8_t[]> callerScratch(new std::uint8_t[kPieceScratchBytes]);
  Reader reader = ReaderOf(job, callerScratch.get());

  PieceWork work;
  work.context = &job;
  work.pieceCount = chunkCount;
  if (sampleCount != 0) {
    work.runPiece = ExploreAndCount;
    // The first chunk alone is counted in the order pass.
    if (chunkCount > 1 && RunPieces(work, threads - 1, callerScratch.get(), options.stop) == ErrorCode::kStopped) {
      result.stopped = true;
      return result;
    }
    if (chunkCount == 1) {
      job.chunks[0].pathCount = 0;
    }
    if (!PlaceChunks(job, options.stop, SampleScratch(callerScratch.get()), reader, result)) {
      result.stopped = true;
      return result;
    }
  }
  work.runPiece = DecodeIntoPlace;
  work.pieceCount = job.lastChunk + 1;
  if (sampleCount == 0) {
    job.chunks[0].last = true;
    job.chunks[0].samples = 0;
  }
  if (RunPieces(work, threads - 1, callerScratch.get(), options.stop) == ErrorCode::kStopped) {
    result.stopped = true;
    return result;
  }
  // Each chunk gave the samples its count promised, and no more bytes than
  // lie before the next one's start (a decode that stops for want of room
  // leaves an opcode that gives no sample, 81, 80 or 7F n, to the next);
  // else (which the counts rule out) decode on one thread.
  bool consistent = true;
  for (std::size_t i = 0; i < job.lastChunk; ++i) {
    const Chunk& chunk = job.chunks[i];
    consistent =
        consistent && chunk.decoded.produced == chunk.samples && chunk.decoded.offset <= job.chunks[i + 1].start.offset;
  }
  if (!consistent) {
    result.decodedAgainOnOneThread = true;
    Chunk& only = job.chunks[0];
    only.start = ByteDeltaCodePoint{};
    only.samples = sampleCount;
    only.last = true;
    job.lastChunk = 0;
    DecodeIntoPlace(&job, 0, callerScratch.get(), StopCheck{});
  }
  const Chunk& last = job.chunks[job.lastChunk];
  result.samplesProduced = last.start.sample + last.decoded.produced;
  result.bytesUsed = last.decoded.offset;
  result.state = last.endState;
  if (!result.checkpoints.empty()) {
    // Only those the decode reached.
    const std::uint64_t reached = std::min(result.samplesProduced, sampleCount - 1);
    result.checkpoints.resize(static_cast<std::size_t>(reached / options.checkpointSamples + 1));
  }
  return result;
}

std::optional<Outcome> ReadByteDeltaOnThreads(const ByteSource& source, const ByteDeltaBlock& block,
                                              const DataView& view, unsigned threads, const StopCheck& stop,
                                              std::uint64_t& codeEnd) {
  const std::uint64_t count = ElementCount(view);
  if (view.kind != ElementKind::kUint16 || count == 0 || count != block.sampleCount) return std::nullopt;
  const std::optional<RangeInput> code = CodeOfBlock(source, block);
  if (!code) return std::nullopt;
  const std::uint64_t codeStart = code->first;
  ByteDeltaParallelOptions options;
  options.threads = threads;
  options.stop = stop;
  try {
    const ByteDeltaParallelResult result =
        DecodeByteDeltaInParallel(*code, static_cast<std::uint16_t*>(view.elements), count, options);
    if (result.stopped) return Outcome(ErrorCode::kStopped);
    if (result.samplesProduced != count) return std::nullopt;
    codeEnd = codeStart + result.bytesUsed;
    return Outcome();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<Outcome> PassByteDeltaOnThreads(const ByteSource& source, std::uint64_t checkpointSamples,
                                              unsigned threads, const StopCheck& stop, ByteDeltaBlock& block) {
  if (block.sampleCount == 0) return std::nullopt;
  const std::optional<RangeInput> code = CodeOfBlock(source, block);
  if (!code) return std::nullopt;
  const std::uint64_t codeStart = code->first;
  ByteDeltaParallelOptions options;
  options.threads = threads;
  options.checkpointSamples = std::max<std::uint64_t>(checkpointSamples, 1);
  options.stop = stop;
  try {
    const ByteDeltaParallelResult result = DecodeByteDeltaInParallel(*code, nullptr, block.sampleCount, options);
    if (result.stopped) return Outcome(ErrorCode::kStopped);
    if (result.samplesProduced != block.sampleCount) return std::nullopt;
    std::vector<ByteDeltaCheckpoint> checkpoints;
    checkpoints.reserve(result.checkpoints.size());
    for (const ByteDeltaCodePoint& point : result.checkpoints) {
      checkpoints.push_back({point.sample, codeStart + point.offset, point.state});
    }
    block.checkpoints = std::move(checkpoints);
    block.code = ErrorCode::kSuccess;
    block.decodedSamples = block.sampleCount;
    block.end = codeStart + result.bytesUsed;
    return Outcome();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace vexload
