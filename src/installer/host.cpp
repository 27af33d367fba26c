// The real host operations.
#include "installer/host.h"

#include <exception>

#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "dialogues/d_parser.h"
#include "dialogues/dc.h"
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
    process_d(run, game, output_directory, Backup::kYes, FileRole::kGameFile);
  };
  return host;
}

}  // namespace orvex
