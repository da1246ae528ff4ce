// Raw and packed data blocks of a measured file read on several threads: each
// thread reads ranges of the block's columns at their offsets in the file
// (core/positioned_file.h) into their part of the view and decodes them there.
// The result, the stream's state after the block and every error are those
// of the reader on one thread.
#pragma once

#include <cstdint>

#include "core/data_view.h"
#include "core/error_code.h"
#include "core/input_stream.h"
#include "core/positioned_file.h"
#include "core/worker_pool.h"
#include "readers/data_readers.h"

namespace vexload {

// Below this many bytes of data array one thread reads about as fast
// (bench/RESULTS.md): handing out the pieces and faulting memory in from
// several threads costs what it saves. Packed blocks, whose decoding is work
// for a core, pay from smaller arrays than raw ones, which are a copy.
inline constexpr std::uint64_t kDefaultParallelRawBytes = std::uint64_t{32} << 20;
inline constexpr std::uint64_t kDefaultParallelPackedBytes = std::uint64_t{16} << 20;

// For tests, so that small files take the threads' path in many pieces: the
// smallest array read on several threads, and the most bytes of array that
// one piece of work covers (a raw piece that many, a packed one as many whole
// columns as fit, at least one). 0 returns to the defaults.
void SetParallelReadSizes(std::uint64_t minimumArrayBytes, std::uint64_t pieceBytes);
std::uint64_t ParallelReadMinimumBytes(Packing packing);

// True for a raw or packed block whose array has at least the minimum bytes,
// in a measured file that holds the whole block, when LoadThreads() is more
// than 1. A pipe or a file of unknown size is read on one thread.
bool ReadsInParallel(const InputStream& stream, Packing packing, const DataView& view);

// The column-range read that every read of a raw or packed block on several
// threads is made of: columns [firstColumn, firstColumn + view.columns) of
// the block that starts at blockStart in the file, into the view, in pieces
// on the calling thread and up to `helpers` idle workers. kFailed when the
// file ends before the bytes of a piece, which leaves the view's contents
// undefined. With lastFillByteOptional the fill byte after the range's last
// 8-bit column may be missing, as the reader on one thread allows after a
// block's last column; without it the range needs all its bytes.
PieceOutcome ReadColumnRange(const PositionedFile& file, std::uint64_t blockStart, Packing packing,
                             std::uint64_t firstColumn, const DataView& view, std::size_t helpers,
                             bool lastFillByteOptional, StopCheck stop);

// Reads a block for which ReadsInParallel holds; leaves the stream after the
// block. Should the file no longer hold the block (it was cut short since it
// was measured), the block is read again on one thread, from zeros, so that
// the outcome is exactly that one thread gives. A stop leaves the stream
// failed and returns 4, as a read that ends early does.
ErrorCode ReadDataBlockInParallel(InputStream& stream, Packing packing, const DataView& view, StopCheck stop);

}  // namespace vexload
