#include "core/input_stream.h"

#ifdef _WIN32
#include <share.h>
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

}  // namespace

InputStream::~InputStream() { CloseInputStream(*this); }

bool OpenInputStream(InputStream& stream, const char* path) {
  CloseInputStream(stream);
#ifdef _WIN32
  stream.file = _fsopen(path, "rb", _SH_DENYNO);
#else
  stream.file = std::fopen(path, "rb");
#endif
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
