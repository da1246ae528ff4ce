// Reads at an offset of an open file, without moving the file's position, so
// that several threads can read parts of one file at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexload {

// The open file's own handle: a descriptor, or a Windows handle. Valid as
// long as the descriptor it was taken from (the C runtime's, on Windows)
// stays open.
struct PositionedFile {
#ifdef _WIN32
  void* handle = nullptr;
#else
  int descriptor = -1;
#endif
};

PositionedFile PositionedFileOf(int descriptor);

// Reads up to count bytes at offset into destination. A read interrupted by a
// signal, and a read that brings fewer bytes, goes on from where it stopped,
// so fewer than count bytes come back only at the end of the file or on a
// read error. It changes neither the file's position nor its buffer.
std::size_t ReadAt(const PositionedFile& file, std::uint64_t offset, void* destination, std::size_t count);

}  // namespace vexload
