#include "core/input_stream.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/byte_source.h"
#include "core/file_identity.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <windows.h>

#include <vector>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace vexload {

namespace {

// A read-ahead grows in steps of at least this many bytes.
constexpr std::size_t kReadAheadStep = std::size_t{64} << 10;
// Reads of fewer bytes than this go through the read-ahead, filled this much
// at a time; larger ones go straight into the caller's memory.
constexpr std::size_t kDirectReadBytes = std::size_t{4} << 10;
constexpr std::size_t kBufferedReadBytes = std::size_t{64} << 10;
// The most one system read asks for, so that the StopCheck is asked at least
// this often on a large read.
constexpr std::size_t kLargestSystemRead = std::size_t{8} << 20;
// How long one wait for bytes lasts before the StopCheck is asked again.
constexpr int kWaitMilliseconds = 50;

// Asks the stop check; a stop faults the stream for good.
bool Stopped(InputStream& stream, const StopCheck& stop) {
  if (stream.fault.code == ErrorCode::kStopped) return true;
  if (!IsStopRequested(stop)) return false;
  stream.fault = Outcome(ErrorCode::kStopped);
  stream.failed = true;
  return true;
}

#ifdef _WIN32
// Opens for reading without locking others out of the file. The path is
// UTF-8, as the hosts give it (the memory host, MATLAB through
// mxArrayToUTF8String, Octave), and is opened through the wide-character
// API: the narrow one reads it in the ANSI code page, which cannot name most
// files outside Western Europe. A text that is not UTF-8 at all is opened as
// the ANSI text of an older host.
int OpenForReading(const char* path) {
  int descriptor = -1;
  const int flags = _O_RDONLY | _O_BINARY;
  const int wideCount = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (wideCount <= 0) return _sopen_s(&descriptor, path, flags, _SH_DENYNO, 0) == 0 ? descriptor : -1;
  std::vector<wchar_t> widePath(static_cast<std::size_t>(wideCount));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath.data(), wideCount) != wideCount) {
    return -1;
  }
  return _wsopen_s(&descriptor, widePath.data(), flags, _SH_DENYNO, 0) == 0 ? descriptor : -1;
}

void CloseDescriptor(int descriptor) { _close(descriptor); }

// The C runtime reads no offset: a measured file's descriptor is moved.
bool SeekMeasured(InputStream& stream, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  if (_lseeki64(stream.descriptor, static_cast<__int64>(position), SEEK_SET) < 0) return false;
  stream.readOffset = position;
  return true;
}

std::ptrdiff_t SystemRead(InputStream& stream, unsigned char* destination, std::size_t count) {
  const int obtained = _read(stream.descriptor, destination, static_cast<unsigned int>(count));
  if (obtained > 0) stream.readOffset += static_cast<std::uint64_t>(obtained);
  return obtained;
}

