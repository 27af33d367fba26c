// The action runner: carries out the actions of a component (and of the
// TP2's ALWAYS blocks) one at a time, in list order, dispatching copies and
// patches (copy.h), table edits (twoda.h, kit.h) and doing every other action
// itself: COMPILE, MKDIR, REQUIRE_FILE, FORBID_FILE, EXTEND_TOP/BOTTOM,
// AT_EXIT and the other commands, STRING_SET, FAIL, PRINT, ACTION_IF and
// UNINSTALL. Any failure is an exception, which fails the whole component.
// Covered by actions_test.cpp.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"
#include "installer/host.h"
#include "installer/tp_records.h"
#include "resources/load.h"

namespace orvex {

// What every action of one TP2 run sees.
struct ActionContext {
  LoadedGame& game;
  const Host& host;
  const tp2::Tp2File& tp2;
  std::string tp2_name;                      // the TP2 file as named
  bool interactive = true;                   // false while re-installing
  const tp2::Language* language = nullptr;   // the chosen language, if any
};

void run_action(Run& run, ActionContext& context, const tp2::Action& action);
void run_actions(Run& run, ActionContext& context, const std::vector<tp2::Action>& actions);

}  // namespace orvex
