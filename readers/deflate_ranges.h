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
#pragma once

#include <cstdint>

#include "core/data_view.h"
#include "core/error_code.h"
#include "core/positioned_file.h"
#include "core/worker_pool.h"

namespace vexload {

struct DeflateStream {
  std::uint64_t start = 0;     // the offset of the stream's first byte, after its length
  std::uint64_t bytes = 0;     // the stream's bytes that the file holds, at most its stated length
  std::uint64_t capacity = 0;  // the data array's bytes
};

// Bytes [firstByte, firstByte + ByteCount(view)) of the output into the view,
// whose every element is written on success; the range lies within the
// capacity. A stop gives 4. Throws std::bad_alloc when the buffers cannot be
// had.
ErrorCode ReadDeflateRange(const PositionedFile& file, const DeflateStream& stream, std::uint64_t firstByte,
                           const DataView& view, StopCheck stop = {});

}  // namespace vexload
