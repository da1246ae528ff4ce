#include "core/huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vexload {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

void AdviseHugePages(const DataView& view, HugePageAdvice advice) {
  if (advice != HugePageAdvice::kAdvise || view.elements == nullptr) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const HugePageRange pages =
      HugePageAdviceRange(reinterpret_cast<std::uintptr_t>(view.elements), ByteCount(view), page);
  if (pages.first == pages.last) return;
  // A refusal (huge pages switched off, memory the kernel cannot back that
  // way) leaves the array as it was, so the answer is not needed.
  static_cast<void>(madvise(reinterpret_cast<void*>(pages.first), pages.last - pages.first, MADV_HUGEPAGE));
}

#else

void AdviseHugePages(const DataView& /*view*/, HugePageAdvice /*advice*/) {}

#endif

}  // namespace vexload
