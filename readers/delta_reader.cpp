#include <algorithm>
#include <cstring>

#include "readers/data_readers.h"
#include "readers/delta_decoder.h"
#include "readers/sample_store.h"

namespace vexload {

namespace {

// Samples for arrays that are not uint16 pass through this many at a time;
// with the code buffer that is 24 KiB of the call's stack.
constexpr std::size_t kStagedSamples = 4096;

std::uint64_t SampleCountOf(std::uint64_t rows, std::uint64_t columns) {
  if (rows != 0 && columns > UINT64_MAX / rows) return UINT64_MAX;
  return rows * columns;
}

// No sample is due, so nothing more is read: the attribute block begins after
// a, b and the lead-in, or at the end of a file that ends before them.
ErrorCode FinishWithoutSamples(InputStream& stream, std::uint64_t dataStart, std::size_t sizeBytesRead,
                               const std::uint8_t* sizes) {
  std::uint64_t end = dataStart + sizeBytesRead;
  if (sizeBytesRead == 2) end += std::uint64_t{sizes[0]} * sizes[1];
  if (stream.size != kUnknownSize) end = std::min(end, std::max(stream.size, dataStart));
  ClearStreamError(stream);
  SeekTo(stream, end);
  return ErrorCode::kSuccess;
}

}  // namespace

// Reads ahead in buffers and, once the last sample is decoded, sets the
// stream to the first byte after the last code byte used.
ErrorCode ReadDeltaCompressed(InputStream& stream, host::mxArray* array) {
  const std::uint64_t sampleCount = SampleCountOf(host::mxGetM(array), host::mxGetN(array));
  const std::uint64_t dataStart = stream.position;
  std::uint8_t sizes[2] = {0, 0};
  const std::size_t sizeBytesRead = ReadBytes(stream, sizes, sizeof sizes);
  if (sampleCount == 0) return FinishWithoutSamples(stream, dataStart, sizeBytesRead, sizes);
  if (sizeBytesRead != sizeof sizes) return ErrorCode::kInvalidData;

  const SampleTarget target = SampleTargetOf(array);
  void* const elements = host::mxGetData(array);
  if (target == SampleTarget::kNone || elements == nullptr) return ErrorCode::kInvalidData;
  SkipBytes(stream, std::uint64_t{sizes[0]} * sizes[1]);

  std::uint8_t code[kDeltaReadAheadBytes];
  std::uint16_t staged[kStagedSamples];
  std::uint64_t codeStart = stream.position;  // where code[0] lies in the file
  std::size_t filled = ReadBytes(stream, code, sizeof code);
  std::size_t used = 0;
  DeltaDecoderState state;
  std::uint64_t stored = 0;
  while (stored < sampleCount) {
    const std::uint64_t due = sampleCount - stored;
    std::uint16_t* out = staged;
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(due, kStagedSamples));
    if (target == SampleTarget::kUint16) {
      out = static_cast<std::uint16_t*>(elements) + stored;
      wanted = static_cast<std::size_t>(due);
    }
    const DeltaDecodeProgress progress = DecodeDeltaSamples(state, code + used, filled - used, out, wanted);
    used += progress.bytesUsed;
    if (target != SampleTarget::kUint16) StoreSamples(target, elements, stored, staged, progress.samplesProduced);
    stored += progress.samplesProduced;
    if (progress.samplesProduced == wanted) continue;

    // The code ran past the buffer: keep its unused end and read on.
    const std::size_t kept = filled - used;
    std::memmove(code, code + used, kept);
    codeStart += used;
    used = 0;
    const std::size_t obtained = ReadBytes(stream, code + kept, sizeof code - kept);
    if (obtained == 0) {
      // The decoder may have stored into the two slots after the last sample;
      // they keep the zeros the array was created with.
      if (target == SampleTarget::kUint16) {
        const std::uint64_t scratchEnd = std::min<std::uint64_t>(stored + 2, sampleCount);
        std::fill(static_cast<std::uint16_t*>(elements) + stored, static_cast<std::uint16_t*>(elements) + scratchEnd,
                  std::uint16_t{0});
      }
      return ErrorCode::kInvalidData;
    }
    filled = kept + obtained;
  }
  // The read ahead may have met the end of the file.
  ClearStreamError(stream);
  SeekTo(stream, codeStart + used);
  return ErrorCode::kSuccess;
}

}  // namespace vexload
