#include "core/huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vexload {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {
constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;
}  // namespace

void AdviseHugePages(const DataView& view, HugePageAdvice advice) {
  if (advice != HugePageAdvice::kAdvise || view.elements == nullptr) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(view.elements);
  const std::uintptr_t end = start + ByteCount(view);
  // Every page that holds a byte of the array, also the first and the last,
  // which it may share with the host's own bytes: a huge page can only back
  // 2 MiB that all carry the advice, and the host's block may begin on a
  // 2 MiB boundary a few bytes before the array, or end on one after it.
  const std::uintptr_t first = start & ~(page - 1);
  const std::uintptr_t last = (end + page - 1) & ~(page - 1);
  // Memory that cannot hold a whole huge page is left as it is.
  const std::uintptr_t firstHugePage = (first + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (firstHugePage >= last || last - firstHugePage < kHugePageBytes) return;
  // A refusal (huge pages switched off, memory the kernel cannot back that
  // way) leaves the array as it was, so the answer is not needed.
  static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
}

#else

void AdviseHugePages(const DataView& /*view*/, HugePageAdvice /*advice*/) {}

#endif

}  // namespace vexload
