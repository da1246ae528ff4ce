// One zlib stream inflated on several threads into one buffer.
//
// The stream is cut into chunks of its bytes. The first chunk is inflated
// from the stream's start; every other one from the first bit in its range
// where a block header reads (readers/deflate_block_finder.h), speculatively: the 32
// KiB of output before it are not known yet, so distances that reach into
// them write markers (readers/inflater.h), until its last 32 KiB of output
// hold none, from where it inflates into bytes. Each stops at the first
// block boundary at or past its range's end. Then, in stream order, a chunk
// is taken when the decode before it ended exactly where it began: its place
// in the output and the window before it are known, its markers are
// replaced by the window's bytes, and it is copied into place. Where a chunk
// cannot be taken (no block found, a block found that the stream's own
// decode does not pass, a chunk cut short by its buffer) the stream is
// inflated exactly from where the decode before it ended to the next chunk's
// range. The output's Adler-32 is checked against the stream's trailer.
//
// Only a stream decoded to its end with a matching check is committed. Any
// other stream, damaged, cut short, too long for the output, is left
// undecided (kUncertain) for zlib to decide as it always has.
//
// Markers may last through a whole chunk: in image data most bytes come from
// matches that copy earlier matches, so a byte of the unknown window can be
// copied on and on. A chunk's buffer holds its output as 16-bit symbols and
// half as much again; a chunk that outgrows it is cut between two symbols
// and the rest of its range inflated in order.
//
// Threads: the library's pool (core/worker_pool.h) runs the chunks; a worker
// calls no host API and allocates nothing. Heap, allocated before the
// workers start: SlotCount(threads) chunk buffers of
// ChunkBufferBytes(chunk output) each, with a decoder state (16 KiB) and a 32
// KiB window each, 37 MiB for 8 threads and chunks of 1 MiB; for a stream
// that is read, one more window of InputWindowBytes(chunk input) each and one
// for the decodes in order (at most 1.2 MiB each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "readers/deflate_reader.h"
#include "readers/range_input.h"
#include "vexload/vexload.h"

namespace vexload::inflate {

struct ParallelInflateOptions {
  unsigned threads = 1;  // threads to keep busy, the calling thread included
  // Output a chunk is meant to give; 0: capacity / (4 * threads), within
  // kSmallestChunkOutput and kLargestChunkOutput.
  std::size_t chunkOutputBytes = 0;
  StopCheck stop;
};

inline constexpr std::size_t kSmallestChunkOutput = std::size_t{256} << 10;
inline constexpr std::size_t kLargestChunkOutput = std::size_t{1} << 20;

// The chunks in memory at once, the output buffer of each and, for a stream
// that is read, its window of the stream's bytes (as the one of the decodes
// in order).
std::size_t SlotCount(unsigned threads);
std::size_t ChunkBufferBytes(std::size_t chunkOutputBytes);
std::size_t InputWindowBytes(std::uint64_t chunkInputBytes);

enum class ParallelOutcome : std::uint8_t {
  kComplete,   // output[0, produced) is the stream's output, as zlib gives it
  kUncertain,  // not decided: the output's contents are undefined
  kStopped,    // the stop check asked to stop
};

// A block boundary the stream's decode passed: output bytes before it, and
// the Adler-32 of those bytes; their last 32 KiB in the output are its window.
struct BlockBoundary {
  std::uint64_t output = 0;
  std::uint64_t headerBit = 0;
  std::uint32_t adler = 1;
};

struct ParallelInflateResult {
  ParallelOutcome outcome = ParallelOutcome::kUncertain;
  std::size_t produced = 0;
  std::uint64_t streamEnd = 0;  // the byte after the trailer
  // Where chunks began, in stream order: for checkpoints.
  std::vector<BlockBoundary> boundaries;
  // How the chunks went, for tests and measurements.
  std::size_t chunks = 0;
  std::size_t chunksTaken = 0;
  std::uint64_t bytesInflatedInOrder = 0;  // by the exact decodes between chunks, the first chunk's included
};

// The stream's bytes in memory or read (from its first byte on); output has
// capacity bytes; bytes past produced are left as they were up to
// kOutputSlack past it, which may be zeroed. Throws std::bad_alloc when the
// chunk buffers cannot be had.
ParallelInflateResult InflateInParallel(const RangeInput& stream, std::uint8_t* output, std::size_t capacity,
                                        const ParallelInflateOptions& options);

// The reader's threaded way for a whole block from a source read at offsets:
// success when the stream decoded to its end, its check matched and its
// output filled the array exactly; kStopped for a stop; nothing for zlib to
// decide, as it always has, for any other stream (damaged, cut short, ending
// early, too long) or where the chunk buffers cannot be had. The view's
// contents are then undefined.
std::optional<Outcome> InflateBlockOnThreads(const ByteSource& source, const DeflateStream& stream,
                                             const DataView& view, unsigned threads, const StopCheck& stop);

}  // namespace vexload::inflate
