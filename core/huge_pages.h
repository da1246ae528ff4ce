// Transparent huge pages for a fresh data array.
//
// Filling a fresh array faults its memory in one 4 KiB page at a time, and on
// large arrays those faults cost more than the reading itself. Asking the
// kernel, before the first write, to back the array with 2 MiB pages takes one
// fault per 2 MiB instead.
#pragma once

#include <cstdint>

#include "vexload/vexload.h"

namespace vexload {

inline constexpr std::uint64_t kHugePageBytes = std::uint64_t{2} << 20;

// Addresses [first, last) to advise.
struct HugePageRange {
  std::uintptr_t first = 0;
  std::uintptr_t last = 0;
};

// Every page of pageBytes that holds one of the `bytes` bytes from `start`,
// the first and the last included, which the array may share with the
// host's own bytes: a huge page can only back 2 MiB that all carry the
// advice, and a host's block may begin on a 2 MiB boundary a few bytes
// before the array, or end on one after it. Empty (first == last) when those
// pages cannot hold a whole huge page, or would pass the end of the address
// space.
constexpr HugePageRange HugePageAdviceRange(std::uintptr_t start, std::uint64_t bytes, std::uintptr_t pageBytes) {
  constexpr std::uintptr_t kHuge = kHugePageBytes;
  const std::uintptr_t highest = ~std::uintptr_t{0};
  if (bytes == 0 || bytes > highest - start) return {};
  const std::uintptr_t end = start + static_cast<std::uintptr_t>(bytes);
  if (end > highest - (pageBytes - 1)) return {};
  const std::uintptr_t first = start & ~(pageBytes - 1);
  const std::uintptr_t last = (end + pageBytes - 1) & ~(pageBytes - 1);
  if (first > highest - (kHuge - 1)) return {};
  const std::uintptr_t firstHugePage = (first + kHuge - 1) & ~(kHuge - 1);
  if (firstHugePage >= last || last - firstHugePage < kHuge) return {};
  return {first, last};
}

// With kAdvise, advises the kernel to back the view's elements with
// transparent huge pages: the pages of HugePageAdviceRange. It is advice
// only: no byte changes, and where the kernel has no such advice, or it is
// switched off, nothing happens.
void AdviseHugePages(const DataView& view, HugePageAdvice advice);

}  // namespace vexload
