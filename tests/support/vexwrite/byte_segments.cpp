// Literal bytes, for what no other kind writes: a cut header, stray bytes.
#include "tests/support/vexwrite/segment_kinds.h"

namespace vexload::vexwrite {

namespace {

constexpr std::int64_t kMaxZeros = std::int64_t{1} << 30;

}  // namespace

bool EncodeHexSegment(const Json& body, Bytes& file, std::string& error) {
  Bytes bytes;
  if (!ReadHexBytes(body, bytes, error)) return false;
  testing::Append(file, bytes);
  return true;
}

bool EncodeZerosSegment(const Json& body, Bytes& file, std::string& error) {
  std::int64_t count = 0;
  if (!ReadInteger(body, 0, kMaxZeros, count, error)) return false;
  file.resize(file.size() + static_cast<std::size_t>(count), 0);
  return true;
}

}  // namespace vexload::vexwrite
