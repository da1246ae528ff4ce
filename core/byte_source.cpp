#include "core/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vexload {

namespace {

// One system read asks for at most this much, so that the stop check is
// asked at least this often on a large read.
constexpr std::size_t kLargestRead = std::size_t{8} << 20;

#ifdef _WIN32

// ReadFile at the offset the OVERLAPPED names, on the handle opened for
// overlapped reads: each read has an event of its own to wait for, since
// several threads read through the handle at once.
bool ReadOverlapped(HANDLE handle, std::uint64_t offset, unsigned char* destination, std::size_t count, DWORD& arrived,
                    DWORD& error) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  place.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (place.hEvent == nullptr) {
    error = GetLastError();
    return false;
  }
  bool done = ReadFile(handle, destination, static_cast<DWORD>(count), nullptr, &place) != 0;
  error = done ? ERROR_SUCCESS : GetLastError();
  if (done || error == ERROR_IO_PENDING) {
    done = GetOverlappedResult(handle, &place, &arrived, TRUE) != 0;
    error = done ? ERROR_SUCCESS : GetLastError();
  }
  CloseHandle(place.hEvent);
  return done;
}

// The C runtime's handle reads synchronously: the call returns when the read
// is done, and it moves the handle's own position, which the stream does not
// rely on after a seek.
bool ReadSynchronous(HANDLE handle, std::uint64_t offset, unsigned char* destination, std::size_t count, DWORD& arrived,
                     DWORD& error) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const bool done = ReadFile(handle, destination, static_cast<DWORD>(count), &arrived, &place) != 0;
  error = done ? ERROR_SUCCESS : GetLastError();
  return done;
}

std::ptrdiff_t ReadOnceAt(const PositionedFile& file, std::uint64_t offset, unsigned char* destination,
                          std::size_t count, int& error) {
  DWORD arrived = 0;
  DWORD failure = ERROR_SUCCESS;
  const bool done =
      file.overlapped != nullptr
          ? ReadOverlapped(static_cast<HANDLE>(file.overlapped), offset, destination, count, arrived, failure)
          : ReadSynchronous(static_cast<HANDLE>(file.handle), offset, destination, count, arrived, failure);
  if (done) return static_cast<std::ptrdiff_t>(arrived);
  if (failure == ERROR_HANDLE_EOF) return 0;
  error = EIO;
  return -1;
}

bool IsOpen(const PositionedFile& file) { return file.handle != nullptr; }

#else

std::ptrdiff_t ReadOnceAt(const PositionedFile& file, std::uint64_t offset, unsigned char* destination,
                          std::size_t count, int& error) {
  for (;;) {
    const ssize_t arrived = pread(file.descriptor, destination, count, static_cast<off_t>(offset));
    if (arrived >= 0) return arrived;
    // A signal that interrupts the read ends nothing.
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

bool IsOpen(const PositionedFile& file) { return file.descriptor >= 0; }

#endif

std::size_t ReadPositioned(void* context, std::uint64_t offset, void* destination, std::size_t count,
                           const StopCheck& stop, Outcome& outcome) {
  const auto& file = *static_cast<const PositionedFile*>(context);
  if (!IsOpen(file)) return 0;
  auto* bytes = static_cast<unsigned char*>(destination);
  std::size_t obtained = 0;
  while (obtained < count) {
    const std::uint64_t at = offset + obtained;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) break;
    if (IsStopRequested(stop)) {
      outcome = Outcome(ErrorCode::kStopped);
      break;
    }
    int error = 0;
    const std::ptrdiff_t arrived =
        ReadOnceAt(file, at, bytes + obtained, std::min(count - obtained, kLargestRead), error);
    if (arrived < 0) {
      outcome = Outcome(ErrorCode::kInvalidData, error);
      break;
    }
    if (arrived == 0) break;  // the end of the file
    obtained += static_cast<std::size_t>(arrived);
  }
  return obtained;
}

std::size_t ReadForward(void* context, std::uint64_t offset, void* destination, std::size_t count,
                        const StopCheck& stop, Outcome& outcome) {
  auto& stream = *static_cast<InputStream*>(context);
  if (offset < stream.position) {
    outcome = Outcome(ErrorCode::kMisuse);
    return 0;
  }
  if (offset > stream.position) SeekTo(stream, offset, stop);
  const std::size_t obtained = stream.position == offset ? ReadBytes(stream, destination, count, stop) : 0;
  if (obtained < count && stream.fault.code != ErrorCode::kSuccess) outcome = stream.fault;
  return obtained;
}

void GiveBackToStream(void* context, const void* bytes, std::size_t count) {
  auto& stream = *static_cast<InputStream*>(context);
  ClearStreamError(stream);
  PutBack(stream, bytes, count);
}

std::size_t ReadHeld(void* context, std::uint64_t offset, void* destination, std::size_t count, const StopCheck&,
                     Outcome&) {
  const auto& held = *static_cast<const HeldBytes*>(context);
  if (offset < held.first || offset - held.first >= held.count) return 0;
  const auto from = static_cast<std::size_t>(offset - held.first);
  const std::size_t obtained = std::min(count, held.count - from);
  std::memcpy(destination, held.bytes + from, obtained);
  return obtained;
}

// The caller's reader gives exactly what was asked or fails: a short answer
// inside the file is a failed read, never an end.
std::size_t ReadCaller(void* context, std::uint64_t offset, void* destination, std::size_t count, const StopCheck& stop,
                       Outcome& outcome) {
  const auto& caller = *static_cast<const CallerBytes*>(context);
  const CallerFile& file = caller.file;
  if (offset >= file.size || count == 0) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, file.size - offset));
  if (offset + count <= caller.head.size()) {
    std::memcpy(destination, caller.head.data() + offset, count);
    return count;
  }
  if (IsStopRequested(stop)) {
    outcome = Outcome(ErrorCode::kStopped);
    return 0;
  }
  Outcome said;
  const std::size_t obtained = file.read(file.context, offset, destination, count, said);
  if (!said.Succeeded()) {
    outcome = said;
    return 0;
  }
  if (obtained != count) {
    outcome = Outcome(ErrorCode::kInvalidData, EIO);
    return 0;
  }
  return count;
}

}  // namespace

