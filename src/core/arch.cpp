#include "core/arch.h"

#include <algorithm>

#include "core/progress.h"
#include "core/util_files.h"
#include "core/util_strings.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/wildcard.h"

namespace orvex {

std::string to_backslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::vector<std::string> game_registry_paths() {
  static const char* const kExecutables[] = {"BG2Main.Exe", "BGMain.Exe", "IDMain.Exe",
                                             "Torment.Exe"};
  std::vector<std::string> answers;
  for (const char* executable : kExecutables) {
    answers.push_back(platform::registry_default_value(
        std::string("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + executable));
  }
  answers.emplace_back("C:\\Program Files\\Black Isle\\BGII - SoA\\");
  return answers;
}

std::string view_command(const std::string& command) {
  // The word VIEW only: VIEWER.EXE is a program of its own.
  const bool word_ends = command.size() == 4 || command[4] == ' ' || command[4] == '\t';
  if (command.size() >= 4 && upper(command.substr(0, 4)) == "VIEW" && word_ends) {
    return platform::document_opener() + command.substr(4);
  }
  return command;
}

namespace {

bool has_wildcard(const std::string& component) {
  return component == "**" || component.find_first_of("*?") != std::string::npos;
}

std::vector<std::string> split_components(const std::string& pattern) {
  std::vector<std::string> components;
  size_t start = 0;
  for (;;) {
    size_t end = pattern.find_first_of("\\/", start);
    components.push_back(pattern.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return components;
}

[[noreturn]] void path_too_long(Run& run) {
  run.console.err << "Path too long\n";
  run.console.err.flush();
  throw ExitRequest{-1};
}

// A "/" ends only the root of an absolute pattern (see glob).
std::string join_path(Run& run, const std::string& first, const std::string& second) {
  std::string joined = first;
  if (!first.empty() && first.back() != '\\' && first.back() != '/' && first.back() != ':') {
    joined += '\\';
  }
  joined += second;
  if (joined.size() > 200) path_too_long(run);
  return joined;
}

std::string join_all(Run& run, const std::vector<std::string>& components, size_t from, size_t to) {
  std::string joined;
  for (size_t i = from; i < to; ++i) {
    joined = i == from ? components[i] : join_path(run, joined, components[i]);
  }
  return joined;
}

void glob_components(Run& run, const std::vector<std::string>& components,
                     const std::function<void(const std::string&)>& callback) {
  size_t wild = 0;
  while (wild < components.size() && !has_wildcard(components[wild])) ++wild;
  if (wild == components.size()) {
    callback(join_all(run, components, 0, components.size()));
    return;
  }
  std::vector<std::string> before(components.begin(), components.begin() + static_cast<long>(wild));
  std::vector<std::string> rest(components.begin() + static_cast<long>(wild) + 1, components.end());

  if (components[wild] == "**") {
    // Zero levels, then one level more followed by any number again.
    std::vector<std::string> zero = before;
    zero.insert(zero.end(), rest.begin(), rest.end());
    glob_components(run, zero, callback);
    std::vector<std::string> deeper = before;
    deeper.emplace_back("*");
    deeper.emplace_back("**");
    deeper.insert(deeper.end(), rest.begin(), rest.end());
    glob_components(run, deeper, callback);
    return;
  }

  std::string directory = join_all(run, before, 0, before.size());
  std::vector<std::string> names;
  try {
    for (auto& name : run.fs.list_directory(directory.empty() ? "." : directory)) {
      if (name == "." || name == ".." || !platform::wildcard_match(components[wild], name)) continue;
      std::string path = directory.empty() ? name : join_path(run, directory, name);
      bool dir = is_directory(run, path);
      if (rest.empty() ? !dir : dir) names.push_back(name);
    }
  } catch (const Failure&) {
    return;  // an unreadable directory contributes nothing
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::string path = directory.empty() ? name : join_path(run, directory, name);
    if (rest.empty()) {
      callback(path);
    } else {
      std::vector<std::string> next{path};
      next.insert(next.end(), rest.begin(), rest.end());
      glob_components(run, next, callback);
    }
  }
}

}  // namespace

void glob(Run& run, const std::string& pattern,
          const std::function<void(const std::string&)>& callback) {
  auto components = split_components(pattern);
  // Without wildcards the pattern itself is the answer, spelled as given and
  // whatever its length: nothing is joined.
  if (std::none_of(components.begin(), components.end(), has_wildcard)) {
    callback(pattern);
    return;
  }
  // The root of an absolute pattern ("/mods/x", "\mods\x", "C:\mods\x")
  // is kept with its separator: joined, "" and "mods" would give the
  // relative "mods", and "C:" and "mods" the drive-relative "C:mods".
  const size_t first_end = components[0].size();
  if (first_end < pattern.size() && (components[0].empty() || components[0].back() == ':') &&
      components.size() > 1) {
    components[0] += pattern[first_end];
  }
  // The first element of `components` may be a joined prefix; it is never
  // split again, so directory names with wildcard characters stay literal
  // once matched.
  glob_components(run, components, callback);
}

int run_command(Run& run, const std::string& command_line) {
  std::string line = platform::shell_wants_backslashes() ? to_backslashes(command_line) : command_line;
  run.console.out.flush();
  hand_over_terminal(run);
  run.console.err.flush();
  if (run.util.log) run.util.log->stream().flush();
  int status = platform::run_shell_command(line);
  // The command may have changed any directory.
  run.fs.forget_listings();
  return status;
}

}  // namespace orvex
