#include "readers/byte_delta_ranges.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "readers/sample_store.h"

namespace vexload {

namespace {

// Larger than the whole block's read-ahead: a pass reads the whole code.
constexpr std::size_t kCodeBufferBytes = std::size_t{64} << 10;
// Samples that are dropped, or pass on to elements that are not uint16.
constexpr std::size_t kScratchSamples = std::size_t{16} << 10;

// The code read forward at its offsets: buffer[used, filled) is read and not
// yet decoded, and nextRead is the offset of the byte after buffer[filled).
struct CodeCursor {
  const PositionedFile* file = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t filled = 0;
  std::size_t used = 0;
  std::uint64_t nextRead = 0;
  ByteDeltaDecoderState state;
  std::uint64_t sample = 0;

  std::uint64_t NextCodeByte() const { return nextRead - (filled - used); }
};

CodeCursor CursorAt(const PositionedFile& file, const ByteDeltaCheckpoint& checkpoint) {
  CodeCursor cursor;
  cursor.file = &file;
  cursor.buffer.reset(new std::uint8_t[kCodeBufferBytes]);
  cursor.nextRead = checkpoint.offset;
  cursor.state = checkpoint.state;
  cursor.sample = checkpoint.sample;
  return cursor;
}

// Decodes the next `wanted` samples into out, as the block's reader does:
// fewer only where the file's bytes end before their code does. The two
// slots after the last sample produced may be overwritten.
std::size_t DecodeNext(CodeCursor& cursor, std::uint16_t* out, std::size_t wanted, const StopCheck& stop) {
  std::size_t produced = 0;
  for (;;) {
    const ByteDeltaDecodeProgress progress =
        DecodeByteDeltaSamples(cursor.state, cursor.buffer.get() + cursor.used, cursor.filled - cursor.used,
                               out + produced, wanted - produced);
    cursor.used += progress.bytesUsed;
    produced += progress.samplesProduced;
    cursor.sample += progress.samplesProduced;
    if (produced == wanted || IsStopRequested(stop)) return produced;
    const std::size_t kept = cursor.filled - cursor.used;
    std::memmove(cursor.buffer.get(), cursor.buffer.get() + cursor.used, kept);
    cursor.used = 0;
    const std::size_t obtained =
        ReadAt(*cursor.file, cursor.nextRead, cursor.buffer.get() + kept, kCodeBufferBytes - kept);
    cursor.nextRead += obtained;
    cursor.filled = kept + obtained;
    if (obtained == 0) return produced;
  }
}

}  // namespace

ByteDeltaScan ScanByteDelta(const PositionedFile& file, std::uint64_t blockStart, std::uint64_t fileSize,
                            std::uint64_t sampleCount, std::uint64_t checkpointSamples, StopCheck stop) {
  ByteDeltaScan scan;
  scan.sampleCount = sampleCount;
  scan.end = fileSize;
  std::uint8_t sizes[2] = {0, 0};
  const std::size_t sizeBytesRead = ReadAt(file, blockStart, sizes, sizeof sizes);
  const std::uint64_t leadIn = std::uint64_t{sizes[0]} * sizes[1];
  const std::uint64_t codeStart = blockStart + 2 + leadIn;
  if (sampleCount == 0) {
    // Nothing is decoded: the attribute block follows a, b and the lead-in.
    if (sizeBytesRead == sizeof sizes) scan.end = std::min(codeStart, fileSize);
    return scan;
  }
  if (sizeBytesRead != sizeof sizes) {
    scan.code = ErrorCode::kInvalidData;
    return scan;
  }
  const std::uint64_t interval = std::max<std::uint64_t>(checkpointSamples, 1);
  CodeCursor cursor = CursorAt(file, ByteDeltaCheckpoint{0, codeStart, {}});
  const std::unique_ptr<std::uint16_t[]> scratch(new std::uint16_t[kScratchSamples]);
  scan.checkpoints.push_back({0, codeStart, cursor.state});
  while (cursor.sample < sampleCount) {
    if (cursor.sample % interval == 0 && cursor.sample != 0) {
      scan.checkpoints.push_back({cursor.sample, cursor.NextCodeByte(), cursor.state});
    }
    const std::uint64_t toCheckpoint = interval - cursor.sample % interval;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>({sampleCount - cursor.sample, toCheckpoint, kScratchSamples}));
    if (DecodeNext(cursor, scratch.get(), wanted, stop) < wanted) {
      scan.code = IsStopRequested(stop) ? ErrorCode::kStopped : ErrorCode::kInvalidData;
      scan.decodedSamples = cursor.sample;
      return scan;
    }
  }
  scan.decodedSamples = sampleCount;
  scan.end = cursor.NextCodeByte();
  return scan;
}

ErrorCode ReadByteDeltaRange(const PositionedFile& file, const ByteDeltaScan& scan, std::uint64_t first,
                             const DataView& view, StopCheck stop) {
  const std::uint64_t count = ElementCount(view);
  if (count == 0) return ErrorCode::kSuccess;
  if (view.elements == nullptr || scan.checkpoints.empty() || first > scan.decodedSamples ||
      count > scan.decodedSamples - first) {
    return ErrorCode::kInvalidData;
  }
  const auto after = std::upper_bound(
      scan.checkpoints.begin(), scan.checkpoints.end(), first,
      [](std::uint64_t sample, const ByteDeltaCheckpoint& checkpoint) { return sample < checkpoint.sample; });
  CodeCursor cursor = CursorAt(file, *(after - 1));
  const std::unique_ptr<std::uint16_t[]> scratch(new std::uint16_t[kScratchSamples]);
  const auto shortOf = [&stop] { return IsStopRequested(stop) ? ErrorCode::kStopped : ErrorCode::kInvalidData; };
  while (cursor.sample < first) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(first - cursor.sample, kScratchSamples));
    if (DecodeNext(cursor, scratch.get(), wanted, stop) < wanted) return shortOf();
  }
  if (view.kind == ElementKind::kUint16) {
    // Straight into the elements; the two slots after the last one, which
    // the decoder may write, are inside the view or not written at all.
    auto* const elements = static_cast<std::uint16_t*>(view.elements);
    if (DecodeNext(cursor, elements, static_cast<std::size_t>(count), stop) < count) return shortOf();
    return ErrorCode::kSuccess;
  }
  for (std::uint64_t stored = 0; stored < count;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count - stored, kScratchSamples));
    if (DecodeNext(cursor, scratch.get(), wanted, stop) < wanted) return shortOf();
    StoreSamples(view, stored, scratch.get(), wanted);
    stored += wanted;
  }
  return ErrorCode::kSuccess;
}

}  // namespace vexload
