// Finding and loading the game, and the one lookup through which every other
// subsystem reads a game resource: search directories and override first when
// asked, then the KEY and its BIFF archives, then a few fallbacks.
// Covered by load_test.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/run.h"
#include "resources/biff.h"
#include "resources/key.h"
#include "resources/tlk.h"

namespace orvex {

struct LoadedGame {
  LoadedGame() = default;
  LoadedGame(LoadedGame&&) = default;
  LoadedGame& operator=(LoadedGame&&) = default;

  Key key;
  std::string game_directory;  // as spelled in the candidate list
  std::vector<std::string> cd_paths;
  std::vector<std::string> search_directories;  // settings', then game/override
  std::unordered_map<std::string, std::unique_ptr<OpenBiff>> archive_cache;
  StringTable male;
  TextIndex text_index;
  std::optional<StringTable> female;
  std::string male_path;
  std::string female_path;  // "(none)" without a female table
  bool male_modified = false;
  bool female_modified = false;
  bool has_subrace = false;
  // Called with a strref before an entry of the tables is replaced (a new
  // text set or a forced string): the installer keeps the old entry there,
  // to undo a failed component and restore it at uninstallation.
  std::function<void(int32_t strref)> before_entry_change;

  const StringTable* female_table() const { return female ? &*female : nullptr; }
};

// The result of a lookup: the bytes and where they came from.
struct Resource {
  std::string contents;
  std::string source;
  // The bytes of the disk behind the contents: their own size, except for
  // contents inflated from a compressed archive (the blocks they came
  // from). Readers use it for their model budget (core/read_budget.h).
  uint64_t stored_size = 0;
};

// ".", the directories of the four game executables from the registry, then
// the built-in default install directory.
std::vector<std::string> default_game_dirs(Run& run);

LoadedGame load_game(Run& run);
LoadedGame empty_game(Run& run);
// The current game; a positioned syntax error "no game loaded" without one.
LoadedGame& current_game(Run& run);

OpenBiff& get_biff(Run& run, LoadedGame& game, const std::string& archive_path);
// Copies the resource from its archive to the stream; returns its source.
std::string copy_resource_to(Run& run, LoadedGame& game, const std::string& name,
                             const std::string& extension, std::ostream& out);
// The resource lookup. `search` says whether the search directories
// (override included) are tried first. Extensions are given upper-case.
Resource load_resource(Run& run, LoadedGame& game, bool search, const std::string& name,
                       const std::string& extension);
// The same lookup as a question: nullopt, with nothing printed, when the
// resource is nowhere (a damaged archive still fails).
std::optional<Resource> find_resource(Run& run, LoadedGame& game, bool search,
                                      const std::string& name, const std::string& extension);
// Whether the lookup with the search directories would find the resource,
// answered from the directory listings and the KEY without reading it.
bool resource_exists(Run& run, LoadedGame& game, const std::string& name,
                     const std::string& extension);
void biff_search(Run& run, LoadedGame& game, std::ostream& out,
                 const std::vector<std::string>& extensions,
                 const std::vector<std::string>& patterns);
bool is_allowed_missing(Run& run, const std::string& name_dot_ext);

// One effect of an item, spell or effect file, as the effect listing shows it.
struct EffectRecord {
  int opcode = 0;
  int target = 0;
  int32_t parameter1 = 0;
  int32_t parameter2 = 0;
  int resistance = 0;
  int64_t position = 0;  // offset of the effect block in the file
};

// The effect of an "EFF V2.0" file; fails on another signature.
std::vector<EffectRecord> effects_of_eff(const std::string& contents);
// The effect blocks of an "ITM V1  " or "SPL V1  " file, from the offset
// stored at 106 to the end; fails on another signature. A damaged block
// table prints "oops" and gives no effects.
std::vector<EffectRecord> effects_of_item(Run& run, const std::string& contents);

}  // namespace orvex
