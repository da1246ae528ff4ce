// The one-shot inflate of a whole zlib stream into memory the caller owns.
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
// RFC 1951 forbids all three, so zlib's answer is the right one.
#pragma once

#include <cstddef>

namespace vexload {

// The library's inflater.
inline int InflateOneShot(void* destination, std::size_t* destinationBytes, const void* source,
                          std::size_t sourceBytes);

// zlib's `uncompress`.
int InflateWithZlib(void* destination, std::size_t* destinationBytes, const void* source, std::size_t sourceBytes);

#if VEXLOAD_HAVE_LIBDEFLATE
// libdeflate for the streams it accepts, zlib's answer for every other one;
// for measurement and differential fuzzing only (see above).
int InflateWithLibdeflate(void* destination, std::size_t* destinationBytes, const void* source,
                          std::size_t sourceBytes);
#endif

inline int InflateOneShot(void* destination, std::size_t* destinationBytes, const void* source,
                          std::size_t sourceBytes) {
  return InflateWithZlib(destination, destinationBytes, source, sourceBytes);
}

}  // namespace vexload
