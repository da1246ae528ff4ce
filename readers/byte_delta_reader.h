// The byte-delta block: a and b, a lead-in of a x b bytes, then one code for
// all the block's samples in file order, which carries no length: decoding
// stops at the last sample, and the attribute block begins after the last
// code byte used.
//
// The code decodes only forward from its start, so a read of any range of
// samples starts at a checkpoint at or before its first sample (the decoder's
// state and the offset of the next code byte) and decodes from there. A full
// load starts at the code's start. An opened file makes one pass over the
// whole code, storing no sample, which finds where the code ends and leaves a
// checkpoint at every multiple of an interval of samples.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_source.h"
#include "readers/bands.h"
#include "readers/byte_delta_decoder.h"
#include "vexload/vexload.h"

namespace vexload {

// Decoding can go on from here: `sample` samples lie before it, and the next
// code byte is at `offset`.
struct ByteDeltaCheckpoint {
  std::uint64_t sample = 0;
  std::uint64_t offset = 0;
  ByteDeltaDecoderState state;
};

// A block of sampleCount samples, as far as it is known. Its checkpoints
// begin with the code's start (sample 0); a pass adds one at every multiple
// of its interval up to the last sample it decoded. Before a pass every
// sample counts as decoded (decodedSamples = sampleCount) and end is unknown.
struct ByteDeltaBlock {
  std::uint64_t sampleCount = 0;
  // The pass's outcome for the whole block, and how many samples it decoded:
  // all of them on success.
  ErrorCode code = ErrorCode::kSuccess;
  std::uint64_t decodedSamples = 0;
  // The first byte after the code on success, and the source's size otherwise
  // (no attribute block follows a code cut short).
  std::uint64_t end = 0;
  std::vector<ByteDeltaCheckpoint> checkpoints;
};

// The block of sampleCount samples at blockStart of the source: its a and b,
// the code's start. A source that ends before a and b, while a sample is due,
// gives a block of code kInvalidData that no sample decodes from; with no
// sample due, end is where the attribute block begins. Fails only for a read
// that failed or was stopped.
Outcome LearnByteDeltaBlock(const ByteSource& source, std::uint64_t blockStart, std::uint64_t sampleCount,
                            const StopCheck& stop, ByteDeltaBlock& block);

// The one reader of the packing: samples [first, first + ElementCount(view))
// into the view, each stored as its element kind takes a 16-bit sample,
// decoded from the last checkpoint at or before first. Every element is
// written on success. kInvalidData when the code's bytes end before the last
// sample, kStopped for a stop; a range beyond the samples the block's pass
// decoded gives the pass's code (kMisuse when the pass decoded them all). codeEnd, when given, receives the offset of
// the first code byte after the last sample. A source read forward gets back the bytes read past it. Bands of
// samples keep parts of a longer range, decoded in one pass from one checkpoint. Throws std::bad_alloc when its
// buffers cannot be had.
Outcome ReadByteDeltaSamples(const ByteSource& source, const ByteDeltaBlock& block, std::uint64_t first,
                             const DataView& view, const StopCheck& stop, std::uint64_t* codeEnd = nullptr,
                             const Bands& bands = {});

// The opened file's pass: decodes the whole code once, storing no sample,
// leaving a checkpoint at every multiple of checkpointSamples and setting the
// block's code, decodedSamples and end. A stop ends it with kStopped. Throws
// std::bad_alloc when its buffers cannot be had.
Outcome PassByteDeltaBlock(const ByteSource& source, std::uint64_t checkpointSamples, const StopCheck& stop,
                           ByteDeltaBlock& block);

}  // namespace vexload
