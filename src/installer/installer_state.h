// The installer's run-wide state: the installation log, the success
// messages of the end of the run, the random generator of COPY_RANDOM, and
// what the installer builds once per run (the list of the game's resource
// names, compiled patterns).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/run.h"
#include "core/util_regex.h"
#include "platform/file_system.h"
#include "installer/tp_log.h"
#include "resources/tlk.h"

namespace orvex {

struct InstallerState {
  // The installation log, oldest first (install_log.h).
  std::vector<LogEntry> log;
  // "SUCCESSFULLY INSTALLED [...]" and the like, newest first; printed at
  // the end of the run.
  std::vector<std::string> success_messages;
  // COPY_RANDOM's coin flips; RANDOM_SEED re-seeds it.
  std::mt19937 random{0};
  // Every resource of the game's KEY as NAME.EXT, in index order, built on
  // first use (game_files.h).
  std::optional<std::vector<std::string>> resource_names;
  // The entries STRING_SET replaced during the component being installed,
  // as they were before (note_string_replaced in install.cpp), oldest first.
  struct ReplacedString {
    int32_t strref = 0;
    TlkEntry male;
    std::optional<TlkEntry> female;
  };
  std::vector<ReplacedString> replaced_strings;
  // Their strrefs, so that keeping each only once costs a lookup, not a
  // search of the list (a component may change thousands).
  std::unordered_set<int32_t> replaced_strrefs;
  void forget_replaced_strings() {
    replaced_strings.clear();
    replaced_strrefs.clear();
  }
  // The journal of the TP2 run going on (journal.h), open from its first
  // event to the commit.
  std::unique_ptr<platform::OutputFile> journal;
  // The backup folder of each TP2 named in the log (by upper-cased base
  // name), read once per run for the shared-folder check (install_log.h);
  // nullopt when that TP2 could not be read.
  std::unordered_map<std::string, std::optional<std::string>> backup_folders;
  // Patterns compiled once per run, by flags and text (game_files.h).
  std::unordered_map<std::string, std::unique_ptr<Regex>> patterns;
};

// This run's installer state, created on first use.
InstallerState& installer_state(Run& run);

}  // namespace orvex
