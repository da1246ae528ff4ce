// The call's input file: read forward in raw bytes, with 64-bit positions.
//
// Like a standard stream it has a failed state: once a read comes up short the
// stream is failed and at its end, and every later read yields nothing until
// ClearStreamError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vexload {

struct InputStream {
  std::FILE* file = nullptr;
  // Bytes in the file when it was opened; kUnknownSize for a file that
  // cannot be measured (a pipe).
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  bool failed = false;
  bool atEnd = false;

  InputStream() = default;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  ~InputStream();
};

inline constexpr std::uint64_t kUnknownSize = UINT64_MAX;

// Opens the path for reading raw bytes, without locking others out of the file.
bool OpenInputStream(InputStream& stream, const char* path);
void CloseInputStream(InputStream& stream);

// Reads up to count bytes; fewer means the stream is now failed and at its end.
std::size_t ReadBytes(InputStream& stream, void* destination, std::size_t count);
// Moves the stream count bytes forward; the file may end before that point.
void SkipBytes(InputStream& stream, std::uint64_t count);
void SeekTo(InputStream& stream, std::uint64_t position);
void ClearStreamError(InputStream& stream);
// Bytes between the position and the end of the file (0 past the end).
std::uint64_t BytesLeft(const InputStream& stream);

}  // namespace vexload
