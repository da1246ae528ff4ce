// Any range of a byte-delta block's samples, read at its offsets in the file.
//
// The code decodes only forward from its start, so one pass over the whole
// block, which stores no sample, finds where the code ends (where the
// attribute block begins) and leaves checkpoints: the decoder's state and the
// offset of the next code byte at chosen sample counts. A later read starts
// at the last checkpoint before its first sample and decodes from there.
#pragma once

#include <cstdint>
#include <vector>

#include "core/data_view.h"
#include "core/error_code.h"
#include "core/positioned_file.h"
#include "core/stop_check.h"
#include "readers/byte_delta_decoder.h"

namespace vexload {

// Decoding can go on from here: `sample` samples lie before it, and the next
// code byte is at `offset` of the file.
struct ByteDeltaCheckpoint {
  std::uint64_t sample = 0;
  std::uint64_t offset = 0;
  ByteDeltaDecoderState state;
};

// What the pass learns. code is the one the reader gives for the whole
// block, and decodedSamples how many samples it stores before it stops: all
// of them on success. end is the first byte after the code on success, and
// the file's size otherwise (no attribute block follows a code cut short).
struct ByteDeltaScan {
  ErrorCode code = ErrorCode::kSuccess;
  std::uint64_t sampleCount = 0;
  std::uint64_t decodedSamples = 0;
  std::uint64_t end = 0;
  // The first at sample 0, then one at every multiple of the interval the
  // pass was given, up to the last sample decoded.
  std::vector<ByteDeltaCheckpoint> checkpoints;
};

// One pass over the block of sampleCount samples that starts at blockStart
// of a file of fileSize bytes. A stop ends it with code kStopped and no
// checkpoint after the stop. Throws std::bad_alloc when its buffers cannot be had.
ByteDeltaScan ScanByteDelta(const PositionedFile& file, std::uint64_t blockStart, std::uint64_t fileSize,
                            std::uint64_t sampleCount, std::uint64_t checkpointSamples, StopCheck stop = {});

// Samples [first, first + ElementCount(view)) into the view, each as the
// whole block's reader stores it, decoded from the last checkpoint at or
// before first. The range must lie within the samples the pass decoded; 4
// when the file no longer holds their code, kStopped for a stop. Every element of the view is
// written on success. Throws std::bad_alloc when its buffers cannot be had.
ErrorCode ReadByteDeltaRange(const PositionedFile& file, const ByteDeltaScan& scan, std::uint64_t first,
                             const DataView& view, StopCheck stop = {});

}  // namespace vexload
