#include "readers/parallel_inflate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

#include "core/worker_pool.h"
#include "readers/adler32.h"
#include "readers/deflate_block_finder.h"
#include "readers/inflater.h"

namespace vexload::inflate {

namespace {

// Blocks that zlib writes for large data: dynamic ones, and stored ones for
// data that does not compress. A stream of fixed blocks only is inflated in
// order.
constexpr unsigned kSearchKinds = kDynamicBlocks | kStoredBlocks;
constexpr std::size_t kLongestMatch = 258;
// Room in a chunk buffer beyond its output: the window its bytes follow and
// what a match may need.
constexpr std::size_t kBufferReserve = kWindowBytes + (std::size_t{32} << 10);
constexpr auto kWaitStep = std::chrono::milliseconds(20);
// Bytes searched for block starts in one window of a stream that is read.
constexpr std::size_t kSearchStep = std::size_t{64} << 10;

// The last `size` bytes of output before some point, at the end of bytes.
struct Window {
  std::uint8_t bytes[kWindowBytes];
  std::size_t size = 0;

  const std::uint8_t* Begin() const { return bytes + kWindowBytes - size; }
  void Append(const std::uint8_t* more, std::size_t count) {
    if (count >= kWindowBytes) {
      std::memcpy(bytes, more + count - kWindowBytes, kWindowBytes);
      size = kWindowBytes;
      return;
    }
    std::memmove(bytes, bytes + count, kWindowBytes - count);
    std::memcpy(bytes + kWindowBytes - count, more, count);
    size = std::min(kWindowBytes, size + count);
  }
};

// A window of the stream's bytes: all of them in memory, or a buffer read
// again where a decode goes past it.
struct StreamWindow {
  const RangeInput* input = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t capacity = 0;
  std::uint64_t first = 0;
  std::size_t filled = 0;
  std::uint64_t end = 0;  // the stream's end: its size, or where a read came short

  void Open(const RangeInput& stream, std::size_t bytes) {
    input = &stream;
    end = stream.size;
    if (stream.bytes == nullptr) {
      capacity = bytes;
      buffer.reset(new std::uint8_t[capacity]);
    }
  }
  // The bytes from `from` on: `need` of them at least (no more than the
  // window holds), where the stream has them.
  InflateInput From(std::uint64_t from, std::size_t need = kStoredLookahead) {
    if (input->bytes != nullptr) return InflateInput{input->bytes, 0, static_cast<std::size_t>(input->size)};
    const bool held =
        from >= first && from <= first + filled && (first + filled - from >= need || first + filled >= end);
    if (!held) {
      first = std::min(from, end);
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, end - first));
      filled = wanted == 0 ? 0 : ReadRange(*input, first, buffer.get(), wanted);
      if (filled < wanted) end = first + filled;
    }
    return InflateInput{buffer.get(), first, filled};
  }
};

// Inflates through the stream's bytes, reading the window again where the
// decode needs bytes past it.
template <typename Output>
Stop InflateThrough(StreamWindow& window, InflateState& state, Output& out, const InflateLimits& limits) {
  for (;;) {
    const InflateInput input = window.From(state.bit / 8);
    Stop stop;
    if constexpr (std::is_same_v<Output, SymbolOutput>) {
      stop = InflateSymbols(state, input, out, limits);
    } else {
      stop = Inflate(state, input, out, limits);
    }
    if (stop != Stop::kInputEnded || input.first + input.size >= window.end) return stop;
  }
}

enum class ChunkEnd : std::uint8_t {
  kNone,       // no block found whose decode reached the range's end
  kBlockEnd,   // at a block boundary at or past the range's end
  kStreamEnd,  // the stream's trailer read
  kCut,        // between two symbols inside a block: the buffer is full
};

struct Slot {
  std::size_t owner = 0;  // the chunk that may use it, under Job::mutex
  std::unique_ptr<InflateState> state;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t bufferBytes = 0;
  std::unique_ptr<Window> window;  // the window before the chunk, once it is taken
  StreamWindow input;
  // The chunk's decode.
  std::uint64_t startBit = 0;
  bool storedStart = false;  // a stored block, whose header may lie at other bits too
  bool startLast = false;
  ChunkEnd end = ChunkEnd::kNone;
  std::uint64_t endBit = 0;
  std::size_t symbols = 0;        // 16-bit symbols at the buffer's start
  std::uint8_t* bytes = nullptr;  // then bytes, right after the kWindowBytes of the symbols' last ones
  std::size_t byteCount = 0;
  std::size_t nearestWindowByte = kWindowBytes;
  // Its place, by the frontier.
  bool taken = false;
  std::uint64_t place = 0;

