// ADD_KIT and ADD_MUSIC.
#include "installer/kit.h"

#include "core/util.h"

namespace orvex {

void add_kit(Run&, ActionContext&, const tp2::KitSpec&) { throw Failure("ADD_KIT is not built yet"); }
void add_music(Run&, ActionContext&, const tp2::action::AddMusic&) {
  throw Failure("ADD_MUSIC is not built yet");
}

}  // namespace orvex
