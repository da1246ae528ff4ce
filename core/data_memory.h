// The memory of a data array that the library allocates itself (the Python
// module, the memory host), placed for transparent huge pages.
//
// An array of 2 MiB or more is mapped on its own, starting on a 2 MiB
// boundary and advised onto huge pages up to its end, the last partial huge
// page included: a fresh array then takes one page fault per 2 MiB, as
// NumPy's own large arrays do. Its memory is the kernel's fresh zeros. A
// smaller array comes from the C heap, where it cannot fill a huge page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vexload {

enum class DataMemoryFill : std::uint8_t {
  kZeroed,         // every byte zero, as calloc gives it
  kUninitialized,  // any bytes; a reader writes every element, and the load the zeros after a short block
};

// elements x elementSize bytes, aligned for any element kind; null when they
// cannot be had, also when the product does not fit in memory. Released with
// FreeDataMemory only.
void* AllocateDataMemory(std::uint64_t elements, std::size_t elementSize, DataMemoryFill fill);
void FreeDataMemory(void* memory);

// The one owner of such memory until it is handed on.
struct DataMemoryDeleter {
  void operator()(void* memory) const { FreeDataMemory(memory); }
};
using OwnedDataMemory = std::unique_ptr<void, DataMemoryDeleter>;

// The C heap's block that holds the memory, or null when it is mapped on its
// own: for a probe that counts the heap's bytes.
const void* DataMemoryHeapBlock(const void* memory);

}  // namespace vexload
