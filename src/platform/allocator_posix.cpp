#include "platform/allocator.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU library

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace orvex::platform {

void merge_freed_blocks_at_once() {
#if defined(__GLIBC__)
  // No block is small enough for the lists of unmerged free blocks.
  ::mallopt(M_MXFAST, 0);
#endif
}

void advise_huge_pages(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kHugePage - 1);
  if (to <= from) return;
  // Advice only: a refusal leaves the memory as it was.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace orvex::platform
