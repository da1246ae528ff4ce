// Any range of a deflate block's inflated bytes, read at the stream's offsets
// in the file.
//
// What a read of a range promises: every byte of the range is the byte that
// the whole block's reader stores there (zeros after a stream that ends
// early), and the stream is checked as far as the range reaches: damage in
// the stream before the range's last byte gives the reader's ErrorCode. A
// range that ends at the array's end is read exactly as the reader reads the
// whole block: the stream's end, its Adler-32 check and a stream longer than
// the array are checked too. A range that ends before cannot see those, since
// the check covers the whole stream: its bytes are right as far as the
// stream decodes, and the first read that reaches the array's end checks it.
//
// Checkpoints. A stream decodes only from its start, so one pass over it
// (CheckpointDeflateStream) leaves checkpoints at the ends of its deflate
// blocks: the bit position, the Adler-32 of the output so far and the window
// of output that later distances may reach (at most 32 KiB). A read starts at
// the last checkpoint at or before its first byte; one that reaches the
// stream's end checks the Adler-32 from the checkpoint's on.
#pragma once

#include <cstdint>
#include <vector>

#include "core/data_view.h"
#include "core/error_code.h"
#include "core/positioned_file.h"
#include "core/stop_check.h"

namespace vexload {

struct DeflateStream {
  std::uint64_t start = 0;     // the offset of the stream's first byte, after its length
  std::uint64_t bytes = 0;     // the stream's bytes that the file holds, at most its stated length
  std::uint64_t capacity = 0;  // the data array's bytes
};

// Inflating goes on from here: output bytes lie before it; the next whole
// byte of the stream is at offset input of the file, and the `bits` high bits
// of the byte before it are still to be used.
struct DeflateCheckpoint {
  std::uint64_t output = 0;
  std::uint64_t input = 0;
  std::uint8_t bits = 0;
  std::uint32_t adler = 1;            // Adler-32 of the output before it
  std::vector<unsigned char> window;  // the output's last bytes before it, up to the stream's window
};

struct DeflateCheckpoints {
  bool made = false;    // the pass has run
  int windowBits = 15;  // the stream's window, from its header
  // In order of output, each at a block's end at or before a multiple of the
  // interval the pass was given; none at the stream's start.
  std::vector<DeflateCheckpoint> checkpoints;
};

// The one pass over the stream, leaving a checkpoint at the last block end at
// or before every multiple of intervalBytes of output, up to the capacity or
// the point where the stream fails. A stop ends the pass early, with the
// checkpoints made so far. Throws std::bad_alloc when its buffers or the
// checkpoints cannot be had.
DeflateCheckpoints CheckpointDeflateStream(const PositionedFile& file, const DeflateStream& stream,
                                           std::uint64_t intervalBytes, StopCheck stop = {});

// Bytes [firstByte, firstByte + ByteCount(view)) of the output into the view,
// whose every element is written on success; the range lies within the
// capacity. With checkpoints (may be null) the read starts at the last one at
// or before firstByte. A stop gives kStopped. Throws std::bad_alloc when the buffers
// cannot be had.
ErrorCode ReadDeflateRange(const PositionedFile& file, const DeflateStream& stream,
                           const DeflateCheckpoints* checkpoints, std::uint64_t firstByte, const DataView& view,
                           StopCheck stop = {});

}  // namespace vexload
