#include "tests/support/zlib_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace vexload::testing {

// deflate in steps that uInt can count: compress2 takes the input's size as
// uLong, which on Windows is 32 bits and would cut a larger input short
// without a word.
Bytes CompressZlib(const Bytes& inflated, int level) {
  constexpr std::size_t kStep = std::size_t{1} << 30;
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) throw std::runtime_error("zlib could not compress the test data");
  Bytes stream(std::min<std::size_t>(inflated.size() / 2 + 64, kStep));
  const std::uint8_t* next = inflated.data();
  std::size_t inputLeft = inflated.size();
  std::size_t produced = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    if (z.avail_in == 0 && inputLeft > 0) {
      z.next_in = const_cast<Bytef*>(next);
      z.avail_in = static_cast<uInt>(std::min(inputLeft, kStep));
      next += z.avail_in;
      inputLeft -= z.avail_in;
    }
    if (produced == stream.size()) stream.resize(stream.size() + std::min(stream.size(), kStep));
    z.next_out = stream.data() + produced;
    z.avail_out = static_cast<uInt>(std::min(stream.size() - produced, kStep));
    const uInt room = z.avail_out;
    result = deflate(&z, inputLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced += room - z.avail_out;
  }
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib could not compress the test data");
  stream.resize(produced);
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
