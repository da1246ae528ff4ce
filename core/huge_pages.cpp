#include "core/huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vexload {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {
constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;
}  // namespace

void AdviseHugePages(const DataView& view, HugePageAdvice advice) {
  if (advice != HugePageAdvice::kAdvise || view.elements == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(view.elements);
  const std::uintptr_t end = start + ByteCount(view);
  // Only whole huge pages inside the array: memory around it is not ours.
  const std::uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = end & ~(kHugePageBytes - 1);
  if (first >= last) return;
  // A refusal (huge pages switched off, memory the kernel cannot back that
  // way) leaves the array as it was, so the answer is not needed.
  static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
}

#else

void AdviseHugePages(const DataView& /*view*/, HugePageAdvice /*advice*/) {}

#endif

}  // namespace vexload
