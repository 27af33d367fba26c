// The driver's own run-wide state.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"

namespace orvex {

struct MainState {
  bool pause_at_exit = false;
};

// The driver's state of this run, created on first use.
MainState& main_state(Run& run);

}  // namespace orvex