// The file's size when it is a regular file that says it has bytes;
// kUnknownSize for everything else that may be read, and false for what may
// not (a folder).
bool MeasureFile(int descriptor, std::uint64_t& size, FileIdentity* identity) {
  size = kUnknownSize;
  struct _stat64 info;
  if (_fstat64(descriptor, &info) != 0) return false;
  if (identity != nullptr) IdentityOfDescriptor(descriptor, *identity);
  const auto type = info.st_mode & _S_IFMT;
  if (type == _S_IFDIR) {
    errno = EISDIR;
    return false;
  }
  if (type == _S_IFREG && info.st_size > 0) size = static_cast<std::uint64_t>(info.st_size);
  return true;
}
#else
// Without O_NONBLOCK, opening a FIFO would wait for a writer where nothing
// can stop it; the reads wait instead (WaitForBytes).
int OpenForReading(const char* path) {
  int descriptor;
  do {
    descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

void CloseDescriptor(int descriptor) { ::close(descriptor); }

bool MeasureFile(int descriptor, std::uint64_t& size, FileIdentity* identity) {
  size = kUnknownSize;
  struct stat info;
  if (fstat(descriptor, &info) != 0) return false;
  if (identity != nullptr) IdentityOfStatus(info, *identity);
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISBLK(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // O_NONBLOCK, which the open needs for a FIFO, leaves a regular file's
  // reads as they are: they never wait, so the flag stays.
  if (S_ISREG(info.st_mode) && info.st_size > 0) size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool SeekMeasured(InputStream& stream, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  stream.readOffset = position;
  return true;
}

// A measured file is read at its offsets, so that no seek is needed.
std::ptrdiff_t SystemRead(InputStream& stream, unsigned char* destination, std::size_t count) {
  if (stream.size == kUnknownSize) return ::read(stream.descriptor, destination, count);
  const ssize_t obtained = ::pread(stream.descriptor, destination, count, static_cast<off_t>(stream.readOffset));
  if (obtained > 0) stream.readOffset += static_cast<std::uint64_t>(obtained);
  return obtained;
}

// Waits until a read would not wait: bytes have arrived, the last writer has
// gone, or the descriptor reports an error (the read then tells which). A
// FIFO that no writer has opened yet reports nothing, so it is waited for
// like a writer that has not written yet. False when the stream was stopped.
bool WaitForBytes(InputStream& stream, const StopCheck& stop) {
  pollfd ready{stream.descriptor, POLLIN, 0};
  for (;;) {
    const int count = ::poll(&ready, 1, kWaitMilliseconds);
    if (count > 0) return true;
    if (count < 0 && errno != EINTR && errno != EAGAIN) return true;
    if (Stopped(stream, stop)) return false;
  }
}
#endif

// One system read of up to count bytes: the count read, 0 at the end of the
// file, -1 when the stream was stopped or the read failed (its fault). A
// signal that interrupts the read or the wait before it is not an end.
std::ptrdiff_t ReadOnce(InputStream& stream, unsigned char* destination, std::size_t count, const StopCheck& stop) {
  if (stream.source != nullptr) {
    if (Stopped(stream, stop)) return -1;
    Outcome outcome;
    const std::size_t obtained = ReadSource(*stream.source, stream.readOffset, destination, count, stop, outcome);
    if (!outcome.Succeeded()) {
      stream.fault = outcome;
      stream.failed = true;
      return -1;
    }
    stream.readOffset += obtained;
    return static_cast<std::ptrdiff_t>(obtained);
  }
  count = std::min(count, kLargestSystemRead);
  for (;;) {
    if (Stopped(stream, stop)) return -1;
#ifdef _WIN32
    const std::ptrdiff_t obtained = SystemRead(stream, destination, count);
    if (obtained >= 0) return obtained;
    if (errno == EINTR) continue;
#else
    if (stream.size == kUnknownSize && !WaitForBytes(stream, stop)) return -1;
    const ssize_t obtained = SystemRead(stream, destination, count);
    if (obtained >= 0) return obtained;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Ready by the wait, yet without bytes (a device that the wait cannot
      // watch): the next try comes after one wait's time.
      ::poll(nullptr, 0, kWaitMilliseconds);
      continue;
    }
#endif
    stream.fault = Outcome(ErrorCode::kInvalidData, errno);
    stream.failed = true;
    return -1;
  }
}

std::size_t AheadBytes(const InputStream& stream) { return stream.aheadEnd - stream.aheadStart; }

void DropAhead(InputStream& stream) {
  std::free(stream.ahead);
  stream.ahead = nullptr;
  stream.aheadRoom = 0;
  stream.aheadStart = 0;
  stream.aheadEnd = 0;
}

// Takes up to count bytes from the read-ahead. A used-up buffer of the small
// reads' size is kept for the next ones; a larger one goes.
std::size_t TakeAhead(InputStream& stream, unsigned char* destination, std::size_t count) {
  const std::size_t taken = std::min(count, AheadBytes(stream));
  if (taken == 0) return 0;
  if (destination != nullptr) std::memcpy(destination, stream.ahead + stream.aheadStart, taken);
  stream.aheadStart += taken;
  if (AheadBytes(stream) == 0) {
    if (stream.aheadRoom > kBufferedReadBytes) {
      DropAhead(stream);
    } else {
      stream.aheadStart = 0;
      stream.aheadEnd = 0;
    }
  }
  return taken;
}

// Room for at least `room` more bytes after the held ones: the held bytes
// move to the front, and the buffer at most doubles beyond what it needs.
// Throws std::bad_alloc when the memory cannot be had, as the load expects.
void MakeRoomAhead(InputStream& stream, std::size_t room) {
  if (stream.aheadRoom - stream.aheadEnd >= room) return;
  const std::size_t held = AheadBytes(stream);
  if (held != 0 && stream.aheadStart != 0) std::memmove(stream.ahead, stream.ahead + stream.aheadStart, held);
  stream.aheadStart = 0;
  stream.aheadEnd = held;
  if (stream.aheadRoom >= held + room) return;
  const std::size_t larger = std::max(held + room, std::min(2 * stream.aheadRoom, held + 2 * room));
  void* grown = std::realloc(stream.ahead, larger);
  if (grown == nullptr) throw std::bad_alloc();
  stream.ahead = static_cast<unsigned char*>(grown);
  stream.aheadRoom = larger;
}

// How many of count bytes the next system read may ask for: a measured file
// is read as far as the size it had when it was opened, no further.
std::size_t UnreadBytes(const InputStream& stream, std::size_t count) {
  if (stream.size == kUnknownSize) return count;
  return stream.readOffset >= stream.size
             ? 0
             : static_cast<std::size_t>(std::min<std::uint64_t>(count, stream.size - stream.readOffset));
}

// Reads once into the read-ahead, at most `room` bytes: false at the end of
// the file, on an error or a stop.
bool ReadIntoAhead(InputStream& stream, std::size_t room, const StopCheck& stop) {
  room = UnreadBytes(stream, room);
  if (room == 0) return false;
  MakeRoomAhead(stream, room);
  const std::ptrdiff_t arrived = ReadOnce(stream, stream.ahead + stream.aheadEnd, room, stop);
  if (arrived <= 0) return false;
  stream.aheadEnd += static_cast<std::size_t>(arrived);
  return true;
}

}  // namespace

InputStream::~InputStream() { CloseInputStream(*this); }

Outcome OpenInputStream(InputStream& stream, const char* path, FileIdentity* identity) {
  CloseInputStream(stream);
  stream.position = 0;
  stream.readOffset = 0;
  stream.failed = false;
  stream.atEnd = false;
  stream.fault = Outcome();
  if (path == nullptr) return Outcome(ErrorCode::kCannotOpenFile, EINVAL);
  errno = 0;
  stream.descriptor = OpenForReading(path);
  if (stream.descriptor < 0) return Outcome(ErrorCode::kCannotOpenFile, errno != 0 ? errno : EINVAL);
  if (!MeasureFile(stream.descriptor, stream.size, identity)) {
    const int error = errno;
    CloseInputStream(stream);
    return Outcome(ErrorCode::kCannotOpenFile, error);
  }
  return Outcome();
}

void OpenSourceStream(InputStream& stream, const ByteSource& source) {
  CloseInputStream(stream);
  stream.position = 0;
  stream.failed = false;
  stream.atEnd = false;
  stream.fault = Outcome();
  stream.source = &source;
  stream.readOffset = 0;
  stream.size = source.size;
}

void CloseInputStream(InputStream& stream) {
  if (stream.descriptor >= 0) CloseDescriptor(stream.descriptor);
  stream.descriptor = -1;
  stream.source = nullptr;
  DropAhead(stream);
}

bool IsStreamOpen(const InputStream& stream) { return stream.descriptor >= 0 || stream.source != nullptr; }

namespace {

std::size_t ReadBytesAheadOrNot(InputStream& stream, void* destination, std::size_t count, bool readAhead,
                                const StopCheck& stop) {
  if (stream.failed || !IsStreamOpen(stream)) {
    stream.failed = true;
    return 0;
  }
  if (count == 0) return 0;
  auto* bytes = static_cast<unsigned char*>(destination);
  std::size_t obtained = TakeAhead(stream, bytes, count);
  while (obtained < count) {
    const std::size_t missing = count - obtained;
    if (readAhead && missing < kDirectReadBytes) {
      if (!ReadIntoAhead(stream, kBufferedReadBytes, stop)) break;
      obtained += TakeAhead(stream, bytes + obtained, missing);
      continue;
    }
    const std::size_t wanted = UnreadBytes(stream, missing);
    if (wanted == 0) break;
    const std::ptrdiff_t arrived = ReadOnce(stream, bytes + obtained, wanted, stop);
    if (arrived <= 0) break;
    obtained += static_cast<std::size_t>(arrived);
  }
  stream.position += obtained;
  if (obtained < count) {
    stream.failed = true;
    stream.atEnd = true;
  }
  return obtained;
}

}  // namespace

std::size_t ReadBytes(InputStream& stream, void* destination, std::size_t count, const StopCheck& stop) {
  return ReadBytesAheadOrNot(stream, destination, count, true, stop);
}

std::size_t ReadBytesOnly(InputStream& stream, void* destination, std::size_t count, const StopCheck& stop) {
  return ReadBytesAheadOrNot(stream, destination, count, false, stop);
}

void SkipBytes(InputStream& stream, std::uint64_t count, const StopCheck& stop) {
  if (stream.failed) return;
  if (count > UINT64_MAX - stream.position) {
    stream.failed = true;
    return;
  }
  SeekTo(stream, stream.position + count, stop);
}

void SeekTo(InputStream& stream, std::uint64_t position, const StopCheck& stop) {
  if (!IsStreamOpen(stream) || stream.fault.code != ErrorCode::kSuccess) {
    stream.failed = true;
    return;
  }
  if (stream.size != kUnknownSize) {
    if (stream.source != nullptr) {
      stream.readOffset = position;
    } else if (!SeekMeasured(stream, position)) {
      stream.failed = true;
      return;
    }
    DropAhead(stream);
    stream.position = position;
    stream.atEnd = false;
    return;
  }
  // Not measured: forward only, by reading.
  if (position < stream.position) {
    stream.failed = true;
    return;
  }
  stream.atEnd = false;
  unsigned char discard[kDirectReadBytes];
  while (stream.position < position) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(position - stream.position, sizeof discard));
    if (ReadBytes(stream, discard, count, stop) < count) return;
  }
}

void PutBack(InputStream& stream, const void* bytes, std::size_t count) {
  if (count == 0) return;
  const auto* first = static_cast<const unsigned char*>(bytes);
  if (stream.aheadStart < count) {
    // The held bytes move up to make room before them.
    const std::size_t held = AheadBytes(stream);
    if (stream.aheadRoom < count + held) {
      const std::size_t larger = std::max(count + held, kBufferedReadBytes);
      void* grown = std::realloc(stream.ahead, larger);
      if (grown == nullptr) throw std::bad_alloc();
      stream.ahead = static_cast<unsigned char*>(grown);
      stream.aheadRoom = larger;
    }
    if (held != 0) std::memmove(stream.ahead + count, stream.ahead + stream.aheadStart, held);
    stream.aheadStart = count;
    stream.aheadEnd = count + held;
  }
  stream.aheadStart -= count;
  std::memcpy(stream.ahead + stream.aheadStart, first, count);
  stream.position -= count;
}

void ClearStreamError(InputStream& stream) {
  if (stream.fault.code != ErrorCode::kSuccess) return;
  stream.failed = false;
  stream.atEnd = false;
}

std::uint64_t BytesLeft(const InputStream& stream) {
  if (stream.size == kUnknownSize) return kUnknownSize;
  return stream.position >= stream.size ? 0 : stream.size - stream.position;
}

namespace {

// Reads ahead until wanted bytes are held or the file ends. The buffer grows
// with what arrives: each step at most doubles what is held.
std::uint64_t ReadAhead(InputStream& stream, std::uint64_t wanted, const StopCheck& stop) {
  if (stream.failed || !IsStreamOpen(stream)) return 0;
  while (AheadBytes(stream) < wanted) {
    const std::uint64_t missing = wanted - AheadBytes(stream);
    // A source is asked once: each of its reads may be a request over a network.
    const std::uint64_t most = stream.source != nullptr ? missing : std::max(kReadAheadStep, AheadBytes(stream));
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(missing, most));
    if (!ReadIntoAhead(stream, step, stop)) break;
  }
  return std::min<std::uint64_t>(wanted, AheadBytes(stream));
}

}  // namespace

std::uint64_t BytesAvailable(InputStream& stream, std::uint64_t wanted, const StopCheck& stop) {
  if (stream.size != kUnknownSize) return std::min(wanted, BytesLeft(stream));
  return ReadAhead(stream, wanted, stop);
}

void ReadRestAhead(InputStream& stream, std::uint64_t most, const StopCheck& stop) {
  const std::uint64_t rest = BytesLeft(stream);
  if (rest != kUnknownSize && rest <= most) ReadAhead(stream, rest, stop);
}

std::size_t PeekBytes(InputStream& stream, std::size_t count, const unsigned char** bytes, const StopCheck& stop) {
  const auto held = static_cast<std::size_t>(ReadAhead(stream, count, stop));
  *bytes = stream.ahead + stream.aheadStart;
  return held;
}

}  // namespace vexload
