// Data blocks of the 8-bit and 12-bit packings, from 16-bit samples given
// column after column (rows samples a column).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

namespace vexload::testing {

using Samples = std::vector<std::uint16_t>;

// One byte per sample (each at most 255); a column of odd rows ends with the
// fill byte. Throws std::invalid_argument for a sample above 255 or a sample
// count that is not a whole number of columns.
Bytes EncodePacked8(const Samples& samples, std::size_t rows, std::uint8_t fillByte = 0);

// Four samples (each at most 4095) in six bytes, the last rows mod 4 samples
// of a column as plain 16-bit words, which may take any value. Throws
// std::invalid_argument for a grouped sample above 4095 or a sample count that
// is not a whole number of columns.
Bytes EncodePacked12(const Samples& samples, std::size_t rows);

// Bytes of one column of the packing.
std::size_t PackedColumnBytes(int bitsPerSample, std::size_t rows);

}  // namespace vexload::testing
