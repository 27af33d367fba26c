// The step of the run sequence that installs mods.
#include "driver/main_state.h"
#include "driver/main_steps.h"

namespace orvex::steps {

void install_tp2(Run& run) {
  if (run.settings().tp2_inputs.empty()) return;
  // An installation keeps the console open at the end so that its messages
  // can be read.
  main_state(run).pause_at_exit = true;
  not_built("installing [" + run.settings().tp2_inputs.front() + "]");
}

}  // namespace orvex::steps
