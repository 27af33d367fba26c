// Tuning of how large blocks of memory are backed, where the system has any
// to offer (allocator_posix.cpp, allocator_win32.cpp).
#pragma once

#include <cstddef>

namespace orvex::platform {

// Asks the system to back the whole 2 MB pages inside [start, start + bytes)
// with huge pages when they are first touched (Linux: MADV_HUGEPAGE): a large
// array filled at once then costs one page fault per 2 MB instead of one per
// 4 KB, which was a third of the time of loading a big game's string tables.
// Only for memory the caller is about to fill: a huge page touched anywhere
// is resident as a whole. A no-op elsewhere, and where the system refuses.
void advise_huge_pages(void* start, size_t bytes);

}  // namespace orvex::platform
