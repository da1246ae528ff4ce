#include "core/positioned_file.h"

#include <algorithm>
#include <cerrno>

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
// One system call reads at most this much, well inside every platform's count type.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;
}  // namespace

#ifdef _WIN32

PositionedFile PositionedFileOf(int descriptor) {
  PositionedFile positioned;
  if (descriptor < 0) return positioned;
  const intptr_t handle = _get_osfhandle(descriptor);
  if (handle != -1) positioned.handle = reinterpret_cast<void*>(handle);
  return positioned;
}

// ReadFile at the offset the OVERLAPPED names. The handle was opened for
// synchronous reads, so the call returns when the read is done; it moves the
// handle's own position, which the stream does not rely on after a seek.
std::size_t ReadAt(const PositionedFile& file, std::uint64_t offset, void* destination, std::size_t count) {
  if (file.handle == nullptr) return 0;
  auto* bytes = static_cast<unsigned char*>(destination);
  std::size_t obtained = 0;
  while (obtained < count) {
    const std::uint64_t at = offset + obtained;
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    const auto wanted = static_cast<DWORD>(std::min(count - obtained, kLargestRead));
    DWORD arrived = 0;
    if (!ReadFile(static_cast<HANDLE>(file.handle), bytes + obtained, wanted, &arrived, &place)) break;
    if (arrived == 0) break;  // the end of the file
    obtained += arrived;
  }
  return obtained;
}

#else

PositionedFile PositionedFileOf(int descriptor) {
  PositionedFile positioned;
  positioned.descriptor = descriptor;
  return positioned;
}

std::size_t ReadAt(const PositionedFile& file, std::uint64_t offset, void* destination, std::size_t count) {
  if (file.descriptor < 0) return 0;
  auto* bytes = static_cast<unsigned char*>(destination);
  std::size_t obtained = 0;
  while (obtained < count) {
    const std::uint64_t at = offset + obtained;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t arrived =
        pread(file.descriptor, bytes + obtained, std::min(count - obtained, kLargestRead), static_cast<off_t>(at));
    if (arrived < 0 && errno == EINTR) continue;
    if (arrived <= 0) break;  // the end of the file, or a read error
    obtained += static_cast<std::size_t>(arrived);
  }
  return obtained;
}

#endif

}  // namespace vexload
