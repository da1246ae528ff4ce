#include "core/file_identity.h"

#include <algorithm>
#include <cstring>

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
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vexload {

namespace {

// FNV-1a, which tells bytes apart from other bytes; nothing more is asked of it.
std::uint64_t DigestOfBytes(const char* bytes, std::size_t count) {
  std::uint64_t digest = 14695981039346656037u;
  for (std::size_t i = 0; i < count; ++i) digest = (digest ^ static_cast<unsigned char>(bytes[i])) * 1099511628211u;
  return digest;
}

#ifndef _WIN32
std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
}
#endif

}  // namespace

#ifdef _WIN32
bool IdentityOfDescriptor(int descriptor, FileIdentity& identity) {
  identity = FileIdentity{};
  const intptr_t handle = _get_osfhandle(descriptor);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info)) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.links = info.nNumberOfLinks;
  identity.modified = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                info.ftLastWriteTime.dwLowDateTime);
  return true;
}

std::uint64_t ThisMachine() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = sizeof name;
  return GetComputerNameA(name, &length) ? DigestOfBytes(name, length) : 0;
}
#else
bool IdentityOfDescriptor(int descriptor, FileIdentity& identity) {
  identity = FileIdentity{};
  struct stat info;
  if (fstat(descriptor, &info) != 0) return false;
  IdentityOfStatus(info, identity);
  return true;
}

void IdentityOfStatus(const struct stat& info, FileIdentity& identity) {
  identity = FileIdentity{};
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.file = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.links = static_cast<std::uint64_t>(info.st_nlink);
#ifdef __APPLE__
  identity.modified = Nanoseconds(info.st_mtimespec);
  identity.changed = Nanoseconds(info.st_ctimespec);
#else
  identity.modified = Nanoseconds(info.st_mtim);
  identity.changed = Nanoseconds(info.st_ctim);
#endif
}

// A machine keeps its name while a process runs; asked once, it costs an
// open no system call.
std::uint64_t ThisMachine() {
  static const std::uint64_t machine = [] {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::uint64_t{0};
    return DigestOfBytes(name, std::strlen(name));
  }();
  return machine;
}
#endif

std::uint64_t DigestAround(const ByteSource& source, std::uint64_t offset, std::uint64_t from) {
  const std::uint64_t first = offset >= from + kDigestReach ? offset - kDigestReach : std::min(offset, from);
  unsigned char bytes[2 * kDigestReach];
  Outcome outcome;
  const std::size_t count =
      ReadSource(source, first, bytes, static_cast<std::size_t>(offset + kDigestReach - first), StopCheck{}, outcome);
  // The count too: bytes the file no longer holds differ from any it holds.
  return DigestOfBytes(reinterpret_cast<const char*>(bytes), count) ^ count;
}

bool SameFile(const FileIdentity& learned, const FileIdentity& now) {
  const bool oneMachine = learned.machine != 0 && learned.machine == now.machine;
  return learned.size == now.size && learned.modified == now.modified && learned.changed == now.changed &&
         (!oneMachine || (learned.device == now.device && learned.file == now.file));
}

}  // namespace vexload
