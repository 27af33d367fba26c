// The installation driver.
#include "installer/install.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <vector>

#include "core/progress.h"
#include "core/util_backup.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "dialogues/dc.h"
#include "installer/actions.h"
#include "installer/game_files.h"
#include "installer/install_log.h"
#include "installer/installer_state.h"
#include "installer/journal.h"
#include "installer/saved_strings.h"
#include "installer/uninstall.h"
#include "resources/load_state.h"
#include "texts/texts_state.h"
#include "texts/translations.h"

namespace orvex {

namespace {

enum class Decision { kInstall, kUninstall, kSkip, kAsk };

// One line of standard input without the blanks around it and a final CR
// (an answer file made on Windows); nullopt at the end of the input.
std::optional<std::string> read_answer(Run& run) {
  std::string line;
  if (!std::getline(run.console.in, line)) return std::nullopt;
  const char* blanks = " \t\r\n\v\f";
  size_t first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  size_t last = line.find_last_not_of(blanks);
  return line.substr(first, last - first + 1);
}

// Keeps entry `strref` of the loaded tables as it is, once per component,
// before the component replaces it: a rollback and a later uninstallation
// put it back.
void note_string_replaced(Run& run, LoadedGame& game, int32_t strref) {
  InstallerState& state = installer_state(run);
  if (strref < 0 || static_cast<size_t>(strref) >= game.male.size()) return;
  if (!state.replaced_strrefs.insert(strref).second) return;
  InstallerState::ReplacedString saved;
  saved.strref = strref;
  saved.male = game.male[static_cast<size_t>(strref)];
  if (game.female && static_cast<size_t>(strref) < game.female->size()) {
    saved.female = (*game.female)[static_cast<size_t>(strref)];
  }
  state.replaced_strings.push_back(std::move(saved));
}

// What a component may change besides files, kept from its start so that a
// failed component leaves nothing behind: the queued new strings, the
// commands queued for the end of the run, the string-table entries replaced.
struct ComponentStage {
  size_t pending = 0;
  int32_t next_free = 0;
  std::vector<std::string> end_of_run_commands;

  LoadedGame& game;

  // Every entry of the string tables that changes while the component runs
  // (STRING_SET, a forced string of the TP2, of a D file it compiles or of a
  // translation) is kept as it was before, once.
  ComponentStage(Run& run, LoadedGame& loaded)
      : pending(texts_state(run).pending.size()),
        next_free(texts_state(run).next_free_strref),
        end_of_run_commands(run.util.end_of_run_commands),
        game(loaded) {
    installer_state(run).forget_replaced_strings();
    game.before_entry_change = [&run, &loaded](int32_t strref) {
      note_string_replaced(run, loaded, strref);
    };
  }
  ~ComponentStage() { game.before_entry_change = nullptr; }
  ComponentStage(const ComponentStage&) = delete;
  ComponentStage& operator=(const ComponentStage&) = delete;

  bool changed_strings(Run& run) const {
    return texts_state(run).pending.size() != pending ||
           !installer_state(run).replaced_strings.empty();
  }

  void undo(Run& run) const {
    // The entries put back are no change of the component's.
    game.before_entry_change = nullptr;
    TextsState& texts = texts_state(run);
    drop_pending_strings_from(run, pending);
    texts.next_free_strref = next_free;
    run.util.end_of_run_commands = end_of_run_commands;
    auto& replaced = installer_state(run).replaced_strings;
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
      set_string(run, game, it->strref, it->male, it->female ? *it->female : it->male);
    }
    installer_state(run).forget_replaced_strings();
  }
};

class Tp2Install {
 public:
  Tp2Install(Run& run, LoadedGame& game, const Host& host, const std::string& file,
             const tp2::Tp2File& tp2)
      : run_(run), game_(game), host_(host), file_(file), tp2_(tp2) {}

  void run() {
    LoadState& load = load_state(run_);
    const std::vector<std::string> allowed = load.allowed_missing;
    load.allowed_missing = tp2_.allow_missing;
    // Once components were changed, re-installing what was taken out and
    // saving the log always happen, whatever stops the loop.
    try {
      choose_language();
      load_language();
      component_loop();
    } catch (...) {
      finish();
      load.allowed_missing = allowed;
      throw;
    }
    finish();
    load.allowed_missing = allowed;
  }

