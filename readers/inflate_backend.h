// The one-shot inflate of a whole zlib stream into memory the caller owns.
//
// Every backend answers in zlib's terms, as `uncompress` does: Z_OK when the
// stream ended, with *destinationBytes the bytes it produced; Z_DATA_ERROR for
// a damaged or incomplete stream; Z_BUF_ERROR when it does not fit; Z_MEM_ERROR
// when the backend gets no memory. Bytes of the destination past those
// produced are left as they were (zero, for a fresh array). Every backend
// gives zlib's result code and the same bytes on every input.
#pragma once

#include <cstddef>

namespace vexload {

// The backend this build chose (see VEXLOAD_INFLATE_BACKEND).
int InflateOneShot(void* destination, std::size_t* destinationBytes, const void* source, std::size_t sourceBytes);

// zlib's `uncompress`; always built, the reference the others are held to.
int InflateWithZlib(void* destination, std::size_t* destinationBytes, const void* source, std::size_t sourceBytes);

#if VEXLOAD_HAVE_LIBDEFLATE
int InflateWithLibdeflate(void* destination, std::size_t* destinationBytes, const void* source,
                          std::size_t sourceBytes);
#endif

// "zlib" or "libdeflate".
const char* InflateBackendName();

}  // namespace vexload
