// The data block of the deflate packing: the 32-bit length and a zlib stream
// of the given sample bytes, intact or damaged on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tests/support/bytes.h"

namespace vexload::testing {

struct ZlibBlockOptions {
  // The length field; by default the size of the stream as written.
  std::optional<std::uint32_t> statedLength;
  // Final stream bytes left out (before the default length is taken).
  std::size_t truncatedBytes = 0;
  // Alters the Adler-32 check, the stream's last four bytes.
  bool breakAdler32 = false;
  int level = 6;
};

// A complete zlib stream of the bytes. Throws std::runtime_error when zlib fails.
Bytes CompressZlib(const Bytes& inflated, int level = 6);

Bytes EncodeZlibBlock(const Bytes& inflated, const ZlibBlockOptions& options = {});

}  // namespace vexload::testing
