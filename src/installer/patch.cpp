// The patch engine.
#include "installer/patch.h"

#include "core/util.h"

namespace orvex {

void read_pass(Run&, LoadedGame&, const std::string&, const tp2::Patch&) {
  throw Failure("patching is not built yet");
}
void apply_patch(Run&, LoadedGame&, std::string&, const tp2::Patch&) {
  throw Failure("patching is not built yet");
}
void apply_patches(Run&, LoadedGame&, std::string&, const std::vector<tp2::Patch>& patches) {
  if (!patches.empty()) throw Failure("patching is not built yet");
}

}  // namespace orvex