 private:
  void choose_language() {
    const auto& languages = tp2_.languages;
    if (languages.empty()) return;
    if (languages.size() == 1) {
      language_ = &languages[0];
      return;
    }
    for (;;) {
      log_and_print(run_, "\nChoose your language:\n");
      for (size_t i = 0; i < languages.size(); ++i) {
        log_and_print(run_, "%2d [%s]\n", static_cast<int>(i), languages[i].display_name.c_str());
      }
      std::optional<std::string> answer = read_answer(run_);
      if (!answer) throw Failure("no language was chosen (end of input)");
      std::optional<int32_t> n = parse_integer(*answer);
      if (n && *n >= 0 && static_cast<size_t>(*n) < languages.size()) {
        language_ = &languages[static_cast<size_t>(*n)];
        language_number_ = *n;
        return;
      }
    }
  }

  void load_language() {
    if (!language_) return;
    log_and_print(run_, "Using Language [%s]\n", language_->display_name.c_str());
    log_or_print(run_, "[%s] has %d top-level TRA files\n", language_->display_name.c_str(),
                 static_cast<int>(language_->tra_files.size()));
    for (const std::string& tra : language_->tra_files) host_.load_tra(tra);
  }

  std::string component_name(size_t i) {
    try {
      return text_to_display(run_, game_, tp2_.components[i].name);
    } catch (const std::exception&) {
      return "component " + std::to_string(i);
    }
  }

  // Answers for the high-level menus; nullopt at the end of the input,
  // which counts as Skip.
  std::string menu_answer(const char* question, const char* choices, const std::string& valid) {
    for (;;) {
      log_and_print(run_, "%s", question);
      log_and_print(run_, "%s", choices);
      std::optional<std::string> answer = read_answer(run_);
      if (!answer) return "S";
      std::string up = upper(*answer);
      if (up.size() == 1 && valid.find(up[0]) != std::string::npos) return up;
    }
  }

  void component_loop() {
    const size_t count = tp2_.components.size();
    const Settings& settings = run_.settings();
    std::vector<bool> installed(count);
    bool any_installed = false, any_missing = false;
    for (size_t i = 0; i < count; ++i) {
      installed[i] = is_installed(run_, file_, static_cast<int>(i));
      (installed[i] ? any_installed : any_missing) = true;
    }
    decisions_.assign(count, Decision::kAsk);
    for (size_t i = 0; i < count; ++i) {
      if (settings.answer_all_yes) decisions_[i] = Decision::kInstall;
      else if (settings.answer_all_uninstall) decisions_[i] = installed[i] ? Decision::kUninstall : Decision::kSkip;
    }
    const bool ask_every = std::any_of(tp2_.flags.begin(), tp2_.flags.end(), [](const tp2::Flag& f) {
      return std::holds_alternative<tp2::flag::AskEveryComponent>(f);
    });
    if (count > 4 && !settings.answer_all_yes && !settings.answer_all_uninstall && !ask_every) {
      log_and_print(run_,
                    "\nThis mod has %d distinct optional components.\nTo save time, you can "
                    "choose what to do with them at a high level rather\nthan being asked about "
                    "each one.\n",
                    static_cast<int>(count));
      if (any_missing) {
        std::string a = menu_answer(
            "\nWhat should be done with all components that are NOT YET installed?\n",
            "[I]nstall them, [S]kip them, [A]sk about each one? ", "AIRS");
        for (size_t i = 0; i < count; ++i) {
          if (installed[i] || a == "A") continue;
          decisions_[i] = a == "S" ? Decision::kSkip : Decision::kInstall;
        }
      }
      if (any_installed) {
        std::string a = menu_answer(
            "\nWhat should be done with all components that are ALREADY installed?\n",
            "[R]e-install them, [U]ninstall them, [S]kip them, [A]sk about each one? ", "AIRSU");
        for (size_t i = 0; i < count; ++i) {
          if (!installed[i] || a == "A") continue;
          decisions_[i] = a == "S"   ? Decision::kSkip
                          : a == "U" ? Decision::kUninstall
                                     : Decision::kInstall;
        }
      }
    }

    Progress progress(run_, final_component(file_) + ":", count);
    for (size_t i = 0; i < count; ++i) {
      const std::string name = component_name(i);
      progress.step(name);
      const bool now_installed = is_installed(run_, file_, static_cast<int>(i));
      dump_log(run_);
      reset_d_state(run_);
      done_ = false;
      switch (decisions_[i]) {
        case Decision::kInstall:
          guarded(i, name, now_installed, "Y");
          break;
        case Decision::kUninstall:
          guarded(i, name, now_installed, "U");
          break;
        case Decision::kSkip:
          break;
        case Decision::kAsk:
          while (!done_) {
            const bool is_in = is_installed(run_, file_, static_cast<int>(i));
            if (is_in) {
              log_and_print(run_,
                            "\nInstall Component [%s]\n[R]e-Install, [N]o Change or [U]ninstall "
                            "or [Q]uit? ",
                            name.c_str());
            } else {
              log_and_print(run_, "\nInstall Component [%s]\n[Y]es or [N]o or [Q]uit? ",
                            name.c_str());
            }
            std::optional<std::string> answer = read_answer(run_);
            // At the end of the input the question is answered Quit, so a
            // batch run never loops on it.
            guarded(i, name, is_in, answer ? upper(*answer) : "Q");
            reset_d_state(run_);
          }
          break;
      }
    }
  }

