// The run context: all run-wide state of one run of the program, each part
// owned by one component, and the console it talks to. One Run is built at
// start-up and passed down; tests build a fresh one with their own streams.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "dialogues/dlg_state.h"
#include "driver/arch_state.h"
#include "driver/main_state.h"
#include "driver/stats_state.h"
#include "driver/util_state.h"
#include "platform/file_system.h"
#include "resources/load_state.h"
#include "scripts/ids_state.h"

namespace orvex {

struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

struct Run {
  // `arguments` is the command line, argument 0 first; `term` the value of
  // the environment variable TERM at start-up ("" when unset).
  Run(std::istream& in, std::ostream& out, std::ostream& err, std::vector<std::string> arguments,
      std::string term = "");
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run();

  Console console;
  std::vector<std::string> arguments;
  std::string term;

  platform::FileSystem fs;
  UtilState util;      // Util: log, backups, parsing contexts, end-of-run commands
  StatsState stats;    // Stats: the timing tree
  ArchState arch;      // Arch: registry answers
  MainState main;      // Main: run settings, pause flag, text output, success messages
  LoadState load;      // Load: game settings, the loaded game, lookup flags
  IdsState ids;        // Ids: the table cache
  DlgState dlg;        // Dlg: dialogue state

  const Settings& settings() const { return main.settings; }
  Settings& settings() { return main.settings; }
  std::ostream& text_output() { return main.text_output ? *main.text_output : console.out; }
};

}  // namespace orvex
