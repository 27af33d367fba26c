// Copying files into the game.
#include "installer/copy.h"

#include "core/util.h"

namespace orvex {

void copy_action(Run&, ActionContext&, const tp2::CopySpec&) {
  throw Failure("COPY is not built yet");
}
void copy_random_action(Run&, ActionContext&, const tp2::action::CopyRandom&) {
  throw Failure("COPY_RANDOM is not built yet");
}
void random_seed(Run&, int32_t) { throw Failure("RANDOM_SEED is not built yet"); }

}  // namespace orvex
