// How the installer reads and writes the game: every game resource it reads
// comes through read_game_resource (the override folder first, so that a
// mod patches an earlier mod's copy), and every file it writes goes through
// write_game_file (inside the game folder only, through the one safe writer,
// synced, backed up unless asked otherwise, and with every cache of the file
// forgotten). Covered by game_files_test.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "core/util_regex.h"
#include "core/write_options.h"
#include "resources/load.h"

namespace orvex {

// The path itself when it names a file inside the game folder: relative, no
// drive, no ".." component, no component holding a control character or
// naming a Windows device. Fails with a Failure saying why otherwise.
const std::string& checked_game_path(const std::string& path);

// Writes `contents` to `path` (relative to the game folder) byte for byte,
// through open_for_writing as a game file, after backup_if_needed when
// `backup` says so; the parsed tables and cached resources read from that
// file are forgotten, so that the next use reads the new contents.
void write_game_file(Run& run, const std::string& path, std::string_view contents, Backup backup);
// While one lives, the file system defers its syncs (platform
// FileSystem::complete_deferred_syncs), so that the writes made meanwhile
// share one barrier; the setting before it comes back at its end.
class DeferredSyncs {
 public:
  explicit DeferredSyncs(Run& run) : fs_(run.fs), before_(run.fs.deferring_syncs()) {
    fs_.set_deferring_syncs(true);
  }
  ~DeferredSyncs() { fs_.set_deferring_syncs(before_); }
  DeferredSyncs(const DeferredSyncs&) = delete;
  DeferredSyncs& operator=(const DeferredSyncs&) = delete;

 private:
  platform::FileSystem& fs_;
  bool before_;
};

// Forgets what the run holds parsed from the file (an IDS table, a cached
// resource) after the installer wrote, restored or deleted it.
void forget_cached_file(Run& run, const std::string& path);

// A game resource NAME.EXT through the lookup with the search directories
// (override first); names of the allowed-missing list that are nowhere read
// as empty contents. Fails with the lookup's report when it is nowhere.
Resource read_game_resource(Run& run, LoadedGame& game, const std::string& name_dot_ext);

// Every resource of the KEY as NAME.EXT, in index order; built once per run.
const std::vector<std::string>& game_resource_names(Run& run, LoadedGame& game);
// The names of game_resource_names that the pattern matches case-
// insensitively at their start, last match first (the order in which the
// copy and extend actions take them).
std::vector<std::string> matching_resource_names(Run& run, LoadedGame& game,
                                                 const std::string& pattern);
// The pattern compiled once per run.
const Regex& cached_regex(Run& run, const std::string& pattern, Regex::Case case_mode);

}  // namespace orvex
