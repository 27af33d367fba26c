// The run context: all run-wide state of one run of the program and the
// console it talks to. One Run is built at start-up and passed down; tests
// build a fresh one with their own streams.
//
// The common services' state (log, timing, registry answers) and the run
// settings are members. Each subsystem's state is named here only by a
// forward declaration and held in a slot; the subsystem reaches it through an
// accessor in its own folder (load_state(run) in resources/load_state.h, ...),
// which creates it on first use. So nothing here depends on a layer above.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/arch_state.h"
#include "core/progress_state.h"
#include "core/settings.h"
#include "core/stats_state.h"
#include "core/util_state.h"
#include "platform/file_system.h"

namespace orvex {

struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// A subsystem's run-wide state, created on first use by the subsystem's own
// accessor (where State is a complete type) and destroyed with the run
// through the deleter recorded then.
template <class State>
class StateSlot {
 public:
  StateSlot() = default;
  StateSlot(const StateSlot&) = delete;
  StateSlot& operator=(const StateSlot&) = delete;

  State& get() {
    if (!state_) state_ = Owner(new State(), [](State* state) { delete state; });
    return *state_;
  }

  // Lets go of the state without destroying it (Run::leave_memory_to_exit).
  void abandon() { (void)state_.release(); }

 private:
  using Owner = std::unique_ptr<State, void (*)(State*)>;
  Owner state_{nullptr, nullptr};
};

struct MainState;   // driver/main_state.h
struct LoadState;   // resources/load_state.h
struct IdsState;    // scripts/ids_state.h
struct DlgState;    // dialogues/dlg_state.h
struct TextsState;  // texts/texts_state.h
struct VarState;    // installer/var_state.h
struct DcState;     // dialogues/dc_state.h
struct InstallerState;  // installer/installer_state.h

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
  Settings run_settings;
  UtilState util;      // Util: log, backups, parsing contexts, end-of-run commands
  StatsState stats;    // Stats: the timing tree
  ArchState arch;      // Arch: registry answers
  ProgressState progress;  // the progress line of long jobs (core/progress.h)

  // The text output stream: standard output unless --textout or --textapp
  // named a file, which is then owned here.
  std::ostream* text_output_stream = nullptr;
  std::unique_ptr<platform::OutputFile> text_output_file;

  // Set by a step that reports a failed item (a resource not extracted, a
  // script not printed, a component rolled back) and goes on; the exit
  // status tells it.
  bool item_failed = false;

  // Declared last: destroyed first, while the services above still work.
  StateSlot<MainState> main;   // Main: pause flag
  StateSlot<LoadState> load;   // Load: game settings, the loaded game, lookup flags
  StateSlot<IdsState> ids;     // Ids: the table cache
  StateSlot<DlgState> dlg;     // Dlg: dialogue state
  StateSlot<TextsState> texts; // Texts: translation tables, queued new strings
  StateSlot<VarState> var;     // Var: the installer's variables
  StateSlot<DcState> dc;       // Dc: processed dialogues, pending D actions
  StateSlot<InstallerState> installer;  // Tp: the installation log, success messages

 private:
  std::unique_ptr<std::vector<std::shared_ptr<void>>> kept_until_exit_ =
      std::make_unique<std::vector<std::shared_ptr<void>>>();

 public:

  // Memory that lives until the run ends and is never needed again, such as
  // a TP2 file once it has been run: destroyed with the run, or left to the
  // system by leave_memory_to_exit.
  template <class T>
  void keep_until_exit(T value) {
    kept_until_exit_->push_back(std::make_shared<T>(std::move(value)));
  }

  // The program's last step before it ends (src/orvex.cpp; tests destroy
  // their runs whole): the states that hold only memory and read-only files
  // (the loaded game, the tables, the texts, the dialogues, the variables)
  // and what keep_until_exit kept are not destroyed, block by block, but
  // left to the system, which takes a process's memory back at once. For a
  // big parse that teardown is a tenth of the run. The states that hold
  // files being written (the log, the uninstall list, the journal) are
  // closed and destroyed as always.
  void leave_memory_to_exit();

  const Settings& settings() const { return run_settings; }
  Settings& settings() { return run_settings; }
  std::ostream& text_output() { return text_output_stream ? *text_output_stream : console.out; }
};

}  // namespace orvex
