// The call's input file: read forward in raw bytes, with 64-bit positions.
//
// Like a standard stream it has a failed state: once a read comes up short the
// stream is failed and at its end, and every later read yields nothing until
// ClearStreamError.
//
// A file whose size is known when it is opened is measured. Pipes, FIFOs,
// character devices and files whose size reads as 0 (those under /proc) are
// not: their bytes are only known once they have arrived, so whatever a read
// needs to see first is read ahead and kept for the reads that follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vexload {

struct InputStream {
  std::FILE* file = nullptr;
  // Bytes in the file when it was opened; kUnknownSize when not measured.
  std::uint64_t size = 0;
  // Bytes taken from the stream so far.
  std::uint64_t position = 0;
  bool failed = false;
  bool atEnd = false;
  // Bytes read from the file but not yet taken: ahead[aheadStart, end).
  std::vector<unsigned char> ahead;
  std::size_t aheadStart = 0;

  InputStream() = default;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  ~InputStream();
};

inline constexpr std::uint64_t kUnknownSize = UINT64_MAX;

// Opens the path for reading raw bytes, without locking others out of the
// file. Fails for anything but a regular file, a FIFO or a device, such as a
// folder, which would open but not read.
bool OpenInputStream(InputStream& stream, const char* path);
void CloseInputStream(InputStream& stream);

// Reads up to count bytes; fewer means the stream is now failed and at its end.
std::size_t ReadBytes(InputStream& stream, void* destination, std::size_t count);
// Moves the stream count bytes forward; the file may end before that point.
void SkipBytes(InputStream& stream, std::uint64_t count);
// A measured stream moves anywhere; one that is not, only forward.
void SeekTo(InputStream& stream, std::uint64_t position);
// Returns the count bytes just read, which end at the position, to the
// stream: the next reads give them again. Works on every stream.
void PutBack(InputStream& stream, const void* bytes, std::size_t count);
void ClearStreamError(InputStream& stream);
// Bytes between the position and the end of a measured file (0 past the end);
// kUnknownSize for a stream that is not measured.
std::uint64_t BytesLeft(const InputStream& stream);
// How many of the next `wanted` bytes the stream holds: for a measured file
// as its size says; for a stream that is not, by reading ahead until they have
// arrived or the stream ends, so that memory grows only with the bytes that
// arrive. Nothing is taken from the stream.
std::uint64_t BytesAvailable(InputStream& stream, std::uint64_t wanted);
// Up to count of the next bytes, without taking them: *bytes points at them
// until the next operation on the stream. Returns how many there are.
std::size_t PeekBytes(InputStream& stream, std::size_t count, const unsigned char** bytes);

}  // namespace vexload
