// The patch engine: the patches of a copied file (and of EXTEND_TOP and
// EXTEND_BOTTOM sources) in two passes, first every READ_BYTE, READ_SHORT
// and READ_LONG on the unpatched contents, then every patch in order.
// Covered by patch_test.cpp.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"
#include "installer/tp_records.h"
#include "resources/load.h"

namespace orvex {

// Pass 1 of one patch: only the READ_* patches do anything.
void read_pass(Run& run, LoadedGame& game, const std::string& contents, const tp2::Patch& patch);
// Pass 2 of one patch, on the contents in place.
void apply_patch(Run& run, LoadedGame& game, std::string& contents, const tp2::Patch& patch);
// Pass 1 of every patch, then pass 2 of every patch.
void apply_patches(Run& run, LoadedGame& game, std::string& contents,
                   const std::vector<tp2::Patch>& patches);

}  // namespace orvex
