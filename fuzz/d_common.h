// The game of the D fuzz targets: the sample game, written once into a
// temporary directory (removed at exit), loaded afresh for every input so
// that nothing one input queues or changes reaches the next.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "core/run.h"
#include "core/util_parsing.h"
#include "dialogues/d_parser.h"
#include "fixtures/sample_game.h"
#include "resources/load.h"
#include "resources/load_state.h"
#include "texts/translations.h"

namespace orvex::fuzzing {

inline const std::filesystem::path& sample_game_directory() {
  static const std::filesystem::path directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-d-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::filesystem::path path = pattern;
    testing::make_sample_game().write(path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(sample_game_directory(), ignored);
    });
    return path;
  }();
  return directory;
}

// A run whose current game is the sample game, the target of string
// resolution, as the driver has it when it parses D files.
struct GameRun {
  GameRun() : run(in, out, err, {"orvex"}) {
    load_state(run).game_directory_candidates = {sample_game_directory().string()};
    load_state(run).current_game = std::make_unique<LoadedGame>(load_game(run));
    set_next_free_strref(run, static_cast<int32_t>(game().male.size()));
    set_resolution_target(run, &game());
  }
  LoadedGame& game() { return *load_state(run).current_game; }

  std::istringstream in;
  std::ostringstream out, err;
  Run run;
};

// The actions of the text, or false after a failure; the parsing contexts
// must be balanced either way.
inline bool parse_d(GameRun& g, const std::string& text, std::vector<DAction>& actions) {
  bool parsed = true;
  try {
    actions = parse_text(g.run, "fuzz.d", text, "parsing .d files",
                         [&](LexBuffer& buffer) { return parse_d_file(g.run, g.game(), buffer); });
  } catch (const Failure&) {
    parsed = false;
  }
  if (!g.run.util.contexts.empty()) std::abort();
  return parsed;
}

}  // namespace orvex::fuzzing
