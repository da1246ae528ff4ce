// The call's input file: read forward in raw bytes, with 64-bit positions.
//
// Like a standard stream it has a failed state: once a read comes up short the
// stream is failed and at its end, and every later read yields nothing until
// ClearStreamError. Why a read came up short other than at the file's end (a
// stop, a read error with the system's error number) is the stream's fault.
//
// A file whose size is known when it is opened is measured. Pipes, FIFOs,
// character devices and files whose size reads as 0 (those under /proc) are
// not: their bytes are only known once they have arrived, so whatever a read
// needs to see first is read ahead and kept for the reads that follow.
//
// A read that a signal interrupts, or that returns fewer bytes than asked,
// is resumed: only the end of the file, an error or a stop ends it. A stream
// that is not measured is waited for in short waits, between which the
// caller's StopCheck is asked, as it is before every read of the file; a
// FIFO that no writer has opened yet is waited for, and stopped, alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexload/vexload.h"

namespace vexload {

inline constexpr std::uint64_t kUnknownSize = UINT64_MAX;

struct ByteSource;
struct FileIdentity;

struct InputStream {
  // The open file's descriptor (the C runtime's on Windows); -1 when closed
  // and for a stream over a byte source.
  int descriptor = -1;
  // A measured stream over a byte source of its own (OpenSourceStream)
  // instead of a descriptor.
  const ByteSource* source = nullptr;
  // Bytes in the file when it was opened; kUnknownSize when not measured.
  std::uint64_t size = 0;
  // Bytes taken from the stream so far.
  std::uint64_t position = 0;
  // Where the next read of a measured stream starts: a measured file or a
  // source is read at offsets up to its size, without moving the
  // descriptor's own position (Windows: the descriptor is read and moved).
  std::uint64_t readOffset = 0;
  bool failed = false;
  bool atEnd = false;
  // Why a read ended short other than at the file's end: kStopped, or
  // kInvalidData with the system's error number; the stream stays failed.
  Outcome fault;
  // Bytes read from the file but not yet taken: ahead[aheadStart, aheadEnd)
  // of aheadRoom bytes. From malloc, so that it grows by realloc, which
  // moves the pages of a large buffer instead of copying its bytes.
  unsigned char* ahead = nullptr;
  std::size_t aheadRoom = 0;
  std::size_t aheadStart = 0;
  std::size_t aheadEnd = 0;

  InputStream() = default;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  ~InputStream();
};

// Opens the path for reading raw bytes, without locking others out of the
// file: kCannotOpenFile with the system's error number when it cannot (for
// anything but a regular file, a FIFO or a device, such as a folder, which
// would open but not read: EISDIR). With identity, also the file's identity
// (core/file_identity.h), from the same status the open took.
Outcome OpenInputStream(InputStream& stream, const char* path, FileIdentity* identity = nullptr);
// The bytes of a source of known size as a stream; the source must outlive
// it. A read ahead of the stream asks the source once for all it needs.
void OpenSourceStream(InputStream& stream, const ByteSource& source);
void CloseInputStream(InputStream& stream);
bool IsStreamOpen(const InputStream& stream);

// Reads up to count bytes; fewer means the stream is now failed and at its
// end, or faulted. Small reads fill a read-ahead (of a measured file, at most
// the bytes it has left), from which the next reads take.
std::size_t ReadBytes(InputStream& stream, void* destination, std::size_t count, const StopCheck& stop);
// As ReadBytes, but straight into destination, reading nothing ahead: for a
// read whose next one lies elsewhere, such as the header's.
std::size_t ReadBytesOnly(InputStream& stream, void* destination, std::size_t count, const StopCheck& stop);
// Moves the stream count bytes forward; the file may end before that point.
void SkipBytes(InputStream& stream, std::uint64_t count, const StopCheck& stop);
// A measured stream moves anywhere; one that is not, only forward.
void SeekTo(InputStream& stream, std::uint64_t position, const StopCheck& stop);
// Returns the count bytes just read, which end at the position, to the
// stream: the next reads give them again. Works on every stream.
void PutBack(InputStream& stream, const void* bytes, std::size_t count);
// Clears the failed state, unless the stream is faulted.
void ClearStreamError(InputStream& stream);
// Bytes between the position and the end of a measured file (0 past the end);
// kUnknownSize for a stream that is not measured.
std::uint64_t BytesLeft(const InputStream& stream);
// How many of the next `wanted` bytes the stream holds: for a measured file
// as its size says; for a stream that is not, by reading ahead until they have
// arrived or the stream ends, so that memory grows only with the bytes that
// arrive. Nothing is taken from the stream.
std::uint64_t BytesAvailable(InputStream& stream, std::uint64_t wanted, const StopCheck& stop);
// Reads the rest of a measured stream ahead, when it is at most `most`
// bytes: a stream over a source asks it once.
void ReadRestAhead(InputStream& stream, std::uint64_t most, const StopCheck& stop);
// Up to count of the next bytes, without taking them: *bytes points at them
// until the next operation on the stream. Returns how many there are.
std::size_t PeekBytes(InputStream& stream, std::size_t count, const unsigned char** bytes, const StopCheck& stop);

}  // namespace vexload
