// How the installer reads and writes the game.
#include "installer/game_files.h"

#include <algorithm>

#include "core/util_files.h"
#include "core/util_strings.h"
#include "installer/installer_state.h"
#include "resources/key.h"
#include "resources/resource_names.h"
#include "scripts/bcs.h"

namespace orvex {

namespace {

// The components of a path, between "/" and "\" (empty ones dropped).
std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Using <= lets a start equal to the size take one last pass, which adds nothing. For "a//b" the
  // passes give "a", an empty piece that is dropped, and "b".
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

const std::string& checked_game_path(const std::string& path) {
  // This always throws, so the checks below may index the path knowing it is not empty.
  auto refuse = [&](const std::string& why) {
    throw Failure("[" + path + "] cannot be written: " + why);
  };
  if (path.empty()) refuse("the name is empty");
  if (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':')) {
    refuse("the name leads out of the game folder");
  }
  for (const std::string& part : path_components(path)) {
    // Any ".." is refused, even one that would stay inside, such as "override/../x".
    if (part == "..") refuse("the name leads out of the game folder");
    if (part == ".") continue;
    // Control characters, device names and characters Windows refuses.
    try {
      check_resource_file_name(part);
    } catch (const Failure& failure) {
      // Thrown again so that the message names the whole path and not just the bad component.
      refuse(failure.what());
    }
  }
  // This is the caller's own string, so the reference lives only as long as the argument does.
  return path;
}

void forget_cached_file(Run& run, const std::string& path) {
  // Only the last component counts, in upper case: "override/foo.ids" drops the table FOO.
  auto [base, extension] = split_extension(upper(final_component(path)));
  if (extension == "IDS") forget_ids_table(run, base);
}

void write_game_file(Run& run, const std::string& path, std::string_view contents, Backup backup) {
  // Must come before the open, so that a refused path touches neither the file nor its backup.
  checked_game_path(path);
  auto out = open_for_writing(run, path, FileFormat::kBinary, backup, FileRole::kGameFile);
  write_exactly(contents.size(), out->stream(), contents.data(), path);
  out->close();
  // Done after the close, so that a table parsed again comes from the finished file.
  forget_cached_file(run, path);
}

Resource read_game_resource(Run& run, LoadedGame& game, const std::string& name_dot_ext) {
  auto [name, extension] = split_extension(upper(name_dot_ext));
  return load_resource(run, game, true, name, extension);
}

const std::vector<std::string>& game_resource_names(Run& run, LoadedGame& game) {
  // Kept per run and not per game: the first call fills the list from its game's key, and later
  // calls return that list whatever game they pass.
  auto& names = installer_state(run).resource_names;
  if (!names) names = all_resource_names(game.key);
  return *names;
}

std::vector<std::string> matching_resource_names(Run& run, LoadedGame& game,
                                                 const std::string& pattern) {
  const Regex& regex = cached_regex(run, pattern, Regex::kCaseInsensitive);
  std::vector<std::string> found;
  for (const std::string& name : game_resource_names(run, game)) {
    if (regex.match_prefix(name)) found.push_back(name);
  }
  std::reverse(found.begin(), found.end());
  return found;
}

// The prefix keeps the two case modes of one pattern apart, as "i:a.*" and "s:a.*". The map holds
// pointers, so a returned reference stays good while other patterns are added.
const Regex& cached_regex(Run& run, const std::string& pattern, Regex::Case case_mode) {
  std::string key = (case_mode == Regex::kCaseInsensitive ? "i:" : "s:") + pattern;
  auto& patterns = installer_state(run).patterns;
  auto found = patterns.find(key);
  if (found == patterns.end()) {
    found = patterns.emplace(std::move(key), std::make_unique<Regex>(pattern, case_mode)).first;
  }
  return *found->second;
}

}  // namespace orvex
