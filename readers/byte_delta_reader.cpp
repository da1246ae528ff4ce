#include "readers/byte_delta_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "readers/sample_store.h"

namespace vexload {

namespace {

// Samples that are dropped, or pass on to elements that are not uint16, go
// through this many at a time, 32 KiB of the call's stack: few enough calls
// of the decoder that a pass over a code costs no more than the decode.
constexpr std::size_t kStagedSamples = 16384;

// The code read forward from the source: buffer[used, filled) is read and not
// yet decoded, and nextRead is the offset of the byte after buffer[filled).
// A read that failed or was stopped leaves its outcome.
struct CodeCursor {
  const ByteSource* source = nullptr;
  const StopCheck* stop = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t bufferBytes = kByteDeltaReadAheadBytes;
  std::size_t filled = 0;
  std::size_t used = 0;
  std::uint64_t nextRead = 0;
  ByteDeltaDecoderState state;
  std::uint64_t sample = 0;
  Outcome outcome;

  std::uint64_t NextCodeByte() const { return nextRead - (filled - used); }
};

CodeCursor CursorAt(const ByteSource& source, const ByteDeltaCheckpoint& checkpoint, const StopCheck& stop) {
  CodeCursor cursor;
  cursor.source = &source;
  cursor.stop = &stop;
  if (source.wholeReads) cursor.bufferBytes = kWholeReadBytes;
  cursor.buffer.reset(new std::uint8_t[cursor.bufferBytes]);
  cursor.nextRead = checkpoint.offset;
  cursor.state = checkpoint.state;
  cursor.sample = checkpoint.sample;
  return cursor;
}

// Decodes the next `wanted` samples into out: fewer only where the source's
// bytes end before their code does, or on a failed read or a stop, which the
// cursor's outcome tells. The two slots after the last sample produced may be
// overwritten. The stop check is asked before each read.
std::size_t DecodeNext(CodeCursor& cursor, std::uint16_t* out, std::size_t wanted) {
  std::size_t produced = 0;
  for (;;) {
    const ByteDeltaDecodeProgress progress =
        DecodeByteDeltaSamples(cursor.state, cursor.buffer.get() + cursor.used, cursor.filled - cursor.used,
                               out + produced, wanted - produced);
    cursor.used += progress.bytesUsed;
    produced += progress.samplesProduced;
    cursor.sample += progress.samplesProduced;
    if (produced == wanted) return produced;
    if (IsStopRequested(*cursor.stop)) {
      cursor.outcome = Outcome(ErrorCode::kStopped);
      return produced;
    }
    // The code ran past the buffer: its unused end (at most one byte) goes
    // to the front, and the rest is read after it.
    const std::size_t kept = cursor.filled - cursor.used;
    std::memmove(cursor.buffer.get(), cursor.buffer.get() + cursor.used, kept);
    cursor.used = 0;
    const std::size_t obtained = ReadSource(*cursor.source, cursor.nextRead, cursor.buffer.get() + kept,
                                            cursor.bufferBytes - kept, *cursor.stop, cursor.outcome);
    cursor.nextRead += obtained;
    cursor.filled = kept + obtained;
    if (obtained == 0) return produced;
  }
}

// The outcome of a decode that came up short.
Outcome ShortCode(const CodeCursor& cursor) {
  return cursor.outcome.Succeeded() ? Outcome(ErrorCode::kInvalidData) : cursor.outcome;
}

// Decodes count samples into the staging buffer, kStagedSamples at a time,
// passing each batch on to store(first sample index of the batch, samples,
// count), also the samples decoded before the code came up short.
template <typename Store>
bool DecodeStaged(CodeCursor& cursor, std::uint64_t count, Store&& store) {
  std::uint16_t staged[kStagedSamples];
  for (std::uint64_t done = 0; done < count;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, kStagedSamples));
    const std::size_t produced = DecodeNext(cursor, staged, wanted);
    store(done, staged, produced);
    if (produced < wanted) return false;
    done += wanted;
  }
  return true;
}

void Drop(std::uint64_t, const std::uint16_t*, std::size_t) {}

}  // namespace

