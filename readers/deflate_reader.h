// The deflate block: a 32-bit length, then one zlib stream (RFC 1950 around
// RFC 1951 deflate data, an Adler-32 check at its end) whose inflated bytes
// are the array's elements as raw data holds them. The attribute block begins
// after the stated length.
//
// The one reader fills any range of the output into a view. What it promises:
// every byte of the range is the byte that the whole stream's inflate gives
// there (zeros after a stream that ends early), and the stream is checked as
// far as the range reaches: damage before the range's last byte gives its
// error. A range that ends at the array's end is read exactly as a full load
// reads the whole block: the stream's end, its Adler-32 check and a stream
// longer than the array are checked too (zlib's one-shot uncompress over the
// whole stream gives the same bytes and outcome; tests/support/inflate_reference.h
// holds that reference). A range that ends before cannot see those, since the
// check covers the whole stream: its bytes are right as far as the stream
// decodes, and the first read that reaches the array's end checks it.
//
// Checkpoints. A stream decodes only from its start, so one pass over it
// (CheckpointDeflateStream) leaves checkpoints at the ends of its deflate
// blocks: the bit position, the Adler-32 of the output so far and the window
// of output that later distances may reach (at most 32 KiB). A read starts at
// the last checkpoint at or before its first byte; one that reaches the
// stream's end checks the Adler-32 from the checkpoint's on.
//
// A read from a checkpoint inflates with the library's own inflater
// (readers/inflater.h), which stops where zlib stops; only a read it decides
// with certainty ends there: its range filled, or the stream ending at the
// array's end with its check matched. Anything else (damage, a stream that
// ends early, too long or cut short, a failed read) is read again with zlib
// from the same checkpoint, which decides it as it always has.
//
// The results of zlib map to outcomes as uncompress's do: a damaged or
// incomplete stream is kInvalidData (4); zlib's shortage of memory, a stream
// that inflates to more than its array, and any other failure of zlib,
// kUnknownError (5). This file is the library's only caller of inflate.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/byte_source.h"
#include "readers/bands.h"
#include "vexload/vexload.h"

namespace vexload {

struct DeflateStream {
  std::uint64_t start = 0;     // the offset of the stream's first byte, after its length
  std::uint64_t bytes = 0;     // the stream's bytes the source holds, at most its stated length
  std::uint64_t stated = 0;    // its stated length
  std::uint64_t capacity = 0;  // the data array's bytes
};

// Inflating goes on from here: output bytes lie before it; the next whole
// byte of the stream is at offset input, and the `bits` high bits of the byte
// before it are still to be used.
struct DeflateCheckpoint {
  std::uint64_t output = 0;
  std::uint64_t input = 0;
  std::uint8_t bits = 0;
  std::uint32_t adler = 1;            // Adler-32 of the output before it
  std::vector<unsigned char> window;  // the output's last bytes before it, up to the stream's window
};

struct DeflateCheckpoints {
  bool made = false;  // the pass has run
  // In order of output, each at a block's end at or before a multiple of the
  // interval the pass was given; none at the stream's start.
  std::vector<DeflateCheckpoint> checkpoints;
};

// The block of capacity bytes of output at blockStart of the source: its
// stated length, read, bounded by the bytes the source holds. A source that
// ends inside the length gives a stream of no bytes.
Outcome LearnDeflateBlock(const ByteSource& source, std::uint64_t blockStart, std::uint64_t capacity,
                          const StopCheck& stop, DeflateStream& stream);

// How much the reader reads from the source at a time, and how much output
// room it offers zlib at a time (zlib counts both in uInt); tests put a
// piece's end at every point of a stream, or make zlib's allocations fail.
struct InflatePieces {
  std::size_t inputBytes = std::size_t{64} << 10;
  std::uint64_t outputBytes = UINT_MAX;
  // zlib's allocator, as its zalloc and zfree; null: zlib's own.
  void* (*allocate)(void* opaque, unsigned items, unsigned size) = nullptr;
  void (*release)(void* opaque, void* address) = nullptr;
  // A read from a checkpoint goes first through the library's own inflater
  // (zlib's allocator null), and to zlib where that cannot decide; false:
  // zlib alone, for tests that compare the two.
  bool ownInflater = true;
};

// The one reader of the packing: output bytes [firstByte, firstByte +
// ByteCount(view)) into the view, whose every element is written on success;
// the range lies within the capacity (else kMisuse). Bands of bytes keep
// parts of a longer range, which is checked as the whole range would be.
// With checkpoints (may be null) the read starts at the last one at or before
// firstByte. A stop gives kStopped. Throws std::bad_alloc when its buffers
// cannot be had.
Outcome ReadDeflateBytes(const ByteSource& source, const DeflateStream& stream, const DeflateCheckpoints* checkpoints,
                         std::uint64_t firstByte, const DataView& view, const StopCheck& stop,
                         const InflatePieces& pieces = {}, const Bands& bands = {});

// How much of a deflate block's start is inflated before the array is asked
// for, and the room its output passes through.
inline constexpr std::size_t kDeflateProofInputBytes = std::size_t{16} << 10;

// Inflates the stream's first bytes as the source holds them (bytes read
// ahead of a stream), dropping the output, and gives the reader's outcome
// when they already show the stream damaged: random bytes and a broken zlib
// header fail here, before any memory is asked for. Success says only that
// the start decodes.
Outcome ProveDeflateStart(const ByteSource& held, const DeflateStream& stream);

// The one pass over the stream, leaving a checkpoint at the last block end at
// or before every multiple of intervalBytes of output, up to the capacity or
// the point where the stream fails. A stop ends the pass with kStopped.
// Throws std::bad_alloc when its buffers or the checkpoints cannot be had.
Outcome CheckpointDeflateStream(const ByteSource& source, const DeflateStream& stream, std::uint64_t intervalBytes,
                                const StopCheck& stop, DeflateCheckpoints& made);

}  // namespace vexload
