// What the file system says of an open file, so that a later open or read can
// tell whether a path still names that file, unchanged since: its device and
// file numbers (on Windows the volume serial number and the file index), its
// size, and its modification and change times in nanoseconds (Windows: the
// last-write time, in its own units; no change time).
//
// What it cannot see: a rewrite in place that keeps the size and falls within
// the file system's time resolution (a tick of the kernel's clock, about 4 ms
// on Linux; 2 s on FAT), or that sets the modification time back where there
// is no change time (FAT, Windows). Device and file numbers are compared only
// between identities taken on one machine: a shared file system numbers them
// differently on each client.
#pragma once

#include <cstdint>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/byte_source.h"

namespace vexload {

struct FileIdentity {
  std::uint64_t machine = 0;  // ThisMachine() where it was taken; 0 when unknown
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  // The names the file has in folders, not compared: an open file that has
  // none left was renamed over or removed, and its path names another file
  // or none.
  std::uint64_t links = 0;
};

// Of the open descriptor (the C runtime's on Windows), with no machine;
// false when the system cannot say.
bool IdentityOfDescriptor(int descriptor, FileIdentity& identity);

#ifndef _WIN32
// Of what fstat said of an open file, with no machine.
void IdentityOfStatus(const struct stat& info, FileIdentity& identity);
#endif

// A digest of the machine's name, taken once a process; 0 when it has none.
std::uint64_t ThisMachine();

// Whether now describes the file that learned described, unchanged: the
// device and file numbers too when both were taken on one machine.
bool SameFile(const FileIdentity& learned, const FileIdentity& now);

// A digest of what the source holds around an offset: the bytes less than
// kDigestReach before it (none before `from`) and up to kDigestReach from it
// on, as far as the source reaches (a read that fails ends them). A rewrite that the identity cannot see
// changes it where those bytes differ.
inline constexpr std::uint64_t kDigestReach = 32;
std::uint64_t DigestAround(const ByteSource& source, std::uint64_t offset, std::uint64_t from);

}  // namespace vexload
