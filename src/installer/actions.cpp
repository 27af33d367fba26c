// The action runner.
#include "installer/actions.h"

#include "core/util.h"

namespace orvex {

void run_action(Run&, ActionContext&, const tp2::Action&) {
  throw Failure("running actions is not built yet");
}

void run_actions(Run& run, ActionContext& context, const std::vector<tp2::Action>& actions) {
  for (const tp2::Action& action : actions) run_action(run, context, action);
}

}  // namespace orvex
