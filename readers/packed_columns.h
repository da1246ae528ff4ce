// The column decoders of the 8-bit and 12-bit packings, shared by the packed
// reader (readers/packed_reader.cpp), which reads the block forward from the
// stream, and the parallel reader (readers/parallel_reader.cpp), which reads
// ranges of its columns at their offsets on several threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/data_view.h"
#include "core/input_stream.h"

namespace vexload {

// Input bytes and widened samples together stay within 64 KiB.
inline constexpr std::size_t kPackedInputBytes = 48 * 1024;
inline constexpr std::size_t kPackedSampleCapacity = 8 * 1024;

struct PackedWorkspace {
  unsigned char input[kPackedInputBytes];
  std::uint16_t samples[kPackedSampleCapacity];
};

// Where a window takes the block's bytes from: up to count bytes into
// destination, fewer only where the bytes end.
using PackedByteSource = std::size_t (*)(void* source, unsigned char* destination, std::size_t count);

// A forward window over the data block: bytes [begin, end) of input are read
// and not yet decoded; unread counts the block's bytes not yet asked for.
struct BlockWindow {
  PackedByteSource read;
  void* source;
  unsigned char* input;  // kPackedInputBytes
  std::uint64_t unread;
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

// Bytes of one column of rows samples, packed in 8 or 12 bits.
std::uint64_t PackedColumnBytes(std::uint64_t rows, int bitsPerSample);

// Decode one column of rows samples from the window into the view, from
// element index first on. False when the window's bytes end before the
// column does; the samples whose bytes were there are stored.
bool ReadColumn8(BlockWindow& window, const SampleSink& sink, std::uint64_t first, std::uint64_t rows);
bool ReadColumn12(BlockWindow& window, const SampleSink& sink, std::uint64_t first, std::uint64_t rows);

// Decodes columns of a 12-bit block that lies in uint16 memory at the end of
// [out, out + rows x columns): bytes points at the block, whose last byte is
// the memory's last. Samples are written forward from out over the block's
// bytes, never over one not yet decoded. Between pieces it asks stopAsker's
// StopCheck (none for a worker, which must not ask it) and gives false once
// the load is to stop.
bool DecodePacked12InPlace(const unsigned char* bytes, std::uint16_t* out, std::uint64_t rows, std::uint64_t columns,
                           InputStream* stopAsker);

}  // namespace vexload
