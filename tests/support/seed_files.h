// Small valid files of every packing of both header kinds, each with an
// attribute block: the fuzzer's seed corpus and the originals that the
// robustness tool damages.
#pragma once

#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace vexload::seeds {

struct SeedFile {
  std::string name;
  testing::Bytes contents;
};

std::vector<SeedFile> MakeSeedFiles();

// The attribute block every seed carries: one record of every type, then the
// end record.
testing::Bytes EncodeSeedAttributeBlock();

}  // namespace vexload::seeds
