// The readers of the five packings of a data block. Each takes the stream at
// the first byte of the data block and a view of the memory to fill, fills it
// by the view's shape and element kind, and leaves the stream at the first
// byte after the block.
#pragma once

#include <cstdint>

#include "core/data_view.h"
#include "core/error_code.h"
#include "core/input_stream.h"

namespace vexload {

enum class Packing {
  kRaw,
  kByteDelta,
  kPacked8,
  kPacked12,
  kDeflate,
};

ErrorCode ReadRaw(InputStream& stream, const DataView& view);
ErrorCode ReadByteDelta(InputStream& stream, const DataView& view);
ErrorCode ReadPacked8(InputStream& stream, const DataView& view);
ErrorCode ReadPacked12(InputStream& stream, const DataView& view);
ErrorCode ReadDeflate(InputStream& stream, const DataView& view);

ErrorCode ReadDataBlock(InputStream& stream, Packing packing, const DataView& view);
// The same, and how far the reader wrote: every byte of the view's elements
// before writtenBytes holds what the block gave; the bytes after it were not
// written. A reader that succeeds has written the whole view, but for a
// deflate stream that inflates to fewer bytes.
ErrorCode ReadDataBlock(InputStream& stream, Packing packing, const DataView& view, std::uint64_t& writtenBytes);

// The fewest bytes a data block of this packing can take when it fills
// rows x columns elements of the kind. A file with fewer bytes left cannot
// hold the block, so no memory needs to be asked for.
std::uint64_t MinimumDataBlockBytes(Packing packing, std::uint64_t rows, std::uint64_t columns, ElementKind kind);

// What must hold before the memory for the block is asked for: the stream has
// at least the block's fewest bytes (a stream of unknown size is read ahead
// that far, so memory grows only as its bytes arrive), and a deflate block's
// start decodes. A nonzero code is the load's; nothing is taken from the stream.
ErrorCode CheckDataBlock(InputStream& stream, Packing packing, std::uint64_t rows, std::uint64_t columns,
                         ElementKind kind);

}  // namespace vexload
