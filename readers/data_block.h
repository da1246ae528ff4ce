// A data block of any packing, through one face: where its parts lie (one
// record per kind of packing), the fewest bytes it can take, and behind
// ReadBlockColumns the one reader of each packing, which fills any range of
// the array's columns into a view from the source. A full load is the range
// of all columns; an opened file's read, any range.
#pragma once

#include <cstdint>
#include <variant>

#include "core/byte_source.h"
#include "core/input_stream.h"
#include "header/data_block_plan.h"
#include "readers/bands.h"
#include "readers/byte_delta_reader.h"
#include "readers/deflate_reader.h"
#include "vexload/vexload.h"

namespace vexload {

// Raw samples: columns of rows x element size bytes from start on.
struct RawBlock {
  std::uint64_t start = 0;
};

// Samples packed in 8 or 12 bits, column after column from start on.
struct PackedBlock {
  std::uint64_t start = 0;
  int bitsPerSample = 8;
};

// A zlib stream, and the checkpoints of one pass over it (made by the first
// read that starts an interval or more into it) with their interval.
struct DeflateBlock {
  DeflateStream stream;
  DeflateCheckpoints checkpoints;
  std::uint64_t intervalBytes = 0;
};

using BlockLayout = std::variant<RawBlock, PackedBlock, ByteDeltaBlock, DeflateBlock>;

// Bytes of one column of a raw or packed block; 0 for the coded packings.
std::uint64_t ColumnBytes(const DataBlockPlan& plan);

// The fewest bytes a block of this packing can take when it fills rows x
// columns elements of the kind (saturating: a header's sizes may claim more
// than 2^64). A file with fewer bytes left cannot hold the block, so no
// memory needs to be asked for.
std::uint64_t FewestBlockBytes(Packing packing, std::uint64_t rows, std::uint64_t columns, ElementKind kind);

// What must hold before the memory for the block is asked for, the stream
// standing at its start: the stream has at least the block's fewest bytes (a
// stream of unknown size is read ahead that far, so memory grows only as its
// bytes arrive), and a deflate block's start decodes. Nothing is taken from
// the stream.
Outcome CheckDataBlock(InputStream& stream, const DataBlockPlan& plan, const StopCheck& stop);

// The block of the plan at blockStart of the source, as far as its first
// bytes tell (a byte-delta block's a and b, a deflate block's length).
Outcome LearnBlock(const ByteSource& source, const DataBlockPlan& plan, std::uint64_t blockStart, const StopCheck& stop,
                   BlockLayout& block);

// Where the block ends, the attribute block's start, as far as the source
// holds it: for a byte-delta block, where its pass found the code's end.
std::uint64_t BlockEnd(const ByteSource& source, const DataBlockPlan& plan, const BlockLayout& block);

// The bytes of array for each thread of a byte-delta or deflate read: below
// them the block is decoded on the calling thread alone, as where the context
// gives one thread or the source is read forward (bench/RESULTS.md: where the
// kernels on threads begin to beat one thread, and for deflate zlib).
inline constexpr std::uint64_t kDefaultParallelByteDeltaBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kDefaultParallelDeflateBytes = std::uint64_t{4} << 20;

// How many threads, the calling one included, a read of the view from the
// block takes: the block's decoding kernels on threads for a whole byte-delta
// (uint16) or deflate block of the context's parallel size from a source read
// at offsets, which hand what they cannot finish with certainty to the
// one-thread reader; 1 elsewhere. Raw and packed blocks: ColumnReadThreads.
unsigned CodedReadThreads(const ByteSource& source, const DataBlockPlan& plan, std::uint64_t firstColumn,
                          const DataView& view, const ReadContext& context);

// The opened file's pass over a byte-delta block (PassByteDeltaBlock), on
// the block's kernel on threads from the byte-delta size on (the array's
// bytes) for a source read at offsets, on one thread where they cannot
// finish it with certainty and elsewhere.
Outcome PassByteDelta(const ByteSource& source, const DataBlockPlan& plan, std::uint64_t checkpointSamples,
                      const ReadContext& context, ByteDeltaBlock& block);

// Columns [firstColumn, firstColumn + view.columns) of the block into the
// view, of the plan's rows and kind: every element written on success, the
// contents undefined on a failure. Bands of columns keep parts of a longer
// range (rows of several images): raw and packed blocks read the bands' bytes
// alone, byte-delta and zlib blocks decode the range from one checkpoint and
// keep the bands. blockEnd, when given, receives where the bytes the read
// used end, for a range that ends at the block's last column. pieces: the
// deflate reader's, which tests choose.
Outcome ReadBlockColumns(const ByteSource& source, const DataBlockPlan& plan, const BlockLayout& block,
                         std::uint64_t firstColumn, const DataView& view, const ReadContext& context,
                         std::uint64_t* blockEnd = nullptr, const InflatePieces& pieces = {}, const Bands& bands = {});

// The whole block at the stream's position into the view, read at offsets
// when the stream is a measured file or over a source, and forward otherwise; the stream is
// left at the block's end (a byte-delta code that fails, where its bytes end).
Outcome ReadDataBlock(InputStream& stream, const DataBlockPlan& plan, const DataView& view, const ReadContext& context,
                      const InflatePieces& pieces = {});

}  // namespace vexload