Outcome ReadCallerHead(CallerBytes& caller, const StopCheck& stop) {
  caller.head.clear();
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(caller.file.size, kCallerHeadBytes));
  std::vector<unsigned char> head(count);
  Outcome outcome;
  if (ReadCaller(&caller, 0, head.data(), count, stop, outcome) != count) {
    return outcome.Succeeded() ? Outcome(ErrorCode::kInvalidData, EIO) : outcome;
  }
  caller.head = std::move(head);
  return Outcome();
}

ByteSource CallerSource(const CallerBytes& bytes) {
  ByteSource source;
  source.read = ReadCaller;
  source.context = const_cast<CallerBytes*>(&bytes);
  source.size = bytes.file.size;
  source.wholeReads = true;
  return source;
}

#ifdef _WIN32
PositionedFile PositionedFileOf(int descriptor) {
  PositionedFile positioned;
  if (descriptor < 0) return positioned;
  const intptr_t handle = _get_osfhandle(descriptor);
  if (handle == -1) return positioned;
  positioned.handle = reinterpret_cast<void*>(handle);
  // Sharing everything, as the first open did, so that no one is locked out.
  const HANDLE overlapped = ReOpenFile(static_cast<HANDLE>(positioned.handle), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_OVERLAPPED);
  if (overlapped != INVALID_HANDLE_VALUE) positioned.overlapped = overlapped;
  return positioned;
}

PositionedFile::PositionedFile(PositionedFile&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)), overlapped(std::exchange(other.overlapped, nullptr)) {}

PositionedFile& PositionedFile::operator=(PositionedFile&& other) noexcept {
  if (this != &other) {
    if (overlapped != nullptr) CloseHandle(static_cast<HANDLE>(overlapped));
    handle = std::exchange(other.handle, nullptr);
    overlapped = std::exchange(other.overlapped, nullptr);
  }
  return *this;
}

PositionedFile::~PositionedFile() {
  if (overlapped != nullptr) CloseHandle(static_cast<HANDLE>(overlapped));
}
#else
PositionedFile PositionedFileOf(int descriptor) {
  PositionedFile positioned;
  positioned.descriptor = descriptor;
  return positioned;
}

PositionedFile::PositionedFile(PositionedFile&& other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}

PositionedFile& PositionedFile::operator=(PositionedFile&& other) noexcept {
  descriptor = std::exchange(other.descriptor, -1);
  return *this;
}

PositionedFile::~PositionedFile() = default;
#endif

ByteSource PositionedSource(const PositionedFile& file, std::uint64_t size) {
  ByteSource source;
  source.read = ReadPositioned;
  source.context = const_cast<PositionedFile*>(&file);
  source.positioned = true;
  source.size = size;
  return source;
}

ByteSource ForwardSource(InputStream& stream) {
  ByteSource source;
  source.read = ReadForward;
  source.context = &stream;
  source.size = stream.size;
  source.giveBack = GiveBackToStream;
  return source;
}

ByteSource MemorySource(const HeldBytes& held) {
  ByteSource source;
  source.read = ReadHeld;
  source.context = const_cast<HeldBytes*>(&held);
  source.positioned = true;
  source.size = held.first + held.count;
  return source;
}

}  // namespace vexload
