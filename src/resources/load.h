// Finding and loading the game, and the one lookup through which every other
// Part reads a game resource. Covered by load_test.cpp.
#pragma once

#include <string>
#include <vector>

#include "driver/run.h"

namespace orvex {

struct LoadedGame {};

// ".", the directories of the four game executables from the registry, then
// the built-in default install directory.
std::vector<std::string> default_game_dirs(Run& run);

}  // namespace orvex
