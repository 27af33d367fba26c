// The step of the run sequence that installs mods.
#include <exception>
#include <string>

#include "core/util_files.h"
#include "core/util_log.h"
#include "driver/main_state.h"
#include "driver/main_steps.h"
#include "installer/host.h"
#include "installer/install.h"
#include "installer/install_log.h"
#include "installer/journal.h"
#include "installer/tp.h"

namespace orvex::steps {

void install_tp2(Run& run) {
  if (run.settings().tp2_inputs.empty()) return;
  // An installation keeps the console open at the end so that its messages
  // can be read.
  main_state(run).pause_at_exit = true;
  LoadedGame& game = current_game(run);
  try {
    read_log(run);
    // Before anything else: what a killed run left half done is finished or
    // rolled back, so that the log tells the truth again.
    recover_interrupted_run(run, game);
  } catch (const std::exception& failure) {
    log_and_print(run, "ERROR: %s\n", failure_text(failure).c_str());
    throw;
  }
  const Host host = real_host(run);
  const auto& inputs = run.settings().tp2_inputs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& file = inputs[i];
    if (!file_exists(run, file)) continue;
    try {
      tp2::Tp2File tp2 = read_tp2_file(run, file);
      install_tp2(run, game, host, file, tp2);
      // The last one's tens of thousands of records are not freed one by
      // one now; the others are, so that a run of many TP2 files holds one.
      if (i + 1 == inputs.size()) run.keep_until_exit(std::move(tp2));
    } catch (const std::exception& failure) {
      log_and_print(run, "ERROR: problem parsing TP file [%s]: %s\n", file.c_str(),
                    failure_text(failure).c_str());
      throw;
    }
  }
}

}  // namespace orvex::steps
