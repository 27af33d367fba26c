// The settings and run-wide state of game loading and the resource lookup.
#pragma once

#include "core/run.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

struct LoadedGame;

struct LoadState {
  std::vector<std::string> game_directory_candidates;  // --game puts in front
  std::vector<std::string> search_directories;         // --search appends
  std::optional<std::string> input_dialog_tlk;
  std::optional<std::string> input_dialogf_tlk;
  std::optional<int> biff_search_name_offset;  // --biff-name

  // The game loaded once per run, published as the current game.
  std::unique_ptr<LoadedGame> current_game;
  // Resources (NAME.EXT) that may be missing, compared case-insensitively.
  std::vector<std::string> allowed_missing;
};

// This run's state of game loading, created on first use.
LoadState& load_state(Run& run);

}  // namespace orvex
