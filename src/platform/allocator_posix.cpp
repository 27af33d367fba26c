/*
 * Trims a memory range to whole 2 MB pages before advising the kernel.
 */
#include "platform/allocator.h"

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace orvex::platform {

void advise_huge_pages(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  // Rounds down where from rounds up: 3 MB starting at 1 MB leaves 2 MB to 4 MB.
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kHugePage - 1);
  // Without a whole page inside, to - from could wrap around.
  if (to <= from) return;
  // Advice only: a refusal leaves the memory as it was.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace orvex::platform
