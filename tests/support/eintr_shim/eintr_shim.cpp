// Preloaded into a test program (LD_PRELOAD), it interrupts every third read
// of a regular file once, before any byte is read: read() and pread() fail
// with EINTR, as they may on NFS or FUSE when a signal arrives. The program
// must resume each such read as if nothing happened.
//
// vexload_injected_interruptions counts the failures it made, so that a test
// can tell that it ran under the shim.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

extern "C" {
std::atomic<unsigned long> vexload_injected_interruptions{0};
}

namespace {

std::atomic<unsigned long> regularReads{0};

bool Interrupts(int descriptor) {
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (++regularReads % 3 != 0) return false;
  ++vexload_injected_interruptions;
  errno = EINTR;
  return true;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int descriptor, void* destination, size_t count) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  return Interrupts(descriptor) ? -1 : next(descriptor, destination, count);
}

extern "C" ssize_t pread(int descriptor, void* destination, size_t count, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return Interrupts(descriptor) ? -1 : next(descriptor, destination, count, offset);
}

extern "C" ssize_t pread64(int descriptor, void* destination, size_t count, off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  return Interrupts(descriptor) ? -1 : next(descriptor, destination, count, offset);
}
