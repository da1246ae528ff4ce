// Small valid files of every packing of both header kinds, each with an
// attribute block: the fuzzer's seed corpus and the originals that the
// robustness tool damages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace vexload::seeds {

struct SeedFile {
  std::string name;
  testing::Bytes contents;
};

std::vector<SeedFile> MakeSeedFiles();

// The header fields of a legacy image file that shape its data.
struct LegacyFields {
  std::int32_t imageType = 1;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t subType = 0;
  std::int32_t frameCount = 1;
  std::int32_t version = 60;
  std::uint32_t longColumns = 0;
  std::uint32_t longRows = 0;
  std::uint32_t depth = 1;
  std::int32_t extraPlanes = 0;
};

// The 256 header bytes, with texts and scales in every text and scale field.
testing::Bytes EncodeLegacyHeader(const LegacyFields& fields);

// The 4-byte length and the zlib stream of the bytes.
testing::Bytes EncodeDeflated(const testing::Bytes& raw);

// The attribute block every seed carries: one record of every type, then the
// end record.
testing::Bytes EncodeSeedAttributeBlock();

}  // namespace vexload::seeds
