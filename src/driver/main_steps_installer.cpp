// The step of the run sequence that installs mods.
#include "driver/main_steps.h"

namespace orvex::steps {

void install_tp2(Run& /*run*/) {}

}  // namespace orvex::steps
