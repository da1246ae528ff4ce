#include <algorithm>
#include <cstring>
#include <memory>

#include "readers/byte_delta_decoder.h"
#include "readers/data_readers.h"
#include "readers/sample_store.h"

namespace vexload {

namespace {

// Samples for arrays that are not uint16 pass through this many at a time,
// 8 KiB of the call's stack; the code read ahead is on the heap.
constexpr std::size_t kStagedSamples = 4096;

// No sample is due, so nothing more is read: the attribute block begins after
// a, b and the lead-in, or at the end of a file that ends before them.
ErrorCode FinishWithoutSamples(InputStream& stream, std::size_t sizeBytesRead, const std::uint8_t* sizes) {
  ClearStreamError(stream);
  if (sizeBytesRead != 2) return ErrorCode::kSuccess;
  const std::uint64_t leadIn = std::uint64_t{sizes[0]} * sizes[1];
  const std::uint64_t left = BytesLeft(stream);
  SkipBytes(stream, left == kUnknownSize ? leadIn : std::min(leadIn, left));
  return ErrorCode::kSuccess;
}

}  // namespace

// Reads ahead in buffers and, once the last sample is decoded, sets the
// stream to the first byte after the last code byte used.
ErrorCode ReadByteDelta(InputStream& stream, const DataView& view) {
  return ReadByteDeltaWithReadAhead(stream, view, kByteDeltaReadAheadBytes);
}

ErrorCode ReadByteDeltaWithReadAhead(InputStream& stream, const DataView& view, std::size_t readAheadBytes) {
  const std::uint64_t sampleCount = ElementCount(view);
  std::uint8_t sizes[2] = {0, 0};
  const std::size_t sizeBytesRead = ReadBytes(stream, sizes, sizeof sizes);
  if (sampleCount == 0) return FinishWithoutSamples(stream, sizeBytesRead, sizes);
  if (sizeBytesRead != sizeof sizes) return ErrorCode::kInvalidData;

  if (view.elements == nullptr) return ErrorCode::kInvalidData;
  const bool direct = view.kind == ElementKind::kUint16;
  auto* const elements = static_cast<std::uint16_t*>(view.elements);
  SkipBytes(stream, std::uint64_t{sizes[0]} * sizes[1]);

  const std::unique_ptr<std::uint8_t[]> codeBuffer(new std::uint8_t[readAheadBytes]);
  std::uint8_t* const code = codeBuffer.get();
  std::uint16_t staged[kStagedSamples];
  std::size_t filled = ReadBytes(stream, code, readAheadBytes);
  std::size_t used = 0;
  ByteDeltaDecoderState state;
  std::uint64_t stored = 0;
  while (stored < sampleCount) {
    const std::uint64_t due = sampleCount - stored;
    std::uint16_t* out = staged;
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(due, kStagedSamples));
    if (direct) {
      out = elements + stored;
      wanted = static_cast<std::size_t>(due);
    }
    const ByteDeltaDecodeProgress progress = DecodeByteDeltaSamples(state, code + used, filled - used, out, wanted);
    used += progress.bytesUsed;
    if (!direct) StoreSamples(view, stored, staged, progress.samplesProduced);
    stored += progress.samplesProduced;
    if (progress.samplesProduced == wanted) continue;

    // The code ran past the buffer: keep its unused end and read on.
    const std::size_t kept = filled - used;
    std::memmove(code, code + used, kept);
    used = 0;
    const std::size_t obtained = ReadBytes(stream, code + kept, readAheadBytes - kept);
    if (obtained == 0) {
      // The decoder may have stored into the two slots after the last sample;
      // they keep the zeros the array was created with.
      if (direct) {
        const std::uint64_t scratchEnd = std::min<std::uint64_t>(stored + 2, sampleCount);
        std::fill(elements + stored, elements + scratchEnd, std::uint16_t{0});
      }
      return ErrorCode::kInvalidData;
    }
    filled = kept + obtained;
  }
  // The read ahead may have met the end of the file; the code bytes not used
  // belong to the attribute block.
  ClearStreamError(stream);
  PutBack(stream, code + used, filled - used);
  return ErrorCode::kSuccess;
}

}  // namespace vexload
