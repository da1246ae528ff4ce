#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vexload {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

DataView BytesAt(void* elements, std::uint64_t bytes) { return DataView{elements, bytes, 1, ElementKind::kUint8}; }

// The rounding itself, on addresses alone: it holds on every system, whatever
// the kernel does with the advice.
TEST(HugePagesTest, RangeIsTheWholeHugePagesInsideTheArray) {
  constexpr std::uintptr_t kPage = 2 * kMiB;
  constexpr std::uintptr_t kBase = 40 * kPage;  // a 2 MiB boundary
  constexpr std::uintptr_t kHighest = ~std::uintptr_t{0};
  struct RangeCase {
    const char* name;
    std::uintptr_t start;
    std::uint64_t bytes;
    std::uintptr_t first;  // first == last: no advice
    std::uintptr_t last;
  };
  const RangeCase cases[] = {
      {"unaligned start and end", kBase + 3 * 4096 + 16, 7 * kMiB, kBase + kPage, kBase + 3 * kPage},
      {"aligned start and end", kBase, 4 * kMiB, kBase, kBase + 2 * kPage},
      {"aligned start, end one byte short of a boundary", kBase, 4 * kMiB - 1, kBase, kBase + kPage},
      {"start one byte past a boundary", kBase + 1, 4 * kMiB, kBase + kPage, kBase + 2 * kPage},
      {"start one byte before a boundary", kBase - 1, kPage + 1, kBase, kBase + kPage},
      {"exactly one huge page", kBase, kPage, kBase, kBase + kPage},
      {"one byte less than a huge page", kBase, kPage - 1, 0, 0},
      {"no whole huge page inside", kBase + 1, 3 * kMiB, 0, 0},
      {"across one boundary only", kBase + kPage - 4096, 8192, 0, 0},
      {"no bytes", kBase, 0, 0, 0},
      {"ending at the last byte of the address space", kHighest - 3 * kPage + 1, 3 * kPage - 1,
       kHighest - 3 * kPage + 1, kHighest - kPage + 1},
      {"passing the top of the address space", kHighest - kPage, 4 * kPage, 0, 0},
  };
  for (const RangeCase& rangeCase : cases) {
    SCOPED_TRACE(rangeCase.name);
    const HugePageRange range = WholeHugePagesInside(rangeCase.start, rangeCase.bytes);
    if (rangeCase.first == rangeCase.last) {
      EXPECT_EQ(range.first, range.last);
      continue;
    }
    EXPECT_EQ(range.first, rangeCase.first);
    EXPECT_EQ(range.last, rangeCase.last);
    EXPECT_EQ(range.first % kPage, 0u);
    EXPECT_EQ(range.last % kPage, 0u);
    EXPECT_GE(range.first, rangeCase.start);
    EXPECT_LE(range.last - rangeCase.start, rangeCase.bytes);
  }
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)

// Anonymous memory that starts on a 2 MiB boundary, as a large fresh array
// gets it from the allocator.
struct AlignedMapping {
  void* mapped = MAP_FAILED;
  std::size_t mappedBytes = 0;
  unsigned char* base = nullptr;

  explicit AlignedMapping(std::size_t bytes) : mappedBytes(bytes + 2 * kMiB) {
    mapped = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    base = reinterpret_cast<unsigned char*>((address + 2 * kMiB - 1) & ~std::uintptr_t{2 * kMiB - 1});
  }
  ~AlignedMapping() {
    if (mapped != MAP_FAILED) munmap(mapped, mappedBytes);
  }
  AlignedMapping(const AlignedMapping&) = delete;
  AlignedMapping& operator=(const AlignedMapping&) = delete;
};

// The parts of [begin, end) that carry the huge-page advice ("hg" among the
// VmFlags of /proc/self/smaps), as offsets from begin.
std::vector<std::pair<std::uint64_t, std::uint64_t>> AdvisedRanges(const unsigned char* begin, const unsigned char* end) {
  std::ifstream smaps("/proc/self/smaps");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::uintptr_t low = 0, high = 0;
  std::string line;
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const auto last = reinterpret_cast<std::uintptr_t>(end);
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0, stop = 0;
    char dash = 0;
    std::istringstream header(line);
    if (header >> std::hex >> start >> dash >> stop && dash == '-') {
      low = start;
      high = stop;
      continue;
    }
    if (line.rfind("VmFlags:", 0) != 0 || (" " + line + " ").find(" hg ") == std::string::npos) continue;
    if (high <= first || low >= last) continue;
    ranges.emplace_back(std::max(low, first) - first, std::min(high, last) - first);
  }
  return ranges;
}

bool KernelTakesTheAdvice() {
  AlignedMapping probe(2 * kMiB);
  return probe.base != nullptr && madvise(probe.base, 2 * kMiB, MADV_HUGEPAGE) == 0;
}

struct AdviceCase {
  const char* name;
  std::uint64_t offset;  // of the array from a 2 MiB boundary
  std::uint64_t bytes;
  HugePageAdvice advice;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> advised;  // from the boundary
};

TEST(HugePagesTest, AdvisesExactlyTheWholeHugePagesInsideTheArray) {
  if (!KernelTakesTheAdvice()) GTEST_SKIP() << "this kernel takes no huge-page advice";
  const std::vector<AdviceCase> cases = {
      {"unaligned start and end", 3 * 4096 + 16, 7 * kMiB, HugePageAdvice::kAdvise, {{2 * kMiB, 6 * kMiB}}},
      {"aligned start and end", 0, 4 * kMiB, HugePageAdvice::kAdvise, {{0, 4 * kMiB}}},
      {"no whole huge page inside", 1, 3 * kMiB, HugePageAdvice::kAdvise, {}},
      {"smaller than a huge page", 0, 2 * kMiB - 1, HugePageAdvice::kAdvise, {}},
      {"advice not asked for", 0, 4 * kMiB, HugePageAdvice::kNone, {}},
  };
  for (const AdviceCase& adviceCase : cases) {
    SCOPED_TRACE(adviceCase.name);
    AlignedMapping memory(8 * kMiB);
    ASSERT_NE(memory.base, nullptr);
    AdviseHugePages(BytesAt(memory.base + adviceCase.offset, adviceCase.bytes), adviceCase.advice);
    // Over the whole mapping, so that advice spilling out of the array shows.
    const auto* mapped = static_cast<const unsigned char*>(memory.mapped);
    const std::uint64_t baseOffset = static_cast<std::uint64_t>(memory.base - mapped);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    for (const auto& [from, to] : adviceCase.advised) expected.emplace_back(baseOffset + from, baseOffset + to);
    EXPECT_EQ(AdvisedRanges(mapped, mapped + memory.mappedBytes), expected);
  }
}

#endif

TEST(HugePagesTest, ChangesNoByteOfTheArrayOrAroundIt) {
  std::vector<unsigned char> memory(9 * kMiB);
  for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<unsigned char>(i * 7 + 3);
  const std::vector<unsigned char> before = memory;
  AdviseHugePages(BytesAt(memory.data() + 4096 + 5, 6 * kMiB), HugePageAdvice::kAdvise);
  AdviseHugePages(BytesAt(nullptr, 0), HugePageAdvice::kAdvise);
  EXPECT_TRUE(memory == before);
}

}  // namespace
}  // namespace vexload
