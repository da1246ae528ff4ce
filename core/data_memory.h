// The memory of a data array that the library allocates itself
// (AllocateDataMemory in vexload/vexload.h), placed for transparent huge
// pages.
//
// An array of 2 MiB or more is mapped on its own, starting on a 2 MiB
// boundary and advised onto huge pages up to its end, the last partial huge
// page included: a fresh array then takes one page fault per 2 MiB, as
// NumPy's own large arrays do. Its memory is the kernel's fresh zeros. A
// smaller array comes from the C heap, where it cannot fill a huge page.
#pragma once

#include "vexload/vexload.h"

namespace vexload {

// The C heap's block that holds the memory, or null when it is mapped on its
// own: for a probe that counts the heap's bytes.
const void* DataMemoryHeapBlock(const void* memory);

}  // namespace vexload
