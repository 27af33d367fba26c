// Uninstalling.
#include "installer/uninstall.h"

#include <exception>
#include <map>
#include <optional>
#include <vector>

#include "core/arch.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "installer/game_files.h"
#include "installer/install_log.h"
#include "installer/installer_state.h"
#include "installer/journal.h"
#include "installer/saved_strings.h"

namespace orvex {

std::string component_backup_directory(const std::string& backup, int component) {
  return backup + "/" + std::to_string(component);
}

std::string uninstall_list_path(const std::string& backup, int component) {
  return component_backup_directory(backup, component) + "/UNINSTALL." + std::to_string(component);
}

std::vector<std::string> read_uninstall_list(Run& run, const std::string& backup, int component) {
  const std::string list = uninstall_list_path(backup, component);
  std::string text = run.fs.read_file(list);
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool has_uninstall_list(Run& run, const std::string& backup, int component) {
  auto info = run.fs.stat(uninstall_list_path(backup, component));
  return info && info->is_regular;
}

bool restore_files(Run& run, const std::string& backup, int component,
                   const std::vector<std::string>& names) {
  const std::string directory = component_backup_directory(backup, component);
  bool ok = true;
  // The files put back share one barrier, at the end: the saved copies are
  // deleted (and "restored" is noted) only after it.
  DeferredSyncs deferred(run);
  for (const std::string& name : names) {
    try {
      checked_game_path(name);
      const std::string saved = directory + "/" + final_component(name);
      auto info = run.fs.stat(saved);
      if (info && !info->is_regular) throw Failure("[" + saved + "] is not a regular file");
      if (info) {
        log_or_print(run, "  Restoring backed-up [%s]\n", saved.c_str());
        const std::string contents = run.fs.read_file(saved);
        auto out = open_for_writing(run, name, FileFormat::kBinary, Backup::kNo,
                                    FileRole::kGameFile);
        write_exactly(contents.size(), out->stream(), contents.data(), name);
        out->close();
      } else {
        log_or_print(run, "  Deleting [%s] (to restore original game condition)\n", name.c_str());
        if (run.fs.stat(name)) run.fs.remove_file(name);
      }
      forget_cached_file(run, name);
    } catch (const std::exception& failure) {
      log_and_print(run, "ERROR: cannot restore [%s]: %s\n", name.c_str(),
                    failure_text(failure).c_str());
      ok = false;
    }
  }
  try {
    run.fs.complete_deferred_syncs();
  } catch (const std::exception& failure) {
    log_and_print(run, "ERROR: cannot restore the files of [%s]: %s\n", directory.c_str(),
                  failure_text(failure).c_str());
    ok = false;
  }
  return ok;
}

void discard_backup(Run& run, const std::string& backup, int component,
                    const std::vector<std::string>& names) {
  // The list goes first: a list left naming a copy already deleted would
  // have that file taken for one the component created, and deleted, by the
  // next restore (a retried removal, or recovery after a crash here). Copies
  // left without their list are harmless: the next backup of that name
  // replaces such a copy, or removes it before listing a new file.
  if (run.fs.stat(uninstall_list_path(backup, component))) {
    run.fs.remove_file(uninstall_list_path(backup, component));
  }
  const std::string directory = component_backup_directory(backup, component);
  for (const std::string& name : names) {
    const std::string saved = directory + "/" + final_component(name);
    try {
      if (run.fs.stat(saved)) run.fs.remove_file(saved);
    } catch (const std::exception& failure) {
      // The removal is complete once the list is gone.
      log_and_print(run, "WARNING: cannot delete the saved copy [%s]: %s\n", saved.c_str(),
                    failure_text(failure).c_str());
    }
  }
}

namespace {

void run_uninstall_commands(Run& run, const tp2::Tp2File& tp2, int component, bool interactive) {
  if (component < 0 || static_cast<size_t>(component) >= tp2.components.size()) return;
  for (const tp2::Action& action : tp2.components[static_cast<size_t>(component)].actions) {
    const std::string* command = nullptr;
    if (auto* always = std::get_if<tp2::action::AtUninstall>(&action.kind)) {
      command = &always->command;
    } else if (auto* asked = std::get_if<tp2::action::AtInteractiveUninstall>(&action.kind)) {
      if (interactive) command = &asked->command;
    }
    if (!command) continue;
    run_command(run, view_command(*command));
    run.fs.forget_listings();
  }
}

}  // namespace

bool uninstall_files(Run& run, LoadedGame& game, const tp2::Tp2File& tp2,
                     const std::string& tp2_name, int component, bool interactive) {
  auto failed = [&](const std::string& why) {
    log_and_print(run, "Error Uninstalling [%s] component %d:\n%s\n", tp2_name.c_str(), component,
                  why.c_str());
    return false;
  };
  std::vector<std::string> names;
  std::optional<std::vector<SavedString>> strings;
  try {
    names = read_uninstall_list(run, tp2.backup, component);
    strings = read_saved_strings(run, tp2.backup, component);
    if (strings && !strings->empty()) {
      // Checked before anything is touched, so that a removal that could
      // not save its entries leaves the component whole.
      const Settings& settings = run.settings();
      if (!settings.output_dialog_tlk && !settings.output_dialogf_tlk) {
        return failed("it must put back entries of the string table, but no output table was "
                      "given ('--tlkout dialog.tlk'): it stays installed");
      }
      check_saved_strings_fit(game, *strings);
    }
  } catch (const std::exception& failure) {
    return failed(failure_text(failure));
  }
  log_and_print(run, "Will uninstall %d files for [%s] component %d.\n",
                static_cast<int>(names.size()), tp2_name.c_str(), component);
  // The entries as they were, should the removal fail after putting its
  // saved ones back: the component then stays, with its texts.
  std::optional<std::vector<SavedString>> previous;
  try {
    journal_note(run, JournalEvent::kRemove, tp2_name, component, tp2.backup);
    if (!restore_files(run, tp2.backup, component, names)) {
      journal_note(run, JournalEvent::kKept, tp2_name, component, tp2.backup);
      return failed("some files could not be restored; the component stays installed");
    }
    if (strings && !strings->empty()) {
      // The tables are written at the end of the run; until then the
      // journal keeps the entries, so the file can go with the others.
      journal_strings(run, tp2_name, component, encode_saved_strings(*strings));
      previous = entries_now(game, *strings);
      put_back_strings(game, *strings);
    }
    journal_note(run, JournalEvent::kRestored, tp2_name, component, tp2.backup);
    discard_backup(run, tp2.backup, component, names);
    remove_saved_strings(run, tp2.backup, component);
  } catch (const std::exception& failure) {
    if (previous) put_back_strings(game, *previous);
    return failed(failure_text(failure));
  }
  run_uninstall_commands(run, tp2, component, interactive);
  log_and_print(run, "Uninstalled    %d files for [%s] component %d.\n",
                static_cast<int>(names.size()), tp2_name.c_str(), component);
  return true;
}

bool uninstall_component(Run& run, LoadedGame& game, const Host& host, const std::string& tp2_name,
                         int component, bool interactive) {
  log_or_print(run, "uninstall: %s %d\n", tp2_name.c_str(), component);
  if (!is_installed(run, tp2_name, component)) {
    log_and_print(run,
                  "Internal Error: trying to uninstall non-installed mod component [%s] %d\n",
                  tp2_name.c_str(), component);
    return false;
  }
  if (is_temporarily_uninstalled(run, tp2_name, component)) {
    log_or_print(run, "uninstall: %s %d already temporarily uninstalled\n", tp2_name.c_str(),
                 component);
    mark_permanently_uninstalled(run, tp2_name, component);
    return true;
  }
  auto& log = installer_state(run).log;
  // The walk takes out every later component, most often of the same TP2:
  // parsing it again for each one made removing from a long history grow
  // with its square. Each file is parsed once per walk; the later times log
  // the same "parsed" line, so that the log still shows one per component.
  std::map<std::string, tp2::Tp2File> parsed;
  auto parse = [&](const std::string& name) -> const tp2::Tp2File& {
    const std::string file = find_tp2_file(run, {name});
    auto found = parsed.find(file);
    if (found != parsed.end()) {
      log_or_print(run, "[%s] parsed\n", file.c_str());
      return found->second;
    }
    return parsed.emplace(file, host.parse_tp2(file)).first->second;
  };
  // Newest first: every component installed after the target is taken out
  // before it, so each one restores the files as it found them.
  for (size_t k = log.size(); k-- > 0;) {
    LogEntry& entry = log[k];
    const bool target = entry.component == component && same_tp2_name(entry.tp2, tp2_name);
    if (target) {
      if (entry.state == LogState::kTemporarilyUninstalled) {
        entry.state = LogState::kPermanentlyUninstalled;
        return true;
      }
      if (entry.state == LogState::kPermanentlyUninstalled) {
        log_and_print(run, "Internal Error: mod component [%s] %d already uninstalled\n",
                      entry.tp2.c_str(), entry.component);
        continue;
      }
      const tp2::Tp2File* tp2 = nullptr;
      try {
        tp2 = &parse(entry.tp2);
      } catch (const std::exception&) {
        log_and_print(run,
                      "ERROR: This Mod is too old (or too new) to uninstall that component for "
                      "you.\nUpgrade to the newest versions of this mod and that one and try "
                      "again.\n");
        return false;
      }
      if (!uninstall_files(run, game, *tp2, entry.tp2, component, interactive)) return false;
      entry.state = LogState::kPermanentlyUninstalled;
      return true;
    }
    if (entry.state != LogState::kInstalled) continue;
    log_or_print(run, "We must temporarily uninstall [%s] component %d\n", entry.tp2.c_str(),
                 entry.component);
    const tp2::Tp2File* later = nullptr;
    try {
      later = &parse(entry.tp2);
    } catch (const std::exception& failure) {
      log_and_print(run,
                    "ERROR: This Mod is too old (or too new) to uninstall that component for "
                    "you.\nUpgrade to the newest versions of this mod and that one and try "
                    "again.\n[%s]\n",
                    failure_text(failure).c_str());
      return false;
    }
    // A later component that cannot be taken out stops the removal: the
    // target's files may hold its changes.
    if (!uninstall_files(run, game, *later, entry.tp2, entry.component, false)) return false;
    entry.state = LogState::kTemporarilyUninstalled;
  }
  return true;
}

}  // namespace orvex
