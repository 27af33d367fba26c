// The host operations: what the installer asks of the compilers and readers
// of the layers below it (TP2 and TRA files, D and BAF sources, scripts). The
// driver passes the real ones (real_host); tests may pass fakes, to watch
// what a component compiles without compiling it.
#pragma once

#include <functional>
#include <string>

#include "core/run.h"
#include "installer/tp_records.h"
#include "resources/load.h"
#include "scripts/bcs.h"

namespace orvex {

struct Host {
  // Parses another TP2 file (one named in the installation log).
  std::function<tp2::Tp2File(const std::string& file)> parse_tp2;
  // Reads a TRA file into the top translation table; a file that is missing
  // or empty is skipped silently.
  std::function<void(const std::string& file)> load_tra;
  // Parses a D file and queues its actions.
  std::function<void(LoadedGame& game, const std::string& file)> load_d;
  // Compiles a BAF file into override/BASE.bcs, with backup.
  std::function<void(LoadedGame& game, const std::string& file)> compile_baf_file;
  // A script from its source: BAF when the file's extension is BAF, else
  // the compiled-script text.
  std::function<Script(LoadedGame& game, const std::string& file, std::string contents)>
      parse_script;
  // Carries out the queued D actions and writes every dialogue into the
  // directory, with backup.
  std::function<void(LoadedGame& game, const std::string& output_directory)> process_d;
};

// The real operations, on the run's compilers.
Host real_host(Run& run);

}  // namespace orvex
