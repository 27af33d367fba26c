// The patch engine: the patches of a copied file (and of EXTEND_TOP and
// EXTEND_BOTTOM sources) in two passes, first every READ_BYTE, READ_SHORT
// and READ_LONG on the unpatched contents, then every patch in order.
// Covered by patch_test.cpp.
//
// Every access is checked against the contents: a write, insertion,
// deletion or read whose bytes do not lie inside them fails the patch with a
// message naming the patch and the offset (READ_* included: reading past the
// end is an error, never a value of 0). Offsets and counts are signed
// 32-bit values, so a negative one is always outside.
//
// Patches run on a budget (PatchLimits), so that a hostile or mistaken
// patch list ends in a clear failure instead of exhausting the machine:
// - the contents may not grow past 64 MiB, or past their size before
//   patching when they were larger already (a WHILE that inserts forever);
// - at most 10,000,000 patches run for one file, each turn of a WHILE
//   counting as one (a WHILE whose condition never becomes 0);
// - the edits that move or rebuild the contents (INSERT_BYTES,
//   DELETE_BYTES, REPLACE, REPLACE_TEXTUALLY, REPLACE_BCS_BLOCK,
//   SET_2DA_ENTRY) may touch at most 16 GiB in all, which bounds a loop that
//   inserts one byte at a time into large contents to seconds.
// Real patch lists stay far below all three.
//
// Replacement template (REPLACE_TEXTUALLY): a backslash combines with the
// next character: "\0" inserts the text found, "\\" one backslash, "\1" to
// "\9" the empty text (a literal search has no groups), a backslash before
// any other character stands for itself and that character; a backslash at
// the very end fails the patch. The empty search text fails the patch (it
// would match everywhere). REPLACE, REPLACE_TEXTUALLY and REPLACE_BCS_BLOCK
// build their result in one pass over the contents.
//
// REPLACE_BCS_BLOCK reads both files and strips their compiled-script frame
// (the first line and the final "SC" line). The new block is inserted as it
// stands, without template processing, so the backslashes of script strings
// survive. An old block that strips to nothing (an empty file, or the empty
// script "SC\nSC\n") fails the patch: it would match everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/run.h"
#include "installer/tp_records.h"
#include "resources/load.h"

namespace orvex {

// The bounds of patching one file (see above); tests and fuzzers lower them.
struct PatchLimits {
  size_t max_contents = size_t{64} << 20;
  uint64_t max_steps = 10'000'000;
  uint64_t max_work = uint64_t{16} << 30;
};

// What one file's patching has used of its limits. `base_size` is the size
// of the contents before patching.
struct PatchBudget {
  explicit PatchBudget(size_t size_before, PatchLimits bounds = {})
      : limits(bounds), base_size(size_before) {}
  PatchLimits limits;
  size_t base_size;
  uint64_t steps = 0;
  uint64_t work = 0;
};

// Pass 1 of one patch: only the READ_* patches do anything.
void read_pass(Run& run, LoadedGame& game, const std::string& contents, const tp2::Patch& patch);
// Pass 2 of one patch, on the contents in place, with a budget of its own.
void apply_patch(Run& run, LoadedGame& game, std::string& contents, const tp2::Patch& patch);
// Pass 2 of one patch on the budget of the whole file's patching.
void apply_patch(Run& run, LoadedGame& game, std::string& contents, const tp2::Patch& patch,
                 PatchBudget& budget);
// Pass 1 of every patch, then pass 2 of every patch.
void apply_patches(Run& run, LoadedGame& game, std::string& contents,
                   const std::vector<tp2::Patch>& patches);
void apply_patches(Run& run, LoadedGame& game, std::string& contents,
                   const std::vector<tp2::Patch>& patches, const PatchLimits& limits);

// The text of a compiled script without its frame: from after the first LF
// to before the line break that precedes the last "S"; empty for an empty
// file. A text without LF or "S" prints "ERROR: not a BCS script" and fails.
std::string strip_bcs_frame(Run& run, const std::string& contents);

}  // namespace orvex
