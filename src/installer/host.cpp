// The real host operations.
#include "installer/host.h"

#include <exception>

#include "core/util_backup.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "dialogues/d_parser.h"
#include "dialogues/dc.h"
#include "installer/game_files.h"
#include "installer/tp.h"
#include "scripts/bafparser.h"
#include "scripts/bcsparser.h"
#include "texts/tra.h"

namespace orvex {

Host real_host(Run& run) {
  Host host;
  host.parse_tp2 = [&run](const std::string& file) { return read_tp2_file(run, file); };
  host.load_tra = [&run](const std::string& file) {
    // Kept as written: a forced string of the file is set when a text that
    // names it is used, in the component that uses it.
    if (file_exists(run, file)) load_tra_file(run, file, TextMode::kKeepAsWritten);
  };
  host.load_d = [&run](LoadedGame& game, const std::string& file) { load_d_file(run, game, file); };
  host.compile_baf_file = [&run](LoadedGame& game, const std::string& file) {
    try {
      compile_baf_file(run, game, file, "override", Backup::kYes, FileRole::kGameFile);
    } catch (const std::exception& failure) {
      log_and_print(run, "ERROR: error compiling [%s]: %s\n", file.c_str(),
                    failure_text(failure).c_str());
      throw;
    }
  };
  host.parse_script = [&run](LoadedGame& game, const std::string& file, std::string contents) {
    if (upper(split_extension(file).second) == "BAF") {
      return compile_baf(run, game, std::move(contents), file);
    }
    return read_bcs(run, std::move(contents), file);
  };
  host.process_d = [&run](LoadedGame& game, const std::string& output_directory) {
    // As process_d, with one barrier for all the dialogues instead of a few
    // per dialogue: every saved copy and list line first (so that all of
    // them are on the disk before any dialogue is replaced), then the
    // dialogues themselves, whose writing then finds them backed up.
    try {
      compile_pending_d(run, game);
      check_processed_dialogue_names(run, output_directory);
      {
        DeferredSyncs deferred(run);
        for (const auto& entry : processed_dialogues(run)) {
          backup_if_needed(run, output_directory + "/" + entry.first + ".DLG");
        }
      }
      run.fs.complete_deferred_syncs();
      // Their syncs wait for the next barrier, which every file written
      // before the component is recorded reaches.
      DeferredSyncs deferred(run);
      write_processed_dialogues(run, output_directory, Backup::kYes, FileRole::kGameFile);
    } catch (...) {
      reset_d_state(run);
      throw;
    }
    reset_d_state(run);
  };
  return host;
}

}  // namespace orvex
