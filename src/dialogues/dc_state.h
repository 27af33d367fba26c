// The run-wide state of the D compiler.
#pragma once

#include "core/run.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "dialogues/d_actions.h"
#include "dialogues/dlg.h"

namespace orvex {

// Applied to every trigger and action text a D action brings in; see
// set_script_text_substitution in dc.h.
using ScriptTextSubstitution = std::function<std::string(Run& run, const std::string& text)>;

struct DcState {
  // The processed dialogues by upper-case name: those created by BEGIN and
  // those loaded from the game for the actions. Kept after a compilation so
  // that the caller can write them; emptied by reset_processed_dialogues.
  // Ordered by name, so that dialogues are resolved and written in one
  // stable order.
  std::map<std::string, Dialogue> processed;
  // The D actions parsed and not yet compiled, in compilation order.
  std::deque<DAction> pending;
  // The last number given to a generated label "!chain_N"; never reset.
  int32_t last_generated_label = 0;
  // Empty: texts are taken as written.
  ScriptTextSubstitution substitution;
};

// This run's state of the D compiler, created on first use.
DcState& dc_state(Run& run);

}  // namespace orvex
