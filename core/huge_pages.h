// Transparent huge pages for a fresh data array.
//
// Filling a fresh array faults its memory in one 4 KiB page at a time, and on
// large arrays those faults cost more than the reading itself. Asking the
// kernel, before the first write, to back the array with 2 MiB pages takes one
// fault per 2 MiB instead.
#pragma once

#include <cstdint>

#include "core/data_view.h"

namespace vexload {

enum class HugePageAdvice : std::uint8_t { kAdvise, kNone };

inline constexpr std::uint64_t kHugePageBytes = std::uint64_t{2} << 20;

// Addresses [first, last) of the whole huge pages inside an array.
struct HugePageRange {
  std::uintptr_t first = 0;
  std::uintptr_t last = 0;
};

// The whole 2 MiB pages, on 2 MiB boundaries, that lie inside the `bytes`
// bytes from `start`: memory on either side is not the array's. Empty
// (first == last) when no whole page fits or the range would pass the end of
// the address space.
constexpr HugePageRange WholeHugePagesInside(std::uintptr_t start, std::uint64_t bytes) {
  constexpr std::uintptr_t kPage = kHugePageBytes;
  const std::uintptr_t highest = ~std::uintptr_t{0};
  if (bytes > highest - start || start > highest - (kPage - 1)) return {};
  const std::uintptr_t end = start + static_cast<std::uintptr_t>(bytes);
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = end & ~(kPage - 1);
  if (first >= last) return {};
  return {first, last};
}

// With kAdvise, advises the kernel to back the 2 MiB-aligned interior of the
// view's elements with transparent huge pages. It is advice only: no byte
// changes, and where the kernel has no such advice, or it is switched off,
// nothing happens.
void AdviseHugePages(const DataView& view, HugePageAdvice advice);

}  // namespace vexload
