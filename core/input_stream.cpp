#include "core/input_stream.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <share.h>
#include <windows.h>
#endif

namespace vexload {

namespace {

// A read-ahead grows in steps of at least this many bytes.
constexpr std::size_t kReadAheadStep = std::size_t{64} << 10;

bool SeekFile(std::FILE* file, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// The file's size when it is a regular file that says it has bytes;
// kUnknownSize for everything else that may be read, and false for what may
// not (a folder).
bool MeasureFile(std::FILE* file, std::uint64_t& size) {
  size = kUnknownSize;
#ifdef _WIN32
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0) return false;
  const auto type = info.st_mode & _S_IFMT;
  if (type == _S_IFDIR) return false;
  if (type == _S_IFREG && info.st_size > 0) size = static_cast<std::uint64_t>(info.st_size);
#else
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISBLK(info.st_mode)) {
    return false;
  }
  if (S_ISREG(info.st_mode) && info.st_size > 0) size = static_cast<std::uint64_t>(info.st_size);
#endif
  return true;
}

// Opens for reading without locking others out of the file. On Windows the
// path is UTF-8, as the hosts give it (the memory host, MATLAB through
// mxArrayToUTF8String, Octave), and is opened through the wide-character
// API: the narrow one reads it in the ANSI code page, which cannot name most
// files outside Western Europe. A text that is not UTF-8 at all is opened as
// the ANSI text of an older host.
std::FILE* OpenForReading(const char* path) {
#ifdef _WIN32
  const int wideCount = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (wideCount <= 0) return _fsopen(path, "rb", _SH_DENYNO);
  std::vector<wchar_t> widePath(static_cast<std::size_t>(wideCount));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath.data(), wideCount) != wideCount) {
    return nullptr;
  }
  return _wfsopen(widePath.data(), L"rb", _SH_DENYNO);
#else
  return std::fopen(path, "rb");
#endif
}

std::size_t AheadBytes(const InputStream& stream) { return stream.ahead.size() - stream.aheadStart; }

void DropAhead(InputStream& stream) {
  std::vector<unsigned char>().swap(stream.ahead);
  stream.aheadStart = 0;
}

// Takes up to count bytes from the read-ahead; the buffer goes once it is used up.
std::size_t TakeAhead(InputStream& stream, unsigned char* destination, std::size_t count) {
  const std::size_t taken = std::min(count, AheadBytes(stream));
  if (taken == 0) return 0;
  if (destination != nullptr) std::memcpy(destination, stream.ahead.data() + stream.aheadStart, taken);
  stream.aheadStart += taken;
  if (AheadBytes(stream) == 0) DropAhead(stream);
  return taken;
}

}  // namespace

InputStream::~InputStream() { CloseInputStream(*this); }

bool OpenInputStream(InputStream& stream, const char* path) {
  CloseInputStream(stream);
  stream.file = OpenForReading(path);
  if (stream.file == nullptr) return false;
  if (!MeasureFile(stream.file, stream.size)) {
    CloseInputStream(stream);
    return false;
  }
  stream.position = 0;
  stream.failed = false;
  stream.atEnd = false;
  DropAhead(stream);
  return true;
}

void CloseInputStream(InputStream& stream) {
  if (stream.file != nullptr) std::fclose(stream.file);
  stream.file = nullptr;
  DropAhead(stream);
}

std::size_t ReadBytes(InputStream& stream, void* destination, std::size_t count) {
  if (stream.failed || stream.file == nullptr) {
    stream.failed = true;
    return 0;
  }
  if (count == 0) return 0;
  auto* bytes = static_cast<unsigned char*>(destination);
  std::size_t obtained = TakeAhead(stream, bytes, count);
  if (obtained < count) obtained += std::fread(bytes + obtained, 1, count - obtained, stream.file);
  stream.position += obtained;
  if (obtained < count) {
    stream.failed = true;
    stream.atEnd = true;
  }
  return obtained;
}

void SkipBytes(InputStream& stream, std::uint64_t count) {
  if (stream.failed) return;
  if (count > UINT64_MAX - stream.position) {
    stream.failed = true;
    return;
  }
  SeekTo(stream, stream.position + count);
}

void SeekTo(InputStream& stream, std::uint64_t position) {
  if (stream.file == nullptr) {
    stream.failed = true;
    return;
  }
  if (stream.size != kUnknownSize) {
    if (!SeekFile(stream.file, position)) {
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
  unsigned char discard[4096];
  while (stream.position < position) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(position - stream.position, sizeof discard));
    if (ReadBytes(stream, discard, count) < count) return;
  }
}

void PutBack(InputStream& stream, const void* bytes, std::size_t count) {
  if (count == 0) return;
  const auto* first = static_cast<const unsigned char*>(bytes);
  if (stream.aheadStart >= count) {
    stream.aheadStart -= count;
    std::memcpy(stream.ahead.data() + stream.aheadStart, first, count);
  } else {
    stream.ahead.erase(stream.ahead.begin(), stream.ahead.begin() + static_cast<std::ptrdiff_t>(stream.aheadStart));
    stream.ahead.insert(stream.ahead.begin(), first, first + count);
    stream.aheadStart = 0;
  }
  stream.position -= count;
}

void ClearStreamError(InputStream& stream) {
  stream.failed = false;
  stream.atEnd = false;
  if (stream.file != nullptr) std::clearerr(stream.file);
}

std::uint64_t BytesLeft(const InputStream& stream) {
  if (stream.size == kUnknownSize) return kUnknownSize;
  return stream.position >= stream.size ? 0 : stream.size - stream.position;
}

namespace {

// Reads ahead until wanted bytes are held or the file ends. The buffer grows
// with what arrives: each step at most doubles what is held.
std::uint64_t ReadAhead(InputStream& stream, std::uint64_t wanted) {
  if (stream.failed || stream.file == nullptr) return 0;
  while (AheadBytes(stream) < wanted) {
    const std::size_t held = stream.ahead.size();
    const std::uint64_t missing = wanted - AheadBytes(stream);
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(missing, std::max(kReadAheadStep, held)));
    stream.ahead.resize(held + step);
    const std::size_t arrived = std::fread(stream.ahead.data() + held, 1, step, stream.file);
    stream.ahead.resize(held + arrived);
    if (arrived < step) break;
  }
  return std::min<std::uint64_t>(wanted, AheadBytes(stream));
}

}  // namespace

std::uint64_t BytesAvailable(InputStream& stream, std::uint64_t wanted) {
  if (stream.size != kUnknownSize) return std::min(wanted, BytesLeft(stream));
  return ReadAhead(stream, wanted);
}

std::size_t PeekBytes(InputStream& stream, std::size_t count, const unsigned char** bytes) {
  const auto held = static_cast<std::size_t>(ReadAhead(stream, count));
  *bytes = stream.ahead.data() + stream.aheadStart;
  return held;
}

}  // namespace vexload
