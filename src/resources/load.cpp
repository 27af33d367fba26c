#include "resources/load.h"

namespace orvex {

namespace {

// Everything before the last backslash, slash or colon; "." stays ".".
std::string directory_part(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return path;
  return path.substr(0, cut);
}

}  // namespace

std::vector<std::string> default_game_dirs(Run& run) {
  std::vector<std::string> dirs{"."};
  for (const auto& answer : run.arch.registry_answers) dirs.push_back(directory_part(answer));
  return dirs;
}

}  // namespace orvex
