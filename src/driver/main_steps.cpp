// The driver's own steps of the run sequence.
#include "driver/main_steps.h"

#include "core/util.h"
#include "driver/main_state.h"
#include "installer/installer_state.h"
#include "resources/load.h"
#include "texts/translations.h"

namespace orvex::steps {

void not_built(const std::string& what) { throw Failure(what + " is not built yet"); }

void setup_mode(Run& run) {
  const std::string& program = run.arguments.empty() ? std::string() : run.arguments[0];
  not_built("setup mode (the program is named [" + program + "])");
}

void check_tlk_writable(Run& run) {
  const auto& output = run.settings().output_dialog_tlk;
  if (!output || !file_exists(run, *output)) return;
  const std::string& file = *output;
  try {
    if (!run.fs.can_write(file)) throw Failure(file + ": Permission denied");
    log_or_print(run, "[%s] claims to be writeable.\n", file.c_str());
    auto info = run.fs.stat(file);
    if (!info || !info->is_regular) throw Failure(file + " is a not a regular file");
    log_or_print(run, "[%s] claims to be a regular file.\n", file.c_str());
  } catch (const Failure&) {
    log_and_print(run,
                  "\nERROR: The file [%s] cannot be written to.\nPerhaps it is in use by another "
                  "process (close ShadowKeeper, all Infinity\nEngine games and editors, etc.). It "
                  "may also be naturally read-only: use\nWindows Explorer and right-click on the "
                  "file to pull up its properties.\nMake sure that the \"read-only\" box is NOT "
                  "checked. Please fix this\nproblem and try again.\n",
                  file.c_str());
    main_state(run).pause_at_exit = true;
    throw;
  }
}

void close_backups(Run& run) { clear_backup_directory(run); }

void queue_new_strings(Run& run) {
  const size_t count = pending_strings(run).size();
  if (count == 0) return;
  const Settings& settings = run.settings();
  if (!settings.output_dialog_tlk && !settings.output_dialogf_tlk) {
    log_or_print(run, "You did not specify '--tlkout dialog.tlk', so %d strings were not saved.\n",
                 static_cast<int>(count));
    return;
  }
  append_pending_strings(run, current_game(run));
}

void print_success_messages(Run& run) {
  for (const auto& message : installer_state(run).success_messages) log_and_print(run, "%s", message.c_str());
}

}  // namespace orvex::steps
