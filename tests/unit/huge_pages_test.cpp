#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/data_memory.h"
#include "core/huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vexload {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

DataView BytesAt(void* elements, std::uint64_t bytes) { return DataView{elements, bytes, 1, ElementKind::kUint8}; }

// The rounding itself, on addresses alone: it holds on every system, whatever
// the kernel does with the advice. Every page that holds a byte of the array
// is advised, when those pages can hold a whole huge page.
TEST(HugePagesTest, RangeIsEveryPageOfTheArrayWhenTheyCanHoldAHugePage) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kHuge = 2 * kMiB;
  constexpr std::uintptr_t kBase = 40 * kHuge;  // a 2 MiB boundary
  constexpr std::uintptr_t kHighest = ~std::uintptr_t{0};
  struct RangeCase {
    const char* name;
    std::uintptr_t start;
    std::uint64_t bytes;
    std::uintptr_t first;  // first == last: no advice
    std::uintptr_t last;
  };
  const RangeCase cases[] = {
      {"unaligned start and end", kBase + 3 * kPage + 16, 7 * kMiB, kBase + 3 * kPage, kBase + 7 * kMiB + 4 * kPage},
      {"aligned start and end", kBase, 4 * kMiB, kBase, kBase + 4 * kMiB},
      {"aligned start, end one byte short of a boundary", kBase, 4 * kMiB - 1, kBase, kBase + 4 * kMiB},
      {"start one byte past a boundary", kBase + 1, 4 * kMiB, kBase, kBase + 4 * kMiB + kPage},
      {"start one byte before a boundary", kBase - 1, kHuge + 1, kBase - kPage, kBase + kHuge},
      {"exactly one huge page", kBase, kHuge, kBase, kBase + kHuge},
      {"its pages make one huge page", kBase + 1, kHuge - kPage, kBase, kBase + kHuge},
      {"its pages straddle a boundary", kBase + kPage, 3 * kMiB, 0, 0},
      {"across one boundary only", kBase + kHuge - kPage, 2 * kPage, 0, 0},
      {"no bytes", kBase, 0, 0, 0},
      {"its last page would pass the end of the address space", kHighest - 3 * kHuge + 1, 3 * kHuge - 1, 0, 0},
      {"passing the top of the address space", kHighest - kHuge, 4 * kHuge, 0, 0},
  };
  for (const RangeCase& rangeCase : cases) {
    SCOPED_TRACE(rangeCase.name);
    const HugePageRange range = HugePageAdviceRange(rangeCase.start, rangeCase.bytes, kPage);
    if (rangeCase.first == rangeCase.last) {
      EXPECT_EQ(range.first, range.last);
      continue;
    }
    EXPECT_EQ(range.first, rangeCase.first);
    EXPECT_EQ(range.last, rangeCase.last);
    EXPECT_EQ(range.first % kPage, 0u);
    EXPECT_EQ(range.last % kPage, 0u);
    EXPECT_LE(range.first, rangeCase.start);
    EXPECT_GE(range.last, rangeCase.start + rangeCase.bytes);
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
std::vector<std::pair<std::uint64_t, std::uint64_t>> AdvisedRanges(const unsigned char* begin,
                                                                   const unsigned char* end) {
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

TEST(HugePagesTest, AdvisesEveryPageOfTheArrayWhenTheyCanHoldAHugePage) {
  if (!KernelTakesTheAdvice()) GTEST_SKIP() << "this kernel takes no huge-page advice";
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::vector<AdviceCase> cases = {
      {"unaligned start and end", 3 * page + 16, 7 * kMiB, HugePageAdvice::kAdvise, {{3 * page, 7 * kMiB + 4 * page}}},
      {"aligned start and end", 0, 4 * kMiB, HugePageAdvice::kAdvise, {{0, 4 * kMiB}}},
      // A host block that begins on a boundary, with its own bytes before the array's.
      {"a few bytes after a boundary", 16, 3 * kMiB, HugePageAdvice::kAdvise, {{0, 3 * kMiB + page}}},
      {"ends on a boundary", 2 * kMiB - 32, 2 * kMiB + 32, HugePageAdvice::kAdvise, {{2 * kMiB - page, 4 * kMiB}}},
      {"its pages make one huge page", 1, 2 * kMiB - page, HugePageAdvice::kAdvise, {{0, 2 * kMiB}}},
      {"its pages straddle a boundary", page, 3 * kMiB, HugePageAdvice::kAdvise, {}},
      {"smaller than a huge page", page, 2 * kMiB - page - 1, HugePageAdvice::kAdvise, {}},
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

TEST(DataMemoryTest, ALargeArrayStartsOnAHugePageAndIsAdvisedToItsEnd) {
  if (!KernelTakesTheAdvice()) GTEST_SKIP() << "this kernel takes no huge-page advice";
  for (const std::uint64_t bytes : {2 * kMiB, 5 * kMiB + 3, 64 * kMiB}) {
    SCOPED_TRACE(bytes);
    auto* memory = static_cast<unsigned char*>(AllocateDataMemory(bytes, 1, DataMemoryFill::kZeroed));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % (2 * kMiB), 0u);
    EXPECT_EQ(DataMemoryHeapBlock(memory), nullptr);
    const std::uint64_t wholeHugePages = (bytes + 2 * kMiB - 1) / (2 * kMiB) * (2 * kMiB);
    // Offsets from the page before the array, which is not advised.
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{page, page + wholeHugePages}};
    EXPECT_EQ(AdvisedRanges(memory - page, memory + wholeHugePages + page), expected);
    FreeDataMemory(memory);
  }
}

#endif

TEST(DataMemoryTest, ArraysOfEverySizeAreZeroedAlignedAndWritableToTheirLastByte) {
  for (const std::uint64_t elements :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, kMiB - 1, kMiB, 3 * kMiB + 5}) {
    for (const std::size_t elementSize : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
      SCOPED_TRACE(std::to_string(elements) + " x " + std::to_string(elementSize));
      auto* memory = static_cast<unsigned char*>(AllocateDataMemory(elements, elementSize, DataMemoryFill::kZeroed));
      ASSERT_NE(memory, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 16, 0u);
      const std::size_t bytes = static_cast<std::size_t>(elements * elementSize);
      EXPECT_EQ(std::count(memory, memory + bytes, 0), static_cast<std::ptrdiff_t>(bytes));
      if (bytes > 0) memory[bytes - 1] = 1;
      FreeDataMemory(memory);
      void* uninitialized = AllocateDataMemory(elements, elementSize, DataMemoryFill::kUninitialized);
      ASSERT_NE(uninitialized, nullptr);
      if (bytes > 0) static_cast<unsigned char*>(uninitialized)[bytes - 1] = 1;
      FreeDataMemory(uninitialized);
    }
  }
  FreeDataMemory(nullptr);
}

TEST(DataMemoryTest, AnArrayLargerThanMemoryCanHoldIsRefused) {
  EXPECT_EQ(AllocateDataMemory(UINT64_MAX, 1, DataMemoryFill::kZeroed), nullptr);
  EXPECT_EQ(AllocateDataMemory(UINT64_MAX / 2, 4, DataMemoryFill::kZeroed), nullptr);
  EXPECT_EQ(AllocateDataMemory(SIZE_MAX - 8, 1, DataMemoryFill::kUninitialized), nullptr);
}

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
