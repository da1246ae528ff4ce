// The column decoders of the 8-bit and 12-bit packings, widening each sample
// to a 16-bit value.
//
// 8 bits: a column is its M sample bytes, then one fill byte when M is odd.
// 12 bits: a column is M div 4 groups of six bytes, four samples in one 48-bit
// little-endian number, then M mod 4 plain little-endian 16-bit words.
#include "readers/packed_columns.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/little_endian.h"
#include "readers/sample_store.h"

namespace vexload {

namespace {

constexpr std::size_t kInputBytes = kPackedInputBytes;
constexpr std::size_t kSampleCapacity = kPackedSampleCapacity;
constexpr std::size_t kGroupBytes = 6;
constexpr std::size_t kSamplesPerGroup = 4;

// Makes at least `wanted` bytes available (wanted <= kGroupBytes) unless the
// block or the file ends first; returns how many are available.
std::size_t Fill(BlockWindow& window, std::size_t wanted) {
  if (window.Available() >= wanted) return window.Available();
  const std::size_t kept = window.Available();
  std::memmove(window.input, window.input + window.begin, kept);
  window.begin = 0;
  window.end = kept;
  const std::size_t request = static_cast<std::size_t>(std::min<std::uint64_t>(kInputBytes - kept, window.unread));
  window.unread -= request;
  const std::size_t obtained =
      ReadSource(*window.source, window.next, window.input + kept, request, *window.stop, window.outcome);
  window.next += obtained;
  window.end += obtained;
  return window.Available();
}

// Where the next count samples at element index first are decoded: straight
// into uint16 elements, else into the sample buffer (count at most
// kSampleCapacity) for StoreSamples to convert.
std::uint16_t* DecodeDestination(const SampleSink& sink, std::uint64_t first) {
  return sink.Direct() ? static_cast<std::uint16_t*>(sink.view.elements) + first : sink.samples;
}

void FinishDecoded(const SampleSink& sink, std::uint64_t first, std::size_t count) {
  if (!sink.Direct()) StoreSamples(sink.view, first, sink.samples, count);
}

std::size_t ChunkLimit(const SampleSink& sink, std::size_t perSample) {
  // uint16 elements take the samples directly, so only the window bounds a chunk.
  return sink.Direct() ? kInputBytes : kSampleCapacity / perSample;
}

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// The four 12-bit samples in the low 48 bits of group, each in a 16-bit lane:
// the two 24-bit halves go to 32-bit lanes, then each sample to its own.
std::uint64_t SpreadGroup(std::uint64_t group) {
  const std::uint64_t halves = (group & 0xFFFFFF) | (group << 8 & 0x00FFFFFF00000000);
  return (halves & 0x00000FFF00000FFF) | (halves << 4 & 0x0FFF00000FFF0000);
}

// Stores the four 16-bit lanes of lanes, lowest first.
void StoreLanes(std::uint64_t lanes, std::uint16_t* out) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(out, &lanes, sizeof lanes);
  } else {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint16_t>(lanes >> 16 * i);
  }
}

// Decodes count six-byte groups into 4 * count samples. Only the first
// availableBytes (at least 6 * count) at bytes may be read. Each group is
// loaded whole before its samples are stored, so the samples may be decoded in
// place: out may overlap bytes while out + 2 * count <= bytes (as addresses of
// bytes), then no store reaches a group not yet loaded.
void DecodeGroups12(const unsigned char* bytes, std::size_t count, std::size_t availableBytes, std::uint16_t* out) {
  // A group is taken in one 8-byte load while the two bytes after it are
  // still inside the window; the last one or two groups may not be.
  const std::size_t wideGroups = std::min(count, (availableBytes - 2) / kGroupBytes);
  std::size_t g = 0;
  for (; g < wideGroups; ++g, bytes += kGroupBytes, out += kSamplesPerGroup) {
    StoreLanes(SpreadGroup(LoadUint64(bytes)), out);
  }
  for (; g < count; ++g, bytes += kGroupBytes, out += kSamplesPerGroup) {
    StoreLanes(SpreadGroup(LoadLittleEndian(bytes, kGroupBytes)), out);
  }
}

}  // namespace