Outcome LearnByteDeltaBlock(const ByteSource& source, std::uint64_t blockStart, std::uint64_t sampleCount,
                            const StopCheck& stop, ByteDeltaBlock& block) {
  block = ByteDeltaBlock{};
  block.sampleCount = sampleCount;
  block.decodedSamples = sampleCount;
  std::uint8_t sizes[2] = {0, 0};
  Outcome outcome;
  const std::size_t sizeBytesRead = ReadSource(source, blockStart, sizes, sizeof sizes, stop, outcome);
  if (!outcome.Succeeded()) return outcome;
  const std::uint64_t codeStart = blockStart + sizeof sizes + std::uint64_t{sizes[0]} * sizes[1];
  // No sample is due, so nothing more is read: the attribute block begins
  // after a, b and the lead-in, or at the end of bytes that end before them.
  block.end = sizeBytesRead == sizeof sizes ? codeStart : blockStart + sizeBytesRead;
  if (source.size != kUnknownSize) block.end = std::min(block.end, source.size);
  if (sampleCount == 0) return Outcome();
  if (sizeBytesRead != sizeof sizes) {
    // No sample decodes: every read of the block fails as the load does.
    block.code = ErrorCode::kInvalidData;
    block.decodedSamples = 0;
    return Outcome();
  }
  block.checkpoints.push_back({0, codeStart, {}});
  return Outcome();
}

Outcome ReadByteDeltaSamples(const ByteSource& source, const ByteDeltaBlock& block, std::uint64_t first,
                             const DataView& view, const StopCheck& stop, std::uint64_t* codeEnd, const Bands& bands) {
  const std::uint64_t count = ElementCount(view);
  if (count == 0) return Outcome();
  if (!FitsView(bands, count)) return Outcome(ErrorCode::kMisuse);
  const std::uint64_t spanned = SpannedUnits(bands, count);
  if (first > block.decodedSamples || spanned > block.decodedSamples - first) {
    // Beyond the samples the pass decoded: the code's own failure, or the caller's.
    return Outcome(block.code != ErrorCode::kSuccess ? block.code : ErrorCode::kMisuse);
  }
  if (view.elements == nullptr || block.checkpoints.empty()) return Outcome(ErrorCode::kMisuse);
  const auto after = std::upper_bound(
      block.checkpoints.begin(), block.checkpoints.end(), first,
      [](std::uint64_t sample, const ByteDeltaCheckpoint& checkpoint) { return sample < checkpoint.sample; });
  CodeCursor cursor = CursorAt(source, *(after - 1), stop);
  if (!DecodeStaged(cursor, first - cursor.sample, Drop)) return ShortCode(cursor);
  const std::uint64_t bandCount = BandCount(bands, count);
  const std::uint64_t kept = count / bandCount;
  for (std::uint64_t band = 0; band < bandCount; ++band) {
    if (band != 0 && !DecodeStaged(cursor, bands.period - kept, Drop)) return ShortCode(cursor);
    const std::uint64_t at = band * kept;
    if (view.kind == ElementKind::kUint16) {
      // Straight into the elements; the two slots after a band's last one,
      // which the decoder may write, are the next band's or inside the view
      // or not written at all.
      auto* const elements = static_cast<std::uint16_t*>(view.elements) + at;
      if (DecodeNext(cursor, elements, static_cast<std::size_t>(kept)) < kept) return ShortCode(cursor);
    } else if (!DecodeStaged(cursor, kept,
                             [&view, at](std::uint64_t done, const std::uint16_t* samples, std::size_t n) {
                               StoreSamples(view, at + done, samples, n);
                             })) {
      return ShortCode(cursor);
    }
  }
  if (codeEnd != nullptr) *codeEnd = cursor.NextCodeByte();
  // The bytes read past the code belong to what follows it.
  if (source.giveBack != nullptr) {
    source.giveBack(source.context, cursor.buffer.get() + cursor.used, cursor.filled - cursor.used);
  }
  return Outcome();
}

Outcome PassByteDeltaBlock(const ByteSource& source, std::uint64_t checkpointSamples, const StopCheck& stop,
                           ByteDeltaBlock& block) {
  if (block.sampleCount == 0 || block.checkpoints.empty()) return Outcome();
  block.checkpoints.resize(1);
  const std::uint64_t interval = std::max<std::uint64_t>(checkpointSamples, 1);
  CodeCursor cursor = CursorAt(source, block.checkpoints.front(), stop);
  while (cursor.sample < block.sampleCount) {
    if (cursor.sample % interval == 0 && cursor.sample != 0) {
      block.checkpoints.push_back({cursor.sample, cursor.NextCodeByte(), cursor.state});
    }
    const std::uint64_t toCheckpoint = interval - cursor.sample % interval;
    if (!DecodeStaged(cursor, std::min(block.sampleCount - cursor.sample, toCheckpoint), Drop)) {
      // A stop or a failed read is the open's; a code cut short, the reads'.
      if (!cursor.outcome.Succeeded()) return cursor.outcome;
      block.code = ErrorCode::kInvalidData;
      block.decodedSamples = cursor.sample;
      block.end = source.size;
      return Outcome();
    }
  }
  block.code = ErrorCode::kSuccess;
  block.decodedSamples = block.sampleCount;
  block.end = cursor.NextCodeByte();
  return Outcome();
}

}  // namespace vexload
