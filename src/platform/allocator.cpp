#include "platform/allocator.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvex::platform {

void merge_freed_blocks_at_once() {
#if defined(__GLIBC__)
  // No block is small enough for the lists of unmerged free blocks.
  ::mallopt(M_MXFAST, 0);
#endif
}

}  // namespace orvex::platform
