// The step of the run sequence that installs mods.
#include <exception>
#include <string>

#include "core/util.h"
#include "driver/main_state.h"
#include "driver/main_steps.h"
#include "installer/tp.h"

namespace orvex::steps {

void install_tp2(Run& run) {
  if (run.settings().tp2_inputs.empty()) return;
  // An installation keeps the console open at the end so that its messages
  // can be read.
  main_state(run).pause_at_exit = true;
  for (const std::string& file : run.settings().tp2_inputs) {
    if (!file_exists(run, file)) continue;
    try {
      tp2::Tp2File tp2 = read_tp2_file(run, file);
    } catch (const std::exception& failure) {
      log_and_print(run, "ERROR: problem parsing TP file [%s]: %s\n", file.c_str(),
                    failure_text(failure).c_str());
      throw;
    }
    // The file parsed; running it is the installer's next part.
    not_built("installing [" + file + "]");
  }
}

}  // namespace orvex::steps
