// Where the readers take a data block's bytes from. A byte source is a plain
// record of functions and their context, so that a kind of source is added
// without touching a reader:
//   a file read at offsets (PositionedSource): reads at any offset, from any
//     thread, without moving the file's position;
//   a stream read forward (ForwardSource): a pipe, a FIFO, a device, a file
//     that is not measured; each read at or after the end of the one before;
//   bytes in memory (MemorySource), such as those a stream has read ahead;
//   a file that the caller reads at offsets (CallerSource): on the calling
//   thread only, with the first bytes of the file held from the open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/input_stream.h"
#include "vexload/vexload.h"

namespace vexload {

struct ByteSource {
  // Up to count bytes from offset into destination: fewer only where the
  // source's bytes end, on a read error (outcome kInvalidData, with the
  // system's error number) or on a stop that the check asked for before a
  // read (outcome kStopped). outcome is left alone otherwise.
  std::size_t (*read)(void* context, std::uint64_t offset, void* destination, std::size_t count, const StopCheck& stop,
                      Outcome& outcome) = nullptr;
  void* context = nullptr;
  // Reads may come at any offset and from several threads at once.
  bool positioned = false;
  // Each read is a request to a caller's file, perhaps over a network: a
  // reader asks for a range's bytes in one read rather than a window at a
  // time, and a decoder that reads forward reads kWholeReadBytes at a time.
  bool wholeReads = false;
  // The bytes the source holds from offset 0 on; kUnknownSize when unknown.
  std::uint64_t size = kUnknownSize;
  // A source read forward takes back the bytes a reader read past its
  // block's end, so that what follows the block reads them; null elsewhere.
  void (*giveBack)(void* context, const void* bytes, std::size_t count) = nullptr;
};

inline constexpr std::size_t kWholeReadBytes = std::size_t{4} << 20;

inline std::size_t ReadSource(const ByteSource& source, std::uint64_t offset, void* destination, std::size_t count,
                              const StopCheck& stop, Outcome& outcome) {
  return source.read(source.context, offset, destination, count, stop, outcome);
}

// An open file's own handle for reads at offsets: its descriptor, or its
// Windows handles; valid as long as the descriptor it was taken from (the C
// runtime's, on Windows) stays open. On Windows the C runtime's handle reads
// one read at a time, whatever its offsets: the file is opened once more for
// overlapped reads (owned here, closed with this record), which run at once
// from several threads; where it cannot be, the reads take the first handle.
struct PositionedFile {
#ifdef _WIN32
  void* handle = nullptr;
  void* overlapped = nullptr;
#else
  int descriptor = -1;
#endif
  PositionedFile() = default;
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;
  PositionedFile(PositionedFile&& other) noexcept;
  PositionedFile& operator=(PositionedFile&& other) noexcept;
  ~PositionedFile();
};

PositionedFile PositionedFileOf(int descriptor);

// The file's bytes, size of them; file must outlive the source.
ByteSource PositionedSource(const PositionedFile& file, std::uint64_t size);

// The stream's bytes from its position on; the stream must outlive the source.
ByteSource ForwardSource(InputStream& stream);

// count bytes that stand at offset first of a file, held in memory.
struct HeldBytes {
  const unsigned char* bytes = nullptr;
  std::uint64_t first = 0;
  std::size_t count = 0;
};
ByteSource MemorySource(const HeldBytes& held);

// A file that the caller reads (CallerFile), with its first bytes: what the
// open reads of the file's start (the header, a zlib stream's length and its
// first code) comes from one read of the caller's.
inline constexpr std::size_t kCallerHeadBytes = std::size_t{64} << 10;
struct CallerBytes {
  CallerFile file;
  std::vector<unsigned char> head;
};

// Reads the file's first bytes (up to kCallerHeadBytes) into head. May throw
// std::bad_alloc.
Outcome ReadCallerHead(CallerBytes& caller, const StopCheck& stop);

// Reads inside head come from it, the others from the caller's reader, one
// read each; bytes must outlive the source.
ByteSource CallerSource(const CallerBytes& bytes);

}  // namespace vexload
