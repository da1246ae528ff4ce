// The byte-delta code decoded on several threads, with the result of one
// decode on one thread: the same samples, the same bytes used, the same end
// state, also for a code that ends early or is damaged.
//
// The code never restarts, but its structure does: from a byte decoded in
// the wrong mode, a decode soon falls into step with the right one (at a
// byte both read as an opcode, or both in nibble mode), and from there on
// both take the same bytes the same way, their samples apart by a constant
// until the next literal word, after which they agree. So the code is cut
// into chunks of bytes and decoded in two passes:
//
//   1. Each chunk after the first is explored from its first byte in every
//      state a decode can be in there (opcode or nibble mode, or a literal
//      run of any length ending in the next 512 bytes), until those decodes
//      have merged into a few (one, mostly); each of those is counted to the
//      chunk's end (samples, end state, and whether a literal came, with the
//      previous sample taken as 0). The first chunk is counted from the
//      code's start.
//   2. In order, on the calling thread: where the decode before a chunk
//      ended, it is followed to the chunk's merged decodes; where it meets
//      one, that one's count and end state (its previous sample moved by
//      the constant, if no literal came) are the chunk's; where it meets
//      none, the chunk is counted here. Then every chunk knows its exact
//      start state and its first sample's place, and the chunks are decoded
//      into place on the threads, the one where the code ends to its end.
//
// Threads: the library's pool (core/worker_pool.h); each thread works in its
// own 64 KiB of scratch and calls no host API. No heap beyond the array but
// a few hundred bytes a chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "readers/byte_delta_decoder.h"
#include "readers/byte_delta_reader.h"
#include "readers/range_input.h"
#include "vexload/vexload.h"

namespace vexload {

struct ByteDeltaParallelOptions {
  unsigned threads = 1;          // threads to keep busy, the calling thread included
  std::uint64_t chunkBytes = 0;  // 0: the code's bytes / (4 * threads), at least kSmallestByteDeltaChunk
  // Checkpoints at every multiple of this many samples (0: none).
  std::uint64_t checkpointSamples = 0;
  StopCheck stop;
};

inline constexpr std::uint64_t kSmallestByteDeltaChunk = std::uint64_t{64} << 10;

// The decode stands here before sample `sample`: its next byte is at
// `offset` of the code.
struct ByteDeltaCodePoint {
  std::uint64_t sample = 0;
  std::uint64_t offset = 0;
  ByteDeltaDecoderState state;
};

struct ByteDeltaParallelResult {
  bool stopped = false;
  // As one DecodeByteDeltaSamples call from the start over the whole code.
  std::uint64_t bytesUsed = 0;
  std::uint64_t samplesProduced = 0;
  ByteDeltaDecoderState state;
  // With checkpointSamples: sample 0, then every multiple up to the last
  // sample produced.
  std::vector<ByteDeltaCodePoint> checkpoints;
  // How the chunks went, for tests and measurements.
  std::size_t chunks = 0;
  std::size_t chunksMet = 0;              // whose merged decode the decode before them met
  std::uint64_t bytesCountedInOrder = 0;  // counted on the calling thread, where none was met
  // A chunk gave other samples than its count promised, and all was decoded
  // again on one thread: a fault of the counts, never the code's.
  bool decodedAgainOnOneThread = false;
};

// The code's bytes from its first on (to the end of the file's data), in
// memory or read. Samples [0, sampleCount) into samples; the two slots after
// the last sample produced, within sampleCount, may be overwritten, as by the
// decoder. With no samples (null), the same without storing them: the
// open's pass, which wants the code's end and the checkpoints. Throws
// std::bad_alloc when the chunk records cannot be had.
ByteDeltaParallelResult DecodeByteDeltaInParallel(const RangeInput& code, std::uint16_t* samples,
                                                  std::uint64_t sampleCount, const ByteDeltaParallelOptions& options);

// The reader's threaded way for a whole block of uint16 elements from a
// source read at offsets: success (codeEnd set) when every sample decoded,
// kStopped for a stop; nothing for the one-thread reader to decide, as it
// always has, where the code ends early, is damaged or the chunk records
// cannot be had. The view's contents are then undefined.
// The open's pass on threads (PassByteDeltaBlock's work): the block's code,
// decoded samples, end and checkpoints at every multiple of
// checkpointSamples set when every sample decoded; kStopped for a stop;
// nothing, the block untouched, for the one-thread pass to decide otherwise.
std::optional<Outcome> PassByteDeltaOnThreads(const ByteSource& source, std::uint64_t checkpointSamples,
                                              unsigned threads, const StopCheck& stop, ByteDeltaBlock& block);

std::optional<Outcome> ReadByteDeltaOnThreads(const ByteSource& source, const ByteDeltaBlock& block,
                                              const DataView& view, unsigned threads, const StopCheck& stop,
                                              std::uint64_t& codeEnd);

}  // namespace vexload
