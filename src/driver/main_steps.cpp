// The driver's own steps of the run sequence.
#include "driver/main_steps.h"

#include "core/util_backup.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "driver/main_state.h"
#include "installer/installer_state.h"
#include "resources/load.h"
#include "texts/translations.h"

namespace orvex::steps {

namespace {

// The folder a new file at `path` is created in.
std::string folder_of(const std::string& path) {
  // Either separator counts, and the last one wins: "out/new.tlk" gives "out", a bare "new.tlk"
  // gives ".", and "/new.tlk" keeps its slash and gives "/" rather than an empty name.
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// What the writer needs to replace `path`: a regular file or nothing in its
// place, in a folder that takes new files (or, failing that, a writable
// file it can write in place).
void check_table_output(Run& run, const std::string& path) {
  // Throws on every call, so each check below can rely on the earlier ones having passed.
  auto refuse = [&](const std::string& why) {
    throw Failure("the string table [" + path + "] cannot be written: " + why);
  };
  const auto target = run.fs.stat(path);
  // Tested before the regular-file check so that a directory gets its own message. When nothing
  // exists at the path, both checks pass.
  if (target && target->is_directory) refuse("it is a directory");
  if (target && !target->is_regular) refuse("it is not a regular file");
  const std::string folder = folder_of(path);
  const auto parent = run.fs.stat(folder);
  if (!parent || !parent->is_directory) refuse("the folder [" + folder + "] does not exist");
  // A folder that takes new files is enough, even when the table already there is itself
  // read-only. The table's own permission matters only when the folder refuses.
  if (run.fs.can_write(folder)) return;
  if (target && run.fs.can_write(path)) return;
  refuse("the folder [" + folder + "] does not take new files");
}

}  // namespace

void not_built(const std::string& what) { throw Failure(what + " is not built yet"); }

// An output table that does not exist yet passes without a message. Only the table in
// output_dialog_tlk is looked at here, not the female one.
void check_tlk_writable(Run& run) {
  const auto& output = run.settings().output_dialog_tlk;
  if (!output || !file_exists(run, *output)) return;
  const std::string& file = *output;
  // Both failures thrown in this block are caught just below, where the longer advice is logged
  // before the same failure goes on to the caller.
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
    // Set before the rethrow, since nothing after it in this function runs.
    main_state(run).pause_at_exit = true;
    throw;
  }
}

void check_tlk_outputs(Run& run) {
  const Settings& settings = run.settings();
  if (!settings.output_dialog_tlk && !settings.output_dialogf_tlk) return;
  // A run with none of these inputs returns here, so one that only displays strings is not refused
  // over its output table.
  if (settings.strings_to_append.empty() && settings.baf_inputs.empty() &&
      settings.d_inputs.empty()) {
    return;
  }
  if (settings.output_dialog_tlk) check_table_output(run, *settings.output_dialog_tlk);
  // The female table is written only when the game has one.
  if (settings.output_dialogf_tlk && current_game(run).female) {
    check_table_output(run, *settings.output_dialogf_tlk);
  }
}

void close_backups(Run& run) { clear_backup_directory(run); }

void queue_new_strings(Run& run) {
  const size_t count = pending_strings(run).size();
  if (count == 0) return;
  const Settings& settings = run.settings();
  // Naming either table is enough to go on. With neither, the run continues after the message and
  // the queued strings are dropped.
  if (!settings.output_dialog_tlk && !settings.output_dialogf_tlk) {
    log_or_print(run, "You did not specify '--tlkout dialog.tlk', so %d strings were not saved.\n",
                 static_cast<int>(count));
    return;
  }
  // This changes the loaded tables only. The files are written by write_male_tlk and
  // write_female_tlk, which must therefore come later.
  append_pending_strings(run, current_game(run));
}

void print_success_messages(Run& run) {
  // Passed as an argument to "%s", so a percent sign in a message is printed as it stands.
  for (const auto& message : installer_state(run).success_messages) log_and_print(run, "%s", message.c_str());
}

}  // namespace orvex::steps
