#include "platform/allocator.h"

namespace orvex::platform {

// The Windows heap merges freed blocks itself and offers no huge pages to a
// program without the lock-pages privilege: nothing to tune.

void merge_freed_blocks_at_once() {}

void advise_huge_pages(void* start, size_t bytes) {
  (void)start;
  (void)bytes;
}

}  // namespace orvex::platform