  // handle_answer with the component error handler around it.
  void guarded(size_t i, const std::string& name, bool installed, const std::string& answer) {
    try {
      handle_answer(i, name, installed, answer);
    } catch (const std::exception& e) {
      log_and_print(run_, "ERROR: %s\n", failure_text(e).c_str());
      reset_d_state(run_);
      if (!run_.util.log_file_name.empty()) {
        log_and_print(run_, "PLEASE email the file %s to %s\n", run_.util.log_file_name.c_str(),
                      tp2_.author.c_str());
      }
      if (run_.settings().answer_all_yes) {
        log_and_print(run_, "Automatically Skipping [%s] because of error.\n", name.c_str());
        done_ = true;
      }
      // A component decided by a menu or an option is not asked about again.
      if (decisions_[i] != Decision::kAsk) done_ = true;
      load_language();
    }
  }

  void handle_answer(size_t i, const std::string& name, bool installed, const std::string& answer) {
    const int n = static_cast<int>(i);
    if (answer == "N") {
      log_and_print(run_, "\nSkipping [%s]\n", name.c_str());
      done_ = true;
    } else if (answer == "Q") {
      std::fill(decisions_.begin(), decisions_.end(), Decision::kSkip);
      done_ = true;
    } else if (answer == "Y" || answer == "R") {
      install_component(n, name, installed);
    } else if (answer == "U") {
      log_and_print(run_, "\nRemoving [%s]\n", name.c_str());
      changed_ = true;
      if (!uninstall_component(run_, game_, host_, file_, n, true)) {
        throw Failure("uninstallation error");
      }
      log_and_print(run_, "\n\nSUCCESSFULLY REMOVED [%s]\n\n", name.c_str());
      done_ = true;
    }
  }

  void install_component(int n, const std::string& name, bool installed) {
    changed_ = true;
    if (installed) {
      log_and_print(run_, "\nRemoving old installation of [%s] first ...\n", name.c_str());
      // The old installation must be gone before the new one saves its
      // originals, or the saved "originals" would be the modded files.
      if (!uninstall_component(run_, game_, host_, file_, n, true)) {
        throw Failure("uninstallation error: the old installation of [" + name +
                      "] could not be removed, so it is not installed again");
      }
      log_and_print(run_, "\nSUCCESSFULLY REMOVED OLD [%s]\n\n", name.c_str());
    }
    install_one(tp2_, file_, n, name, language_, language_number_, true);
    done_ = true;
  }

