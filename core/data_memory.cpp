#include "core/data_memory.h"

#include "core/huge_pages.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vexload {

namespace {

// Before the elements: how they were allocated. Its size keeps the elements
// aligned as the heap aligns its blocks.
struct alignas(16) DataMemoryHeader {
  std::uint64_t mappedBytes;  // 0: a block of the C heap, which starts at the header
  std::uint64_t unused;
};

constexpr std::size_t kHeaderBytes = sizeof(DataMemoryHeader);

DataMemoryHeader* HeaderOf(const void* memory) {
  return reinterpret_cast<DataMemoryHeader*>(static_cast<unsigned char*>(const_cast<void*>(memory)) - kHeaderBytes);
}

void* AllocateFromHeap(std::size_t bytes, DataMemoryFill fill) {
  if (bytes > SIZE_MAX - kHeaderBytes) return nullptr;
  void* block =
      fill == DataMemoryFill::kZeroed ? std::calloc(1, kHeaderBytes + bytes) : std::malloc(kHeaderBytes + bytes);
  if (block == nullptr) return nullptr;
  auto* header = static_cast<DataMemoryHeader*>(block);
  header->mappedBytes = 0;
  return static_cast<unsigned char*>(block) + kHeaderBytes;
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)

std::size_t RoundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

// A mapping of one page for the header, then the elements from a 2 MiB
// boundary on, in whole huge pages: the part of a larger mapping that lies
// there, the rest given back.
void* MapAligned(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (bytes > SIZE_MAX / 2 - page - 2 * kHugePageBytes) return nullptr;
  const std::size_t elementBytes = RoundUp(bytes, kHugePageBytes);
  const std::size_t reserved = page + elementBytes + kHugePageBytes;
  void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* const start = static_cast<unsigned char*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(start) + page;
  unsigned char* const elements = start + (RoundUp(address, kHugePageBytes) - reinterpret_cast<std::uintptr_t>(start));
  unsigned char* const kept = elements - page;
  unsigned char* const keptEnd = elements + elementBytes;
  if (kept > start) munmap(start, static_cast<std::size_t>(kept - start));
  if (start + reserved > keptEnd) munmap(keptEnd, static_cast<std::size_t>(start + reserved - keptEnd));
  // Advice only: where it is refused the array is as good, only slower to fault in.
  static_cast<void>(madvise(elements, elementBytes, MADV_HUGEPAGE));
  HeaderOf(elements)->mappedBytes = page + elementBytes;
  return elements;
}

#endif

}  // namespace

void* AllocateDataMemory(std::uint64_t elements, std::size_t elementSize, DataMemoryFill fill) {
  if (elementSize != 0 && elements > SIZE_MAX / elementSize) return nullptr;
  const auto bytes = static_cast<std::size_t>(elements * elementSize);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Mapped memory is zero whatever the fill asks.
  if (bytes >= kHugePageBytes) return MapAligned(bytes);
#endif
  return AllocateFromHeap(bytes, fill);
}

void FreeDataMemory(void* memory) {
  if (memory == nullptr) return;
  DataMemoryHeader* header = HeaderOf(memory);
  if (header->mappedBytes == 0) {
    std::free(header);
    return;
  }
#if defined(__linux__)
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  munmap(static_cast<unsigned char*>(memory) - page, static_cast<std::size_t>(header->mappedBytes));
#endif
}

const void* DataMemoryHeapBlock(const void* memory) {
  if (memory == nullptr) return nullptr;
  const DataMemoryHeader* header = HeaderOf(memory);
  return header->mappedBytes == 0 ? header : nullptr;
}

}  // namespace vexload
