#include "tests/support/packed_encoder.h"

#include <stdexcept>

namespace vexload::testing {

namespace {

void CheckWholeColumns(const Samples& samples, std::size_t rows) {
  if (rows == 0 ? !samples.empty() : samples.size() % rows != 0) {
    throw std::invalid_argument("sample count is not a whole number of columns");
  }
}

}  // namespace

Bytes EncodePacked8(const Samples& samples, std::size_t rows, std::uint8_t fillByte) {
  CheckWholeColumns(samples, rows);
  Bytes bytes;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] > 255) throw std::invalid_argument("an 8-bit sample above 255");
    bytes.push_back(static_cast<std::uint8_t>(samples[i]));
    if (rows % 2 != 0 && i % rows == rows - 1) bytes.push_back(fillByte);
  }
  return bytes;
}

Bytes EncodePacked12(const Samples& samples, std::size_t rows) {
  CheckWholeColumns(samples, rows);
  Bytes bytes;
  const std::size_t grouped = rows - rows % 4;
  for (std::size_t column = 0; rows != 0 && column < samples.size() / rows; ++column) {
    const std::uint16_t* sample = samples.data() + column * rows;
    for (std::size_t row = 0; row < grouped; row += 4) {
      std::uint64_t group = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        if (sample[row + k] > 4095) throw std::invalid_argument("a packed 12-bit sample above 4095");
        group |= std::uint64_t{sample[row + k]} << (12 * k);
      }
      for (int k = 0; k < 6; ++k) bytes.push_back(static_cast<std::uint8_t>(group >> (8 * k)));
    }
    for (std::size_t row = grouped; row < rows; ++row) AppendInt16(bytes, sample[row]);
  }
  return bytes;
}

std::size_t PackedColumnBytes(int bitsPerSample, std::size_t rows) {
  if (bitsPerSample == 8) return rows + rows % 2;
  return 6 * (rows / 4) + 2 * (rows % 4);
}

}  // namespace vexload::testing