  // Steps 2 to 6 of installing one component, for this TP2 and for the
  // components re-installed at the end.
  void install_one(const tp2::Tp2File& tp2, const std::string& file, int n, const std::string& name,
                   const tp2::Language* language, int language_number, bool interactive) {
    // Before anything is written: the other TP2's lists would look like
    // leftovers here, and clear_leftovers would restore its files.
    if (std::optional<std::string> other = backup_shared_with(run_, host_, file, tp2.backup)) {
      run_.item_failed = true;
      throw Failure("the backup folder [" + tp2.backup + "] of [" + file + "] is also that of [" +
                    *other + "], which is installed: their uninstall lists would be mixed, so [" +
                    name + "] is not installed");
    }
    clear_leftovers(tp2, file, n);
    journal_note(run_, JournalEvent::kInstall, file, n, tp2.backup);
    ComponentStage stage(run_, game_);
    try {
      if (!is_directory(run_, tp2.backup)) {
        throw Failure("the backup folder [" + tp2.backup + "] of [" + file +
                      "] does not exist; the mod must ship it");
      }
      set_backup_directory(run_, tp2.backup, n);
      if (!run_.util.uninstall_list) {
        throw Failure("[" + name + "] is not installed: without its uninstall list it could "
                      "never be removed");
      }
      // Saved entries left beside no installation would be put back by its
      // next removal, though this installation may not change them.
      remove_saved_strings(run_, tp2.backup, n);
      log_and_print(run_, "\nInstalling [%s]\n", name.c_str());
      ActionContext context{game_, host_, tp2, file, interactive, language};
      for (const tp2::Flag& flag : tp2.flags) {
        if (auto* always = std::get_if<tp2::flag::Always>(&flag)) {
          run_actions(run_, context, always->actions);
        }
      }
      run_actions(run_, context, tp2.components[static_cast<size_t>(n)].actions);
      const Settings& settings = run_.settings();
      if (stage.changed_strings(run_) && !settings.output_dialog_tlk && !settings.output_dialogf_tlk) {
        throw Failure("[" + name + "] adds or changes strings of the string table, but no "
                      "output table was given ('--tlkout dialog.tlk'): it is not installed");
      }
      save_replaced_strings(tp2, n);
      run_.util.uninstall_list->sync();
    } catch (const std::exception& e) {
      log_and_print(run_, "\nERROR Installing [%s], rolling back to previous state\n", name.c_str());
      reset_d_state(run_);
      clear_backup_directory(run_);
      stage.undo(run_);
      if (has_uninstall_list(run_, tp2.backup, n)) {
        uninstall_files(run_, game_, tp2, file, n, false);
      } else {
        journal_note(run_, JournalEvent::kRestored, file, n, tp2.backup);
      }
      dump_log(run_);
      run_.item_failed = true;
      throw;
    }
    installer_state(run_).forget_replaced_strings();
    log_and_print(run_, "\n\n");
    auto& messages = installer_state(run_).success_messages;
    messages.insert(messages.begin(), "\nSUCCESSFULLY INSTALLED [" + name + "]\n");
    installer_state(run_).log.push_back(
        LogEntry{upper(file), language_number, n, LogState::kInstalled});
  }

  // The entries STRING_SET replaced, as they were before the component's
  // first change of each, go beside its uninstall list; the tables holding
  // the changes are written only at the commit, after this file.
  void save_replaced_strings(const tp2::Tp2File& tp2, int n) {
    const auto& replaced = installer_state(run_).replaced_strings;
    if (replaced.empty()) return;
    const std::string path = saved_strings_path(tp2.backup, n);
    // Every file of the component is backed up by now: one of them saved
    // under this name would have been overwritten.
    auto same = run_.util.backup_names.find(upper(final_component(path)));
    if (same != run_.util.backup_names.end()) {
      throw Failure("[" + same->second + "] cannot be backed up: its copy would replace the "
                    "saved string-table entries [" + path + "]");
    }
    write_saved_strings(run_, tp2.backup, n, replaced);
  }

  // An uninstall list that no installed component owns was left by a run
  // that stopped, or by an installation that could not be removed: its
  // saved copies are the true originals, so it is rolled back before the
  // folder is used again, never overwritten.
  void clear_leftovers(const tp2::Tp2File& tp2, const std::string& file, int n) {
    if (!has_uninstall_list(run_, tp2.backup, n)) return;
    if (read_uninstall_list(run_, tp2.backup, n).empty()) return;
    log_and_print(run_, "Restoring what an earlier installation of [%s] component %d left\n",
                  file.c_str(), n);
    if (!uninstall_files(run_, game_, tp2, file, n, false)) {
      throw Failure("the files an earlier installation left could not be restored");
    }
  }

  // Step 12: re-install what was taken out, then commit.
  void finish() {
    if (!changed_) return;
    changed_ = false;
    reinstall();
    commit();
  }

