// The installation log.
#include "installer/install_log.h"

#include <exception>
#include <string_view>
#include <unordered_set>

#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "installer/installer_state.h"

namespace orvex {

InstallerState& installer_state(Run& run) { return run.installer.get(); }

namespace {

const char* state_name(LogState state) {
  switch (state) {
    case LogState::kInstalled:
      return "Installed";
    case LogState::kTemporarilyUninstalled:
      return "Temporarily_Uninstalled";
    case LogState::kPermanentlyUninstalled:
      return "Permanently_Uninstalled";
  }
  return "?";
}

bool same_component(const LogEntry& entry, const std::string& tp2, int component) {
  return entry.component == component && same_tp2_name(entry.tp2, tp2);
}

// The TP2 name as a string of the log's grammar: between tildes, or between
// double quotes when it holds a tilde (log_file_text refuses one holding
// both).
std::string quoted_tp2_name(const std::string& name) {
  if (name.find('~') == std::string::npos) return "~" + name + "~";
  return "\"" + name + "\"";
}

}  // namespace

void read_log(Run& run) {
  InstallerState& state = installer_state(run);
  state.log.clear();
  auto info = run.fs.stat(kInstallLogName);
  if (!info) {
    // No mod installed yet: an empty history, said as a warning.
    std::string why = "not found";
    try {
      run.fs.read_file(kInstallLogName);
    } catch (const std::exception& failure) {
      why = failure_text(failure);
    }
    log_or_print(run, "WARNING: parsing log [%s]: %s\n", kInstallLogName, why.c_str());
    return;
  }
  if (info->size == 0) return;
  try {
    state.log = parse_file(run, kInstallLogName, "parsing .log files",
                           [&](LexBuffer& buffer) { return parse_log_file(run, buffer); });
  } catch (const std::exception& failure) {
    state.log.clear();
    throw Failure(std::string("the installation log [") + kInstallLogName +
                  "] cannot be read (" + failure_text(failure) +
                  "); it is left as it is and nothing is installed or removed until it is "
                  "mended or moved away");
  }
}

std::string log_file_text(Run& run) {
  std::string text =
      "// Log of Currently Installed Orvex Mods\n"
      "// The top of the file is the 'oldest' mod\n"
      "// ~TP2_File~ #language_number #component_number\n";
  for (const LogEntry& entry : installer_state(run).log) {
    if (entry.tp2.find('~') != std::string::npos && entry.tp2.find('"') != std::string::npos) {
      throw Failure("[" + entry.tp2 + "] cannot be written in the installation log: a name may "
                    "not hold both a tilde and a double quote");
    }
    const std::string line = format("%s #%d #%d\n", quoted_tp2_name(entry.tp2).c_str(),
                                    entry.language, entry.component);
    switch (entry.state) {
      case LogState::kInstalled:
        text += line;
        break;
      case LogState::kPermanentlyUninstalled:
        text += "// Recently Uninstalled: " + line;
        break;
      case LogState::kTemporarilyUninstalled:
        log_and_print(run,
                      "Internal Error: saving a log with temporarily uninstalled module [%s] %d "
                      "%d\n",
                      entry.tp2.c_str(), entry.language, entry.component);
        break;
    }
  }
  return text;
}

void save_log(Run& run) {
  const std::string text = log_file_text(run);
  // A text file: CR LF on Windows, which the log's reader takes back.
  auto out = open_for_writing(run, kInstallLogName, FileFormat::kText, Backup::kNo,
                              FileRole::kGameFile);
  write_exactly(text.size(), out->stream(), text.data(), kInstallLogName);
  out->close();
}

bool same_tp2_name(const std::string& a, const std::string& b) {
  // Asked for every entry of the log before every component: compared in
  // place, without making the two upper-cased copies.
  auto final_part = [](std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  };
  const std::string_view x = final_part(a), y = final_part(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (upper_char(x[i]) != upper_char(y[i])) return false;
  }
  return true;
}

bool is_installed(Run& run, const std::string& tp2, int component) {
  for (const LogEntry& entry : installer_state(run).log) {
    if (same_component(entry, tp2, component) && entry.state != LogState::kPermanentlyUninstalled) {
      return true;
    }
  }
  return false;
}

bool is_temporarily_uninstalled(Run& run, const std::string& tp2, int component) {
  for (const LogEntry& entry : installer_state(run).log) {
    if (same_component(entry, tp2, component) && entry.state == LogState::kTemporarilyUninstalled) {
      return true;
    }
  }
  return false;
}

void mark_permanently_uninstalled(Run& run, const std::string& tp2, int component) {
  for (LogEntry& entry : installer_state(run).log) {
    if (same_component(entry, tp2, component) && entry.state == LogState::kTemporarilyUninstalled) {
      entry.state = LogState::kPermanentlyUninstalled;
      return;
    }
  }
}

std::string find_tp2_file(Run& run, const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (file_exists(run, candidate)) return candidate;
    std::string base = final_component(candidate);
    if (file_exists(run, base)) return base;
  }
  throw Failure("TP2 not found!");
}

namespace {

// A folder's path as compared for sharing: backslashes as slashes, no empty
// or "." components, upper case.
std::string folder_key(const std::string& path) {
  std::string key;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (!component.empty() && component != ".") key += "/" + upper(component);
    start = end + 1;
  }
  return key;
}

}  // namespace

std::optional<std::string> backup_shared_with(Run& run, const Host& host, const std::string& tp2,
                                              const std::string& backup) {
  InstallerState& state = installer_state(run);
  const std::string own = upper(final_component(tp2));
  const std::string wanted = folder_key(backup);
  // Each other TP2 is looked at once, however many of its components the
  // log holds: this runs before every component of a long history.
  std::unordered_set<std::string> seen;
  const std::string* previous = nullptr;
  for (const LogEntry& entry : state.log) {
    if (entry.state == LogState::kPermanentlyUninstalled) continue;
    if (previous && *previous == entry.tp2) continue;
    previous = &entry.tp2;
    std::string key = upper(final_component(entry.tp2));
    if (key == own || !seen.insert(key).second) continue;
    auto known = state.backup_folders.find(key);
    if (known == state.backup_folders.end()) {
      std::optional<std::string> folder;
      try {
        folder = host.parse_tp2(find_tp2_file(run, {entry.tp2})).backup;
      } catch (const std::exception&) {
        // Its folder is unknown; removing it will say why it cannot be read.
      }
      known = state.backup_folders.emplace(std::move(key), std::move(folder)).first;
    }
    if (!known->second) continue;
    if (folder_key(*known->second) == wanted || run.fs.same_file(*known->second, backup)) {
      return entry.tp2;
    }
  }
  return std::nullopt;
}

void dump_log(Run& run) {
  // Shown before every component, so a long history pays it for each one:
  // the lines are put together by appending (no printf per line) and go
  // out in one write, not one flushed write per line.
  std::string text;
  for (const LogEntry& entry : installer_state(run).log) {
    text.append(entry.tp2.c_str()).append(" ");
    text.append(std::to_string(entry.language)).append(" ");
    text.append(std::to_string(entry.component)).append(" ");
    text.append(state_name(entry.state)).append("\n");
  }
  if (!text.empty()) log_or_print(run, "%s", text.c_str());
}

}  // namespace orvex