  std::uint16_t* Symbols() { return reinterpret_cast<std::uint16_t*>(buffer.get()); }
  std::size_t Size() const { return symbols + byteCount; }
};

// Output written in one piece, and its check.
struct Piece {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
  std::uint32_t adler = kAdlerStart;
};

// Where the stream's own decode stands: after chunks taken and the exact
// decodes between them.
struct Truth {
  std::uint64_t bit = 0;
  std::uint64_t out = 0;
  bool atBoundary = true;
  bool ended = false;
  std::uint32_t trailer = 0;
  std::uint64_t streamEnd = 0;
};

struct Job {
  const RangeInput* stream = nullptr;
  std::uint8_t* output = nullptr;
  std::size_t capacity = 0;
  std::uint64_t chunkInputBytes = 0;
  std::size_t chunkCount = 0;
  std::vector<Slot> slots;
  std::vector<Piece> chunkPieces;  // chunk k's output, once copied into place
  std::vector<Piece> orderPieces;  // the exact decode after chunk k (for chunk 0, chunk 0 itself)
  std::vector<std::uint64_t> chunkStartBits;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> decoded;  // under mutex
  std::size_t frontier = 0;   // chunks before it are placed or passed over; under mutex
  bool advancing = false;     // under mutex
  std::atomic<bool> abandoned{false};
  std::atomic<bool> stopped{false};

  // The frontier's, used by the one thread that advances it.
  Truth truth;
  std::unique_ptr<InflateState> exact;
  StreamWindow orderInput;
  std::unique_ptr<Window> window;
  std::unique_ptr<std::uint8_t[]> resolved;  // kWindowBytes of scratch
  std::size_t chunksTaken = 0;
  std::uint64_t bytesInOrder = 0;

  StopCheck stop;
  std::thread::id caller;

  std::uint64_t RangeEndBit(std::size_t chunk) const {
    return chunk + 1 == chunkCount ? ~std::uint64_t{0} : (chunk + 1) * chunkInputBytes * 8;
  }
};

void Abandon(Job& job) {
  job.abandoned.store(true, std::memory_order_relaxed);
  job.changed.notify_all();
}

// On the calling thread only, the host's stop check.
void PollStop(Job& job) {
  if (std::this_thread::get_id() != job.caller || job.stop.requested == nullptr) return;
  if (job.stop.requested(job.stop.context)) {
    job.stopped.store(true, std::memory_order_relaxed);
    Abandon(job);
  }
}

template <typename Ready>
bool WaitFor(Job& job, Ready ready) {
  std::unique_lock<std::mutex> lock(job.mutex);
  while (!ready()) {
    if (job.abandoned.load(std::memory_order_relaxed)) return false;
    job.changed.wait_for(lock, kWaitStep);
    lock.unlock();
    PollStop(job);
    lock.lock();
  }
  return !job.abandoned.load(std::memory_order_relaxed);
}

// ---- decoding a chunk --------------------------------------------------------

// The first chunk, from the stream's start, straight into the output.
void DecodeFirstChunk(Job& job, Slot& slot) {
  InflateState& state = *slot.state;
  state = InflateState{};
  ByteOutput out{job.output, job.capacity, 0};
  InflateLimits limits;
  limits.blockEndBit = job.RangeEndBit(0);
  const Stop stop = InflateThrough(slot.input, state, out, limits);
  slot.startBit = 0;
  slot.symbols = 0;
  slot.bytes = job.output;
  slot.byteCount = out.produced;
  slot.endBit = state.bit;
  slot.end = stop == Stop::kBlockEnd    ? ChunkEnd::kBlockEnd
             : stop == Stop::kStreamEnd ? ChunkEnd::kStreamEnd
                                        : ChunkEnd::kNone;
  job.orderPieces[0] = Piece{0, out.produced, UpdateAdler32(kAdlerStart, job.output, out.produced)};
}

