// The steps of the run sequence that work on the game's index, archives and
// string tables.
#include <algorithm>
#include <exception>
#include <new>

#include "core/progress.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_regex.h"
#include "core/util_strings.h"
#include "driver/main_steps.h"
#include "resources/biff.h"
#include "resources/key.h"
#include "resources/load.h"
#include "resources/load_state.h"
#include "resources/resource_names.h"
#include "resources/tlk.h"
#include "texts/translations.h"

namespace orvex::steps {

namespace {

LoadedGame& game_of(Run& run) { return *load_state(run).current_game; }

void report_extract_failure(Run& run, const std::string& resource, const std::exception& failure) {
  run.console.out << format("[%s] --biff-get error: %s\n", resource.c_str(),
                            failure_text(failure).c_str());
  run.console.out.flush();
  run.item_failed = true;
}

void extract_resource(Run& run, LoadedGame& game, const std::string& resource) {
  try {
    check_resource_file_name(resource);
    std::pair<std::string, std::string> parts = split_extension(upper(resource));
    // A KEY entry stored in lower case, or of a type without an extension
    // (listed as 0x3FF), is not found upper-cased: it is looked up as listed.
    if (game.key.lookup.count(resource) != 0 && game.key.lookup.count(upper(resource)) == 0) {
      parts = split_extension(resource);
    }
    const auto& [name, extension] = parts;
    std::string target = run.settings().output_directory + "/" + resource;
    auto out = open_for_writing(run, target, FileFormat::kBinary);
    std::string source;
    if (extension == "IDS" || extension == "2DA") {
      // Without the search directories, so the game's own table is written.
      Resource found = load_resource(run, game, false, name, extension);
      write_exactly(found.contents.size(), out->stream(), found.contents.data(), target);
      source = found.source;
    } else {
      source = copy_resource_to(run, game, name, extension, out->stream());
    }
    out->close();
    log_and_print(run, "[%s] created from [%s]\n", target.c_str(), source.c_str());
  } catch (const Failure& failure) {
    report_extract_failure(run, resource, failure);
  } catch (const std::bad_alloc& failure) {
    // A resource too large for the memory left fails alone, as any other.
    report_extract_failure(run, resource, failure);
  }
}

void write_table(Run& run, const std::string& path, const StringTable& table) {
  auto out = open_for_writing(run, path, FileFormat::kBinary, Backup::kYes, FileRole::kGameFile);
  write_string_table(run, path, table, *out);
}

}  // namespace

void load_game(Run& run) {
  LoadedGame game = run.settings().no_game ? empty_game(run) : orvex::load_game(run);
  load_state(run).current_game = std::make_unique<LoadedGame>(std::move(game));
  // New strings are numbered on from the end of the male table.
  set_next_free_strref(run, static_cast<int32_t>(load_state(run).current_game->male.size()));
}

void display_strings(Run& run) {
  const Settings& s = run.settings();
  if (s.strrefs_to_display.empty()) return;
  LoadedGame& game = game_of(run);
  auto display = [&](int32_t strref) {
    std::string male = display_text(game.male, strref);
    std::string female = display_text_optional(game.female_table(), strref);
    // Texts may hold any byte, NUL included, so they are not passed through
    // a printf "%s".
    if (!female.empty() && female != male) {
      run.console.out << format("String #%d is ", strref) << male << " (MALE)\n"
                      << format("String #%d is ", strref) << female << " (FEMALE)\n";
    } else {
      run.console.out << format("String #%d is ", strref) << male << "\n";
    }
  };
  if (s.minimum_index || s.maximum_index) {
    int64_t last = s.maximum_index ? *s.maximum_index : static_cast<int64_t>(game.male.size()) - 1;
    for (int64_t i = s.minimum_index.value_or(0); i <= last; ++i) display(static_cast<int32_t>(i));
  } else {
    for (int strref : s.strrefs_to_display) display(strref);
  }
  run.console.out.flush();
}

void search_strings(Run& run) {
  const auto& patterns = run.settings().string_search_patterns;
  if (patterns.empty()) return;
  std::vector<Regex> expressions;
  for (const auto& pattern : patterns) expressions.emplace_back(pattern, Regex::kCaseInsensitive);
  LoadedGame& game = game_of(run);
  for (size_t i = 0; i < game.male.size(); ++i) {
    const std::string_view text = game.male[i].text;
    if (std::any_of(expressions.begin(), expressions.end(),
                    [&](const Regex& e) { return e.search(text); })) {
      run.console.out << format("String #%zu is ", i)
                      << display_text(game.male, static_cast<int32_t>(i)) << "\n";
    }
  }
  run.console.out.flush();
}

void list_key(Run& run) {
  const Settings& s = run.settings();
  const Key& key = game_of(run).key;
  std::ostream& out = run.text_output();
  if (s.list_biffs) list_biffs(key, out);
  if (s.list_files) list_files(key, out);
  if (!s.biffs_to_list.empty()) list_biff_contents(key, out, s.biffs_to_list);
  out.flush();
}

void biff_search(Run& run) {
  const Settings& s = run.settings();
  bool no_types = s.biff_search_extensions.empty();
  bool no_patterns = s.biff_search_patterns.empty();
  if (no_types && no_patterns) return;
  if (no_types != no_patterns) {
    log_and_print(run, "WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
    return;
  }
  orvex::biff_search(run, game_of(run), run.text_output(), s.biff_search_extensions,
                     s.biff_search_patterns);
}

void extract_resources(Run& run) {
  const auto& patterns = run.settings().resources_to_extract;
  if (patterns.empty()) return;
  LoadedGame& game = game_of(run);
  std::vector<std::string> names = all_resource_names(game.key);
  for (const auto& pattern : patterns) {
    try {
      Regex expression(pattern, Regex::kCaseInsensitive);
      std::vector<const std::string*> matched;
      for (const auto& name : names) {
        if (expression.match_prefix(name)) matched.push_back(&name);
      }
      Progress progress(run, "Extracting", matched.size());
      for (const std::string* name : matched) {
        progress.step(*name);
        extract_resource(run, game, *name);
      }
      if (matched.empty()) extract_resource(run, game, pattern);
    } catch (const Failure& failure) {
      log_and_print(run, "\nERROR: %s\n", failure.what());
      run.item_failed = true;
    } catch (const std::bad_alloc& failure) {
      log_and_print(run, "\nERROR: %s\n", failure_text(failure).c_str());
      run.item_failed = true;
    }
  }
}

void make_biff(Run& run) {
  const auto& folder = run.settings().make_biff_folder;
  if (!folder) return;
  // A folder that cannot be read is an error: an empty archive would
  // replace the one the KEY has, or be registered for nothing.
  std::vector<std::string> entries;
  try {
    entries = run.fs.list_directory(*folder);
  } catch (const Failure& failure) {
    throw Failure("the --make-biff folder [" + *folder + "] cannot be read: " + failure.what());
  }
  // In the reverse of the reading order, as list_directory gives them.
  std::vector<std::string> files;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    files.push_back(*folder + "/" + *entry);
  }
  // The archives this run has open are closed first: Windows replaces no
  // file that is open, and the archive built may be one of them. They are
  // opened again when next read.
  game_of(run).archive_cache.clear();
  // The archive first, then the KEY, each replacing its old file only when
  // it is whole on the disk (docs/architecture.md, "Loss-free game edits").
  Key key = orvex::make_biff(run, game_of(run).key, "data\\" + *folder + ".bif", files);
  auto out = open_for_writing(run, "CHITIN.KEY", FileFormat::kBinary, Backup::kYes, FileRole::kGameFile);
  write_key(run, key, *out);
  // In the game's own directory the edit changed the loaded game: the later
  // steps read through the new KEY (the archives were closed above; a
  // rebuilt one holds other files at the old indices).
  LoadedGame& game = game_of(run);
  if (run.fs.same_file(game.game_directory, ".")) game.key = std::move(key);
}

void merge_tlk(Run& run) {
  LoadedGame& game = game_of(run);
  for (const auto& file : run.settings().tlk_merge_files) {
    auto [name, extension] = split_extension(upper(file));
    Resource resource = load_resource(run, game, true, name, extension);
    StringTable merged = read_string_table(run, file, resource.contents);
    size_t count = std::min(merged.size(), game.male.size());
    for (size_t i = 0; i < count; ++i) game.male[i] = merged[i];
    game.male_modified = true;
  }
}

void save_new_strings(Run& run) {
  const Settings& settings = run.settings();
  if (!settings.output_dialog_tlk && !settings.output_dialogf_tlk) return;
  if (pending_strings(run).empty()) return;
  LoadedGame& game = game_of(run);
  append_pending_strings(run, game);
  // Written now, they are not written again at the end of the run unless a
  // later step changes them.
  write_male_tlk(run);
  game.male_modified = false;
  write_female_tlk(run);
  game.female_modified = false;
}

void write_male_tlk(Run& run) {
  const auto& output = run.settings().output_dialog_tlk;
  LoadedGame& game = game_of(run);
  if (output && game.male_modified) write_table(run, *output, game.male);
}

void write_female_tlk(Run& run) {
  const auto& output = run.settings().output_dialogf_tlk;
  LoadedGame& game = game_of(run);
  if (output && game.female && game.female_modified) write_table(run, *output, *game.female);
}

}  // namespace orvex::steps
