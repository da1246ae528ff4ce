// Raw and packed blocks: columns of one fixed size back to back, so that any
// range of them lies at a known offset. The one reader of each fills columns
// [firstColumn, firstColumn + view.columns) of the block that starts at
// blockStart of the source: in pieces of columns, each read at its offset
// into its part of the view and decoded there, on the calling thread and,
// for a source read at offsets and an array of the context's parallel size,
// on idle workers of the pool. A full load is the range of all columns.
//
// Every element of the view is written on success; a failure (the source's
// bytes end before a piece's, a read error, a stop) leaves the contents
// undefined. The fill byte after the range's last 8-bit column may be
// missing, as after a file's last column.
#pragma once

#include <cstdint>

#include "core/byte_source.h"
#include "vexload/vexload.h"

namespace vexload {

// By default a read takes one thread for each this many bytes of array
// (bench/RESULTS.md): below that, handing out the pieces and faulting memory
// in from several threads costs what a thread saves. Packed blocks, whose
// decoding is work for a core, pay from smaller arrays than raw ones, which
// are a copy. Loads and reads of image ranges alike.
inline constexpr std::uint64_t kRawBytesPerThread = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kPackedBytesPerThread = std::uint64_t{8} << 20;

// The samples as the array holds them.
Outcome ReadRawColumns(const ByteSource& source, std::uint64_t blockStart, std::uint64_t firstColumn,
                       const DataView& view, const ReadContext& context);

// Samples of 8 or 12 bits (bitsPerSample), each widened into an element.
Outcome ReadPackedColumns(const ByteSource& source, std::uint64_t blockStart, int bitsPerSample,
                          std::uint64_t firstColumn, const DataView& view, const ReadContext& context);

// How many threads, the calling one included, such a read of the view takes.
unsigned ColumnReadThreads(const ByteSource& source, bool packed, const DataView& view, const ReadContext& context);

}  // namespace vexload