ChunkEnd EndOf(Stop stop) {
  switch (stop) {
    case Stop::kBlockEnd: return ChunkEnd::kBlockEnd;
    case Stop::kStreamEnd: return ChunkEnd::kStreamEnd;
    case Stop::kMark: return ChunkEnd::kCut;
    default: return ChunkEnd::kNone;
  }
}

// A chunk after the first: from each block start its range offers, until one
// decodes to the range's end.
void DecodeChunk(Job& job, Slot& slot, std::size_t chunk) {
  InflateState& state = *slot.state;
  const std::uint64_t rangeEnd = std::min<std::uint64_t>(job.RangeEndBit(chunk), slot.input.end * 8);
  InflateLimits limits;
  limits.blockEndBit = job.RangeEndBit(chunk);
  std::uint16_t* const symbols = slot.Symbols();
  const std::size_t symbolRoom = (slot.bufferBytes - kBufferReserve) / 2;
  slot.end = ChunkEnd::kNone;
  for (std::uint64_t from = chunk * job.chunkInputBytes * 8;;) {
    // The stream's end moves closer where a read gives fewer bytes than asked.
    if (from >= std::min(rangeEnd, slot.input.end * 8)) return;
    if (job.abandoned.load(std::memory_order_relaxed)) return;
    // Searched as far as the window holds what a stored block needs after it.
    const InflateInput window = slot.input.From(from / 8, kStoredLookahead + kSearchStep);
    const std::uint64_t windowEnd = window.first + window.size;
    const std::uint64_t searchEnd = std::min<std::uint64_t>(
        rangeEnd, windowEnd >= slot.input.end ? windowEnd * 8 : (windowEnd - kStoredLookahead) * 8);
    const std::uint64_t start = FindBlockStart(window, slot.input.end, from, searchEnd, kSearchKinds, state);
    if (start >= searchEnd) {
      from = searchEnd;
      continue;
    }
    from = start + 1;
    slot.startBit = start;
    slot.storedStart = state.phase != Phase::kCodes;  // a stored block, empty ones included
    slot.startLast = state.lastBlock;
    // Symbols until the window no longer matters, then bytes; cut between
    // two symbols before the buffer can overflow.
    SymbolOutput symbolOut{symbols, symbolRoom, 0};
    limits.markOutput = symbolRoom - kLongestMatch;
    Stop stop = InflateThrough(slot.input, state, symbolOut, limits);
    slot.symbols = symbolOut.produced;
    slot.nearestWindowByte = symbolOut.nearestWindowByte;
    slot.byteCount = 0;
    slot.bytes = nullptr;
    if (stop == Stop::kMarkerFree) {
      std::uint8_t* const history = slot.buffer.get() + 2 * symbolOut.produced;
      const std::uint16_t* const last = symbols + symbolOut.produced - kWindowBytes;
      for (std::size_t i = 0; i < kWindowBytes; ++i) history[i] = static_cast<std::uint8_t>(last[i]);
      std::uint8_t* const bytes = history + kWindowBytes;
      const auto byteRoom = static_cast<std::size_t>(slot.buffer.get() + slot.bufferBytes - bytes);
      ByteOutput byteOut{bytes, byteRoom, 0, history, kWindowBytes};
      limits.markOutput = byteRoom - kLongestMatch - kOutputSlack;
      stop = InflateThrough(slot.input, state, byteOut, limits);
      slot.bytes = bytes;
      slot.byteCount = byteOut.produced;
    }
    slot.end = EndOf(stop);
    slot.endBit = state.bit;
    if (slot.end != ChunkEnd::kNone) return;
  }
}

// ---- the frontier ------------------------------------------------------------

// Whether the stream's decode, at a block boundary at bit, begins the block
// the chunk began with: the same bit, or the same stored block found from
// another of the bits its header may lie at (the same last-block bit and
// byte boundary).
bool SameStart(Job& job, const Slot& slot, std::uint64_t bit) {
  if (slot.startBit == bit) return true;
  if (!slot.storedStart || (slot.startBit + 10) / 8 != (bit + 10) / 8) return false;
  const InflateInput window = job.orderInput.From(bit / 8);
  if (bit / 8 < window.first || bit / 8 + 2 > window.first + window.size) return false;
  const std::uint8_t* at = window.bytes + (bit / 8 - window.first);
  const unsigned header = ((at[0] | at[1] << 8) >> (bit % 8)) & 7u;
  return (header >> 1) == 0 && ((header & 1u) != 0) == slot.startLast;
}

