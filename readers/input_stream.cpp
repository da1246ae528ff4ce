#include "readers/input_stream.h"

#ifdef _WIN32
#include <cstdlib>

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

bool SeekFile(std::FILE* file, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

std::uint64_t MeasureFile(std::FILE* file) {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0) return kUnknownSize;
  const __int64 end = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return kUnknownSize;
  const off_t end = ftello(file);
#endif
  if (end < 0 || !SeekFile(file, 0)) return kUnknownSize;
  return static_cast<std::uint64_t>(end);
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
  auto* widePath = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<std::size_t>(wideCount)));
  if (widePath == nullptr) return nullptr;
  std::FILE* file = nullptr;
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, wideCount) == wideCount) {
    file = _wfsopen(widePath, L"rb", _SH_DENYNO);
  }
  std::free(widePath);
  return file;
#else
  return std::fopen(path, "rb");
#endif
}

}  // namespace

InputStream::~InputStream() { CloseInputStream(*this); }

bool OpenInputStream(InputStream& stream, const char* path) {
  CloseInputStream(stream);
  stream.file = OpenForReading(path);
  if (stream.file == nullptr) return false;
  stream.size = MeasureFile(stream.file);
  stream.position = 0;
  stream.failed = false;
  stream.atEnd = false;
  return true;
}

void CloseInputStream(InputStream& stream) {
  if (stream.file != nullptr) std::fclose(stream.file);
  stream.file = nullptr;
}

std::size_t ReadBytes(InputStream& stream, void* destination, std::size_t count) {
  if (stream.failed || stream.file == nullptr) {
    stream.failed = true;
    return 0;
  }
  if (count == 0) return 0;
  const std::size_t obtained = std::fread(destination, 1, count, stream.file);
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
  if (stream.file == nullptr || !SeekFile(stream.file, position)) {
    stream.failed = true;
    return;
  }
  stream.position = position;
  stream.atEnd = false;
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

}  // namespace vexload
