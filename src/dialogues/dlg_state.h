// The run-wide state of the dialogue tools.
#pragma once

#include "core/run.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvex {

// One transition that leads into a state: the state `state` of dialogue
// `dialogue`, transition number `transition` of that state.
struct DlgOrigin {
  std::string dialogue;
  int32_t state = 0;
  int32_t transition = 0;
};

struct DlgState {
  // Where each state can be reached from, behind the "// from:" comments of
  // the D emitter: upper-case target dialogue -> target state -> the
  // transitions leading there, in the order they were read (the emitter
  // prints the most recent first). Filled by every DLG read while origins
  // are on, for the whole run.
  std::unordered_map<std::string, std::unordered_map<int32_t, std::vector<DlgOrigin>>> origins;

  // Translation numbering of the D emitter with --trans, shared by every
  // dialogue converted in the run: the last number given (the first is 1)
  // and the number of each text, keyed by the text's male display form.
  int32_t last_translation_number = 0;
  std::unordered_map<std::string, int32_t> translation_numbers;
};

// This run's state of the dialogue tools, created on first use.
DlgState& dlg_state(Run& run);

}  // namespace orvex