// The window after a chunk taken at the frontier's window.
void WindowAfterChunk(Job& job, Slot& slot) {
  Window& window = *job.window;
  if (slot.bytes != nullptr) {
    // The kWindowBytes before the bytes are the chunk's own, as bytes.
    window.Append(slot.bytes + slot.byteCount - kWindowBytes, kWindowBytes);
    return;
  }
  const std::size_t count = std::min(slot.symbols, kWindowBytes);
  const std::uint16_t* const symbols = slot.Symbols() + slot.symbols - count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t symbol = symbols[i];
    job.resolved[i] = symbol < kFirstMarker ? static_cast<std::uint8_t>(symbol) : window.bytes[symbol - kFirstMarker];
  }
  window.Append(job.resolved.get(), count);
}

// From where the decode stands to the first block boundary at or past the
// chunk's range, in order, straight into the output.
void DecodeInOrder(Job& job, std::size_t chunk) {
  Truth& truth = job.truth;
  InflateState& state = *job.exact;
  if (truth.atBoundary) StartAtBlockHeader(state, truth.bit);
  ByteOutput out{job.output + truth.out, job.capacity - truth.out, 0, job.window->Begin(), job.window->size};
  InflateLimits limits;
  limits.blockEndBit = job.RangeEndBit(chunk);
  const Stop stop = InflateThrough(job.orderInput, state, out, limits);
  job.orderPieces[chunk] =
      Piece{truth.out, out.produced, UpdateAdler32(kAdlerStart, job.output + truth.out, out.produced)};
  job.window->Append(job.output + truth.out, out.produced);
  job.bytesInOrder += out.produced;
  truth.out += out.produced;
  truth.bit = state.bit;
  if (stop == Stop::kBlockEnd) {
    truth.atBoundary = true;
  } else if (stop == Stop::kStreamEnd) {
    truth.ended = true;
    truth.trailer = state.trailer;
    truth.streamEnd = state.bit / 8;
  } else {
    Abandon(job);  // damaged, cut short or too long: zlib's to tell
  }
}

void Advance(Job& job, std::size_t chunk) {
  Truth& truth = job.truth;
  Slot& slot = job.slots[chunk % job.slots.size()];
  if (chunk == 0) {
    job.bytesInOrder += slot.byteCount;
    if (slot.end == ChunkEnd::kNone) {
      Abandon(job);
      return;
    }
    job.chunkStartBits[0] = 16;
    truth.out = slot.byteCount;
    truth.bit = slot.endBit;
    truth.atBoundary = slot.end == ChunkEnd::kBlockEnd;
    truth.ended = slot.end == ChunkEnd::kStreamEnd;
    truth.trailer = slot.state->trailer;
    truth.streamEnd = slot.endBit / 8;
    job.window->Append(job.output, slot.byteCount);
    ++job.chunksTaken;
    return;
  }
  slot.taken = false;
  if (truth.ended) return;
  const std::size_t history = static_cast<std::size_t>(std::min<std::uint64_t>(truth.out, kWindowBytes));
  const bool take = truth.atBoundary && slot.end != ChunkEnd::kNone && SameStart(job, slot, truth.bit) &&
                    slot.Size() <= job.capacity - truth.out && slot.nearestWindowByte >= kWindowBytes - history;
  if (take) {
    slot.taken = true;
    slot.place = truth.out;
    *slot.window = *job.window;
    job.chunkStartBits[chunk] = truth.bit;
    WindowAfterChunk(job, slot);
    truth.out += slot.Size();
    truth.bit = slot.endBit;
    truth.atBoundary = slot.end == ChunkEnd::kBlockEnd;
    if (slot.end == ChunkEnd::kStreamEnd) {
      truth.ended = true;
      truth.trailer = slot.state->trailer;
      truth.streamEnd = slot.endBit / 8;
    } else if (slot.end == ChunkEnd::kCut) {
      *job.exact = *slot.state;
    }
    ++job.chunksTaken;
  }
  if (!truth.ended && (!take || !truth.atBoundary)) DecodeInOrder(job, chunk);
}

