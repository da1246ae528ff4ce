// Damaged copies of the seed files of every packing: truncated at many
// lengths, with bytes flipped in the header, the data block and the attribute
// records, and with sizes and lengths set to extreme values. The robustness
// tool writes them for Octave; the unit tests load them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace vexload::seeds {

struct DamagedFile {
  std::string name;
  testing::Bytes contents;
};

// Every seed file unchanged ("<seed>-original") and every damaged copy of it.
std::vector<DamagedFile> MakeDamagedFiles();

}  // namespace vexload::seeds
