#include <limits>

#include "readers/data_readers.h"
#include "readers/deflate_reader.h"

namespace vexload {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMax / a) return kMax;
  return a * b;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

std::uint64_t DivideRoundingUp(std::uint64_t value, std::uint64_t divisor) {
  return value / divisor + (value % divisor != 0 ? 1 : 0);
}

// Deflate cannot expand one input byte into more than 1032 output bytes.
constexpr std::uint64_t kDeflateLargestRatio = 1032;

}  // namespace

std::uint64_t MinimumDataBlockBytes(Packing packing, std::uint64_t rows, std::uint64_t columns, ElementKind kind) {
  const std::uint64_t samples = Multiply(rows, columns);
  const std::uint64_t elementSize = ElementSize(kind);
  switch (packing) {
    case Packing::kRaw: return Multiply(samples, elementSize);
    case Packing::kPacked8: {
      if (samples == 0) return 0;
      const std::uint64_t columnBytes = 2 * DivideRoundingUp(rows, 2);
      // The last column's fill byte carries no sample and may be missing.
      return Multiply(columnBytes, columns) - (rows % 2);
    }
    case Packing::kPacked12: {
      const std::uint64_t columnBytes = 6 * (rows / 4) + 2 * (rows % 4);
      return Multiply(columnBytes, columns);
    }
    case Packing::kByteDelta:
      // a and b, then at most two samples from every code byte.
      return samples == 0 ? 0 : Add(2, DivideRoundingUp(samples, 2));
    case Packing::kDeflate: return Add(4, DivideRoundingUp(Multiply(samples, elementSize), kDeflateLargestRatio));
  }
  return 0;
}

ErrorCode CheckDataBlock(InputStream& stream, Packing packing, std::uint64_t rows, std::uint64_t columns,
                         ElementKind kind) {
  const std::uint64_t fewest = MinimumDataBlockBytes(packing, rows, columns, kind);
  if (BytesAvailable(stream, fewest) < fewest) return ErrorCode::kInvalidData;
  if (packing == Packing::kDeflate)
    return ProveDeflateStart(stream, Multiply(Multiply(rows, columns), ElementSize(kind)));
  return ErrorCode::kSuccess;
}

}  // namespace vexload
