// The column decoders of the 8-bit and 12-bit packings, with which the packed
// reader (readers/column_reader.h) decodes each piece of columns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/byte_source.h"
#include "vexload/vexload.h"

namespace vexload {

// Input bytes and widened samples together stay within 64 KiB.
inline constexpr std::size_t kPackedInputBytes = 48 * 1024;
inline constexpr std::size_t kPackedSampleCapacity = 8 * 1024;

struct PackedWorkspace {
  unsigned char input[kPackedInputBytes];
  std::uint16_t samples[kPackedSampleCapacity];
};

// A forward window over a block's bytes in the source: bytes [begin, end) of
// input are read and not yet decoded; next is the offset of the next byte to
// read and unread counts the bytes not yet asked for. A read that failed or
// was stopped leaves its outcome.
struct BlockWindow {
  const ByteSource* source = nullptr;
  std::uint64_t next = 0;
  std::uint64_t unread = 0;
  unsigned char* input = nullptr;  // kPackedInputBytes
  const StopCheck* stop = nullptr;
  Outcome outcome;
  std::size_t begin = 0;
  std::size_t end = 0;

  std::size_t Available() const { return end - begin; }
  const unsigned char* Next() const { return input + begin; }
};

// The view a column is decoded into, and the sample buffer
// (kPackedSampleCapacity) through which samples reach elements that are not
// uint16.
struct SampleSink {
  const DataView& view;
  std::uint16_t* samples;

  bool Direct() const { return view.kind == ElementKind::kUint16; }
};

// PackedColumnBytes: in vexload/vexload.h.

// Decode one column of rows samples from the window into the view, from
// element index first on. False when the window's bytes end before the
// column does; the samples whose bytes were there are stored. The fill byte
// of an 8-bit column may be missing.
bool ReadColumn8(BlockWindow& window, const SampleSink& sink, std::uint64_t first, std::uint64_t rows);
bool ReadColumn12(BlockWindow& window, const SampleSink& sink, std::uint64_t first, std::uint64_t rows);

// Decodes columns of a 12-bit block that lies in uint16 memory at the end of
// [out, out + rows x columns): bytes points at the block, whose last byte is
// the memory's last. Samples are written forward from out over the block's
// bytes, never over one not yet decoded. Between pieces of about 2^18 groups
// it asks the stop check (none on a worker) and ends with kStopped once it
// says stop.
Outcome DecodePacked12InPlace(const unsigned char* bytes, std::uint16_t* out, std::uint64_t rows, std::uint64_t columns,
                              const StopCheck& stop);

}  // namespace vexload
