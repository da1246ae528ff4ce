// A read that keeps parts of its range: from the range's first unit on (a
// column, a sample or a byte, as the reader counts), every `period` units
// begin a band of `kept` units, and the view holds the bands back to back.
// Rows y0 to y1 of several images are such bands: the images' columns from
// y0 on, period Ny, kept y1 - y0. period 0 keeps the whole range.
#pragma once

#include <cstdint>

namespace vexload {

struct Bands {
  std::uint64_t period = 0;
  std::uint64_t kept = 0;
};

inline bool IsWhole(const Bands& bands) { return bands.period == 0; }

// The bands that fill a view of count units; the caller checks that kept
// divides count and is at most period.
inline std::uint64_t BandCount(const Bands& bands, std::uint64_t count) {
  return IsWhole(bands) || bands.kept == 0 ? 1 : count / bands.kept;
}

// The units from the range's first to its last kept one, for a view of count
// units.
inline std::uint64_t SpannedUnits(const Bands& bands, std::uint64_t count) {
  if (IsWhole(bands) || count == 0) return count;
  return (BandCount(bands, count) - 1) * bands.period + bands.kept;
}

// Whether the bands can fill a view of count units.
inline bool FitsView(const Bands& bands, std::uint64_t count) {
  if (IsWhole(bands)) return true;
  if (bands.kept == 0) return count == 0;
  return bands.kept <= bands.period && count % bands.kept == 0;
}

}  // namespace vexload