bool ReadColumn8(BlockWindow& window, const SampleSink& sink, std::uint64_t first, std::uint64_t rows) {
  const std::size_t limit = ChunkLimit(sink, 1);
  std::uint64_t remaining = rows;
  while (remaining > 0) {
    const std::size_t available = Fill(window, 1);
    if (available == 0) return false;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>({remaining, available, limit}));
    const unsigned char* bytes = window.Next();
    std::uint16_t* out = DecodeDestination(sink, first);
    for (std::size_t i = 0; i < count; ++i) out[i] = bytes[i];
    FinishDecoded(sink, first, count);
    window.begin += count;
    first += count;
    remaining -= count;
  }
  // The fill byte carries no sample; after the last column it may be missing.
  if (rows % 2 != 0 && Fill(window, 1) > 0) window.begin += 1;
  return true;
}

bool ReadColumn12(BlockWindow& window, const SampleSink& sink, std::uint64_t first, std::uint64_t rows) {
  const std::size_t limit = ChunkLimit(sink, kSamplesPerGroup);
  std::uint64_t groups = rows / kSamplesPerGroup;
  while (groups > 0) {
    const std::size_t available = Fill(window, kGroupBytes);
    if (available < kGroupBytes) return false;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>({groups, available / kGroupBytes, limit}));
    DecodeGroups12(window.Next(), count, available, DecodeDestination(sink, first));
    FinishDecoded(sink, first, count * kSamplesPerGroup);
    window.begin += count * kGroupBytes;
    first += count * kSamplesPerGroup;
    groups -= count;
  }
  // The last one to three samples are whole 16-bit words, taken unmasked.
  const std::size_t tail = static_cast<std::size_t>(rows % kSamplesPerGroup);
  if (tail == 0) return true;
  if (Fill(window, 2 * tail) < 2 * tail) return false;
  const unsigned char* bytes = window.Next();
  std::uint16_t* out = DecodeDestination(sink, first);
  for (std::size_t i = 0; i < tail; ++i) out[i] = LoadUint16(bytes + 2 * i);
  FinishDecoded(sink, first, tail);
  window.begin += 2 * tail;
  return true;
}

Outcome DecodePacked12InPlace(const unsigned char* bytes, std::uint16_t* out, std::uint64_t rows, std::uint64_t columns,
                              const StopCheck& stop) {
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(out + rows * columns);
  const std::size_t groups = static_cast<std::size_t>(rows / kSamplesPerGroup);
  const std::size_t tail = static_cast<std::size_t>(rows % kSamplesPerGroup);
  // The whole block is in memory: the decode asks whether to stop between
  // pieces of about this many groups (a tail counts as one).
  constexpr std::size_t kGroupsBetweenStopChecks = std::size_t{1} << 18;
  std::size_t groupsSinceCheck = 0;
  const auto stopAfter = [&](std::size_t decoded) {
    groupsSinceCheck += decoded;
    if (groupsSinceCheck < kGroupsBetweenStopChecks) return false;
    groupsSinceCheck = 0;
    return IsStopRequested(stop);
  };
  for (std::uint64_t column = 0; column < columns; ++column) {
    for (std::size_t done = 0; done < groups;) {
      const std::size_t count = std::min(groups - done, kGroupsBetweenStopChecks - groupsSinceCheck);
      DecodeGroups12(bytes, count, static_cast<std::size_t>(end - bytes), out);
      bytes += count * kGroupBytes;
      out += count * kSamplesPerGroup;
      done += count;
      if (stopAfter(count)) return Outcome(ErrorCode::kStopped);
    }
    // Each word is read before its own store, which lies at or before it.
    for (std::size_t i = 0; i < tail; ++i, bytes += 2) *out++ = LoadUint16(bytes);
    if (tail != 0 && stopAfter(1)) return Outcome(ErrorCode::kStopped);
  }
  return Outcome();
}

std::uint64_t PackedColumnBytes(std::uint64_t rows, int bitsPerSample) {
  if (bitsPerSample == 8) return rows + rows % 2;
  return kGroupBytes * (rows / kSamplesPerGroup) + 2 * (rows % kSamplesPerGroup);
}

}  // namespace vexload
