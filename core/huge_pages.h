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

// With kAdvise, advises the kernel to back the view's elements with
// transparent huge pages: every page that holds one of their bytes, when
// those pages can hold a whole huge page. It is advice only: no byte changes,
// and where the kernel has no such advice, or it is switched off, nothing
// happens.
void AdviseHugePages(const DataView& view, HugePageAdvice advice);

}  // namespace vexload
