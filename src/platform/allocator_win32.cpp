#include "platform/allocator.h"

namespace orvex::platform {

// Windows offers no huge pages to a program without the lock-pages
// privilege: nothing to tune.

void advise_huge_pages(void* start, size_t bytes) {
  (void)start;
  (void)bytes;
}

}  // namespace orvex::platform