// Called with the lock held; advances the frontier over every chunk decoded
// in order, unless another thread does so already.
void AdvanceFrontier(Job& job, std::unique_lock<std::mutex>& lock) {
  if (job.advancing) return;
  job.advancing = true;
  while (job.frontier < job.chunkCount && job.decoded[job.frontier] != 0 &&
         !job.abandoned.load(std::memory_order_relaxed)) {
    const std::size_t chunk = job.frontier;
    lock.unlock();
    Advance(job, chunk);
    lock.lock();
    job.frontier = chunk + 1;
    job.changed.notify_all();
  }
  job.advancing = false;
}

// The chunk's symbols, its markers replaced by the window's bytes, and its
// bytes, into place.
void CopyIntoPlace(Job& job, Slot& slot, std::size_t chunk) {
  std::uint8_t* const destination = job.output + slot.place;
  const std::uint16_t* const symbols = slot.Symbols();
  const std::uint8_t* const window = slot.window->bytes;
  for (std::size_t i = 0; i < slot.symbols; ++i) {
    const std::uint16_t symbol = symbols[i];
    destination[i] = symbol < kFirstMarker ? static_cast<std::uint8_t>(symbol) : window[symbol - kFirstMarker];
  }
  if (slot.byteCount != 0) std::memcpy(destination + slot.symbols, slot.bytes, slot.byteCount);
  job.chunkPieces[chunk] = Piece{slot.place, slot.Size(), UpdateAdler32(kAdlerStart, destination, slot.Size())};
}

bool RunChunkOf(void* context, std::size_t chunk) {
  Job& job = *static_cast<Job*>(context);
  Slot& slot = job.slots[chunk % job.slots.size()];
  if (!WaitFor(job, [&] { return slot.owner == chunk; })) return false;
  if (chunk == 0) {
    DecodeFirstChunk(job, slot);
  } else {
    DecodeChunk(job, slot, chunk);
  }
  {
    std::unique_lock<std::mutex> lock(job.mutex);
    job.decoded[chunk] = 1;
    AdvanceFrontier(job, lock);
  }
  if (chunk != 0 && WaitFor(job, [&] { return job.frontier > chunk; }) && slot.taken) {
    CopyIntoPlace(job, slot, chunk);
  }
  {
    const std::lock_guard<std::mutex> lock(job.mutex);
    slot.owner = chunk + job.slots.size();
  }
  job.changed.notify_all();
  PollStop(job);
  return !job.abandoned.load(std::memory_order_relaxed);
}

// An abandoned stream ends the work as a failure; the pool asks no stop here.
Outcome RunChunk(void* context, std::size_t chunk, void*, const StopCheck&) {
  return RunChunkOf(context, chunk) ? Outcome{} : Outcome{ErrorCode::kInvalidData};
}

}  // namespace

std::size_t SlotCount(unsigned threads) { return std::size_t{threads} + 2 + threads / 4; }

std::size_t ChunkBufferBytes(std::size_t chunkOutputBytes) { return 3 * chunkOutputBytes + kBufferReserve; }

std::size_t InputWindowBytes(std::uint64_t chunkInputBytes) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(chunkInputBytes, kLargestChunkOutput)) + 2 * kStoredLookahead;
}

