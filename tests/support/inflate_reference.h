// The one-shot inflaters that the deflate reader is held to, for tests,
// benchmarks and differential fuzzing; not part of the library.
//
// ReadDeflate reads the stream in pieces and inflates each as it arrives,
// so the library holds one piece of the compressed data, not all of it. Its
// answer on every file (element bytes, ErrorCode, stream position afterwards)
// is that of ReadDeflateOneShot, which reads the whole stream into one
// buffer and hands it to zlib's `uncompress`. The library holds only the
// streamed reader (readers/deflate_reader.h).
//
// Every inflater here answers in zlib's terms, as `uncompress` does: Z_OK when
// the stream ended, with *destinationBytes the bytes it produced; Z_DATA_ERROR
// for a damaged or incomplete stream; Z_BUF_ERROR when it does not fit;
// Z_MEM_ERROR when it gets no memory. Bytes of the destination past those
// produced are left as they were (zero, for a fresh array).
//
// The library inflates with zlib. libdeflate is faster on image data but not
// a drop-in: it accepts streams that zlib rejects as damaged, so a file that
// fails today with "Invalid data!" would load:
//   - the fixed Huffman code's length symbols 286 and 287 (libdeflate takes
//     them as length 258; zlib: "invalid literal/length code"),
//   - the fixed code's distance symbols 30 and 31 (zlib: "invalid distance
//     code"),
//   - a code-length repeat (code 16) that runs past the HLIT + HDIST code
//     lengths of a dynamic block (zlib: "invalid bit length repeat").
// RFC 1951 forbids all three, so zlib's answer is the right one. It also
// needs the whole stream in memory at once.
//
// ISA-L (isal_inflate with the zlib wrapper) is faster still and rejects all
// three, but it too loads streams that zlib rejects as damaged:
//   - a zlib header whose window size CINFO is above 7 (RFC 1950: not
//     allowed; zlib: "invalid window size"),
//   - an incomplete Huffman code: a code-length code, a literal/length code or
//     a distance code whose lengths leave part of the code space unused (zlib:
//     "invalid code lengths set", "invalid literal/lengths set", "invalid
//     distances set"). RFC 1951 builds each code from its lengths as a complete
//     prefix code and allows one exception only, a single distance code of one
//     bit, which zlib takes too.
// It also reports a stream that is longer than the array and damaged past
// the array's end as "Invalid data!" where zlib, which stops at the full
// array, reports "Unknown error"; that report would be right, the others not.
#pragma once

#include <cstddef>

#include "core/input_stream.h"
#include "readers/deflate_reader.h"
#include "vexload/vexload.h"

namespace vexload {

// Test and fuzzing builds only: the deflate reader as it was before it
// streamed, the whole stream in one buffer and one `uncompress`.
ErrorCode ReadDeflateOneShot(InputStream& stream, const DataView& view);

// zlib's `uncompress`.
int InflateWithZlib(void* destination, std::size_t* destinationBytes, const void* source, std::size_t sourceBytes);

#if VEXLOAD_HAVE_LIBDEFLATE
// libdeflate for the streams it accepts, zlib's answer for every other one;
// for measurement and differential fuzzing only (see above).
int InflateWithLibdeflate(void* destination, std::size_t* destinationBytes, const void* source,
                          std::size_t sourceBytes);
#endif

#if VEXLOAD_HAVE_ISAL
// ISA-L's isal_inflate (zlib wrapper and Adler-32 checked) over the whole
// stream, its end state read as `uncompress` reads zlib's; for measurement and
// differential fuzzing only (see above).
int InflateWithIsal(void* destination, std::size_t* destinationBytes, const void* source, std::size_t sourceBytes);
#endif

}  // namespace vexload
