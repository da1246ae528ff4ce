#include "tests/support/zlib_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace vexload::testing {

Bytes CompressZlib(const Bytes& inflated, int level) {
  uLongf size = compressBound(static_cast<uLong>(inflated.size()));
  Bytes stream(size);
  if (compress2(stream.data(), &size, inflated.data(), static_cast<uLong>(inflated.size()), level) != Z_OK) {
    throw std::runtime_error("zlib could not compress the test data");
  }
  stream.resize(size);
  return stream;
}

Bytes EncodeZlibBlock(const Bytes& inflated, const ZlibBlockOptions& options) {
  Bytes stream = CompressZlib(inflated, options.level);
  if (options.breakAdler32) stream.back() ^= 0x01;
  if (options.truncatedBytes > stream.size()) throw std::invalid_argument("truncated beyond the stream");
  stream.resize(stream.size() - options.truncatedBytes);
  Bytes block(4 + stream.size());
  PutInt32(block, 0, options.statedLength.value_or(static_cast<std::uint32_t>(stream.size())));
  std::copy(stream.begin(), stream.end(), block.begin() + 4);
  return block;
}

}  // namespace vexload::testing