ParallelInflateResult InflateInParallel(const RangeInput& stream, std::uint8_t* output, std::size_t capacity,
                                        const ParallelInflateOptions& options) {
  ParallelInflateResult result;
  const std::uint64_t streamBytes = stream.size;
  if (capacity == 0 || streamBytes == 0) return result;
  const unsigned threads = std::max(options.threads, 1u);
  std::size_t chunkOutput = options.chunkOutputBytes;
  if (chunkOutput == 0) {
    chunkOutput =
        std::clamp<std::size_t>(capacity / (4 * std::size_t{threads}), kSmallestChunkOutput, kLargestChunkOutput);
  }
  // The chunks' input from the stream's average ratio, at least 4 KiB.
  const double ratio = static_cast<double>(streamBytes) / static_cast<double>(capacity);
  const auto chunkInput =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(static_cast<double>(chunkOutput) * ratio), 4096);

  Job job;
  job.stream = &stream;
  job.output = output;
  job.capacity = capacity;
  job.chunkInputBytes = chunkInput;
  job.chunkCount = static_cast<std::size_t>((streamBytes + chunkInput - 1) / chunkInput);
  job.stop = options.stop;
  job.caller = std::this_thread::get_id();
  const std::size_t slotCount = std::min<std::size_t>(SlotCount(threads), job.chunkCount);
  job.slots.resize(slotCount);
  for (std::size_t i = 0; i < slotCount; ++i) {
    Slot& slot = job.slots[i];
    slot.owner = i;
    slot.state.reset(new InflateState());
    slot.window.reset(new Window());
    slot.bufferBytes = ChunkBufferBytes(chunkOutput);
    slot.buffer.reset(new std::uint8_t[slot.bufferBytes]);
    slot.input.Open(stream, InputWindowBytes(chunkInput));
  }
  job.orderInput.Open(stream, InputWindowBytes(chunkInput));
  job.chunkPieces.resize(job.chunkCount);
  job.orderPieces.resize(job.chunkCount);
  job.chunkStartBits.assign(job.chunkCount, 0);
  job.decoded.assign(job.chunkCount, 0);
  job.exact.reset(new InflateState());
  job.window.reset(new Window());
  job.resolved.reset(new std::uint8_t[kWindowBytes]);

  PieceWork work;
  work.runPiece = RunChunk;
  work.context = &job;
  work.pieceCount = job.chunkCount;
  const Outcome outcome = RunPieces(work, threads - 1, nullptr, options.stop);

  result.chunks = job.chunkCount;
  result.chunksTaken = job.chunksTaken;
  result.bytesInflatedInOrder = job.bytesInOrder;
  if (outcome == ErrorCode::kStopped || job.stopped.load()) {
    result.outcome = ParallelOutcome::kStopped;
    return result;
  }
  if (job.abandoned.load() || !job.truth.ended) return result;

  // The check of the whole output, from its pieces in order.
  std::uint32_t adler = kAdlerStart;
  for (std::size_t chunk = 0; chunk < job.chunkCount; ++chunk) {
    const Piece& taken = job.chunkPieces[chunk];
    if (taken.bytes != 0 || job.chunkStartBits[chunk] != 0) {
      if (chunk != 0) result.boundaries.push_back(BlockBoundary{taken.offset, job.chunkStartBits[chunk], adler});
      adler = CombineAdler32(adler, taken.adler, taken.bytes);
    }
    const Piece& ordered = job.orderPieces[chunk];
    if (chunk == 0) result.boundaries.push_back(BlockBoundary{0, job.chunkStartBits[0], kAdlerStart});
    if (ordered.bytes != 0) adler = CombineAdler32(adler, ordered.adler, ordered.bytes);
  }
  if (adler != job.truth.trailer) return result;
  result.outcome = ParallelOutcome::kComplete;
  result.produced = static_cast<std::size_t>(job.truth.out);
  result.streamEnd = job.truth.streamEnd;
  const std::size_t dirtyEnd = std::min(capacity, result.produced + kOutputSlack);
  std::memset(output + result.produced, 0, dirtyEnd - result.produced);
  return result;
}

std::optional<Outcome> InflateBlockOnThreads(const ByteSource& source, const DeflateStream& stream,
                                             const DataView& view, unsigned threads, const StopCheck& stop) {
  const std::uint64_t capacity = ByteCount(view);
  if (!source.positioned || capacity == 0 || capacity != stream.capacity || stream.bytes == 0 ||
      capacity > std::numeric_limits<std::size_t>::max()) {
    return std::nullopt;
  }
  RangeInput input;
  input.source = &source;
  input.first = stream.start;
  input.size = stream.bytes;
  ParallelInflateOptions options;
  options.threads = threads;
  options.stop = stop;
  try {
    const ParallelInflateResult result = InflateInParallel(input, static_cast<std::uint8_t*>(view.elements),
                                                           static_cast<std::size_t>(capacity), options);
    if (result.outcome == ParallelOutcome::kStopped) return Outcome(ErrorCode::kStopped);
    if (result.outcome != ParallelOutcome::kComplete || result.produced != capacity) return std::nullopt;
    return Outcome();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace vexload::inflate
