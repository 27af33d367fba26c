// Tuning of the C library's allocator, where it has any to offer
// (allocator_posix.cpp, allocator_win32.cpp).
#pragma once

#include <cstddef>

namespace orvex::platform {

// Before a large structure of many small blocks (the string tables: hundreds
// of thousands of texts) is freed: makes every later free merge its block
// with its free neighbours at once. The GNU allocator otherwise parks small
// freed blocks in lists and merges them all in one sweep at the next large
// free, long after the blocks have left the caches; at exit that sweep cost
// more than the frees themselves and grew faster than the tables did. Blocks
// freed in the order they were allocated merge with the neighbour just freed,
// which is still in the cache. Lasts for the rest of the process; a no-op
// elsewhere.
void merge_freed_blocks_at_once();

// Asks the system to back the whole 2 MB pages inside [start, start + bytes)
// with huge pages when they are first touched (Linux: MADV_HUGEPAGE): a large
// array filled at once then costs one page fault per 2 MB instead of one per
// 4 KB, which was a third of the time of loading a big game's string tables.
// Only for memory the caller is about to fill: a huge page touched anywhere
// is resident as a whole. A no-op elsewhere, and where the system refuses.
void advise_huge_pages(void* start, size_t bytes);

}  // namespace orvex::platform