  void reinstall() {
    auto& log = installer_state(run_).log;
    std::vector<LogEntry> kept, reinstalled;
    // While components are put back, the log holds the old entries and the
    // new ones after them; the new log is then the entries kept, followed by
    // the re-installed ones in the order they were re-installed.
    const std::vector<LogEntry> walk = log;
    const auto taken_out = std::count_if(walk.begin(), walk.end(), [](const LogEntry& e) {
      return e.state == LogState::kTemporarilyUninstalled;
    });
    Progress progress(run_, "Re-Installing", static_cast<size_t>(taken_out));
    // Most of what is put back comes from one TP2: it is parsed once, not
    // once per component (the later times log the same "parsed" line).
    std::map<std::string, tp2::Tp2File> parsed;
    auto parse = [&](const std::string& file) -> const tp2::Tp2File& {
      auto found = parsed.find(file);
      if (found != parsed.end()) {
        log_or_print(run_, "[%s] parsed\n", file.c_str());
        return found->second;
      }
      return parsed.emplace(file, host_.parse_tp2(file)).first->second;
    };
    for (const LogEntry& entry : walk) {
      if (entry.state == LogState::kInstalled) {
        kept.push_back(entry);
        continue;
      }
      if (entry.state == LogState::kPermanentlyUninstalled) continue;
      progress.step(entry.tp2 + " component " + std::to_string(entry.component));
      log_and_print(run_, "\nRe-Installing [%s] component %d\n", entry.tp2.c_str(), entry.component);
      push_empty_translations(run_);
      reset_d_state(run_);
      try {
        const std::string file = find_tp2_file(run_, {entry.tp2});
        const tp2::Tp2File& tp2 = parse(file);
        const tp2::Language* language = nullptr;
        int number = 0;
        if (entry.language >= 0 && static_cast<size_t>(entry.language) < tp2.languages.size()) {
          language = &tp2.languages[static_cast<size_t>(entry.language)];
          number = entry.language;
          log_and_print(run_, "Re-Installing Using Language [%s]\n", language->display_name.c_str());
          for (const std::string& tra : language->tra_files) host_.load_tra(tra);
        }
        if (entry.component < 0 || static_cast<size_t>(entry.component) >= tp2.components.size()) {
          throw Failure("the TP2 has no component " + std::to_string(entry.component));
        }
        const std::string name =
            text_to_display(run_, game_, tp2.components[static_cast<size_t>(entry.component)].name);
        install_one(tp2, entry.tp2, entry.component, name, language, number, false);
        reinstalled.push_back(log.back());
      } catch (const std::exception& e) {
        log_and_print(run_, "ERROR Re-Installing [%s] component %d\nTry to re-install it manually.\n%s\n",
                      entry.tp2.c_str(), entry.component, failure_text(e).c_str());
        LogEntry dropped = entry;
        dropped.state = LogState::kPermanentlyUninstalled;
        kept.push_back(dropped);
      }
      reset_d_state(run_);
      pop_translations(run_);
    }
    log = kept;
    log.insert(log.end(), reinstalled.begin(), reinstalled.end());
  }

  // The string tables first, then the log: a crash between the two leaves
  // strings nothing uses, never a component pointing at strings not saved.
  void commit() {
    clear_backup_directory(run_);
    const Settings& settings = run_.settings();
    if (settings.output_dialog_tlk || settings.output_dialogf_tlk) {
      if (!pending_strings(run_).empty()) append_pending_strings(run_, game_);
      auto write = [&](const std::optional<std::string>& path, const StringTable* table,
                       bool& modified) {
        if (!path || !table || !modified) return;
        // Recovery tells by these bytes whether the table on the disk is
        // the one this run wrote, so their tables line is durable before the
        // table is replaced. The table is written beside its target until
        // close(): hashed as it is written, its line goes in between. Only a
        // table written in place (its folder refuses new files) is hashed
        // first, on its own, as its bytes change as they are written.
        const bool female = table != &game_.male;
        auto out = open_for_writing(run_, *path, FileFormat::kBinary, Backup::kNo,
                                    FileRole::kGameFile);
        if (out->in_place() || !journal_open(run_)) {
          journal_tables(run_, female, *table);
          write_string_table(run_, *path, *table, *out);
        } else {
          BlockHash hash;
          write_string_table(
              run_, *path, *table, *out, [&](std::string_view block) { hash.add(block); },
              [&] { journal_tables(run_, female, hash.hex()); });
        }
        modified = false;
      };
      write(settings.output_dialog_tlk, &game_.male, game_.male_modified);
      write(settings.output_dialogf_tlk, game_.female_table(), game_.female_modified);
    }
    const std::string text = log_file_text(run_);
    journal_commit(run_, text);
    save_log(run_);
    journal_finish(run_);
  }

  Run& run_;
  LoadedGame& game_;
  const Host& host_;
  const std::string& file_;
  const tp2::Tp2File& tp2_;
  const tp2::Language* language_ = nullptr;
  int language_number_ = 0;
  std::vector<Decision> decisions_;
  bool done_ = false;
  bool changed_ = false;
};

}  // namespace

void install_tp2(Run& run, LoadedGame& game, const Host& host, const std::string& tp2_file,
                 const tp2::Tp2File& tp2) {
  Tp2Install(run, game, host, tp2_file, tp2).run();
}

}  // namespace orvex
