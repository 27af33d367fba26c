// ADD_KIT and ADD_MUSIC.
#include "installer/kit.h"

#include <string>
#include <vector>

#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "installer/copy.h"
#include "installer/game_files.h"
#include "installer/twoda.h"
#include "installer/var.h"
#include "resources/load_state.h"
#include "resources/resource_names.h"
#include "resources/xor.h"
#include "texts/translations.h"

namespace orvex {

namespace {

// While it lives, the given names read as empty when the game lacks them;
// the list is put back as it was however the scope is left.
class AllowedMissing {
 public:
  AllowedMissing(Run& run, std::vector<std::string> names)
      : list_(load_state(run).allowed_missing), saved_(list_) {
    list_.insert(list_.begin(), names.begin(), names.end());
  }
  ~AllowedMissing() { list_ = std::move(saved_); }
  AllowedMissing(const AllowedMissing&) = delete;
  AllowedMissing& operator=(const AllowedMissing&) = delete;

 private:
  std::vector<std::string>& list_;
  std::vector<std::string> saved_;
};

// Whether the override copy of the kit list has a row for the kit: the
// row's kit-name word (the word after its number) equals the name, in any
// case. A plain comparison, so that a kit BERSERK is not taken for an
// existing BERSERKER, nor a name with "." or "*" for a pattern.
bool kit_present(Run& run, const std::string& name) {
  const std::string path = "override/kitlist.2da";
  if (!file_exists(run, path)) return false;
  std::string contents = load_file(run, path);
  if (is_encoded(contents)) contents = decode_text(contents);
  const std::string wanted = upper(name);
  std::vector<std::string_view> lines = twoda_lines(contents);
  for (size_t i = 3; i < lines.size(); ++i) {
    std::vector<std::string_view> words = twoda_words(lines[i]);
    if (words.size() >= 2 && upper(words[1]) == wanted) return true;
  }
  return false;
}

int32_t kit_strref(Run& run, ActionContext& context, const TextRef& text, const char* which) {
  try {
    return resolve_text(run, context.game, text).strref;
  } catch (const Failure&) {
    log_and_print(run, "ERROR: cannot resolve KIT %s string\n", which);
    throw Failure("resolve");
  }
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view word : twoda_words(text)) words.emplace_back(word);
  return words;
}

tp2::action::Append append_of(std::string file, std::string text) {
  return tp2::action::Append{std::move(file), std::move(text), {}};
}

// COPY of a mod's file, with backup.
void copy_from_mod(Run& run, ActionContext& context, const std::string& source,
                   const std::string& destination) {
  tp2::CopySpec copy;
  copy.kind = tp2::CopyKind::kCopy;
  copy.file_pairs.push_back(tp2::FilePair{source, destination});
  copy.backup = Backup::kYes;
  copy_action(run, context, copy);
}

// The base name of a mod's file as a plain file name of the game, refused
// (before anything is written) when it is none.
std::string checked_base_name(Run& run, const std::string& file, const char* what) {
  std::string base = final_component(file);
  try {
    check_resource_file_name(base);
  } catch (const Failure& failure) {
    std::string message = format("ERROR: the %s [%s] cannot be a file of the game: %s", what,
                                 file.c_str(), failure.what());
    log_and_print(run, "%s\n", message.c_str());
    throw Failure(message);
  }
  return base;
}

}  // namespace

void add_kit(Run& run, ActionContext& context, const tp2::KitSpec& kit) {
  log_and_print(run, "Adding %s Kit ...\n", kit.name.c_str());
  if (kit_present(run, kit.name)) {
    log_and_print(run, "\n\nERROR: Kit [%s] already present! Skipping!\n\n", kit.name.c_str());
    return;
  }

  // Everything the actions write is computed before the first of them runs.
  const int32_t number = next_row_number(run, context, "KITLIST.2DA");
  const int32_t proficiencies = column_count(run, context, "WEAPPROF.2DA");
  const int32_t lower = kit_strref(run, context, kit.lower_name, "lower");
  const int32_t mixed = kit_strref(run, context, kit.mixed_name, "mixed");
  const int32_t help = kit_strref(run, context, kit.help_text, "help");
  const std::string abilities =
      upper(checked_base_name(run, kit.abilities_file, "abilities file"));
  const std::string abilities_table = split_extension(abilities).first;
  std::vector<std::pair<std::string, std::string>> kit_table_lines;
  for (const std::string& table : words_of(kit.kit_tables)) {
    std::string file = table + ".2DA";
    checked_table_name(run, file);
    kit_table_lines.emplace_back(
        file, format("%d  %d", next_row_number(run, context, file), number));
  }

  std::vector<std::string> weapprof_entries{"", ""};
  for (std::string& word : words_of(kit.weapprof)) weapprof_entries.push_back(std::move(word));
  std::vector<std::string> weapons_entries{"", "", kit.name};
  weapons_entries.insert(weapons_entries.end(), kit.weapons_column.begin(),
                         kit.weapons_column.end());

  {
    // Games without these two tables (the first games have no kit
    // abbreviations nor weapon styles of their own) read them as empty, and
    // the steps that would write them are skipped.
    AllowedMissing allowed(run, {"LUABBR.2DA", "25STWEAP.2DA"});
    append_action(run, context, append_of("CLASWEAP.2DA", kit.clasweap));
    append_col_action(run, context, tp2::action::AppendCol{"WEAPPROF.2DA", weapprof_entries, {}});
    append_action(run, context, append_of("ABCLASRQ.2DA", kit.abclasrq));
    append_action(run, context, append_of("ABDCDSRQ.2DA", kit.abdcdsrq));
    append_action(run, context, append_of("ABDCSCRQ.2DA", kit.abdcscrq));
    append_action(run, context, append_of("ALIGNMNT.2DA", kit.alignmnt));
    copy_from_mod(run, context, kit.abilities_file, "override/" + abilities);
    append_action(run, context,
                  append_of("KITLIST.2DA", format("%d  %s %d %d %d %s %d %s", number,
                                                  kit.name.c_str(), lower, mixed, help,
                                                  abilities_table.c_str(), proficiencies,
                                                  kit.kitlist_tail.c_str())));
    // APPEND has no empty-table check of its own: without it a game lacking
    // LUABBR.2DA would get a new one holding the kit's line and no header.
    if (read_game_resource(run, context.game, "LUABBR.2DA").contents.empty()) {
      log_and_print(run, "Appending game text ...\n");
      log_or_print(run, "[%s]: empty or does not exist\n", "LUABBR.2DA");
    } else {
      append_action(run, context,
                    append_of("LUABBR.2DA",
                              format("%s     %s", kit.name.c_str(), kit.abbreviation.c_str())));
    }
    set_column_action(run, context, "25STWEAP.2DA", proficiencies + 1, weapons_entries);
    append_action(run, context, append_of("ABCLSMOD.2DA", kit.abclsmod));
    append_action(run, context, append_of("DUALCLAS.2DA", kit.dualclas));
    for (const auto& [file, line] : kit_table_lines) {
      append_action(run, context, append_of(file, line));
    }
  }

  set_variable(run, kit.name, std::to_string(number));
  log_and_print(run, "Added %s Kit\n", kit.name.c_str());
}

void add_music(Run& run, ActionContext& context, const tp2::action::AddMusic& music) {
  log_and_print(run, "Adding %s Music ...\n", music.name.c_str());
  const int32_t number = next_row_number(run, context, "SONGLIST.2DA");
  const std::string base = checked_base_name(run, music.file, "music file");
  append_action(run, context,
                append_of("SONGLIST.2DA",
                          format("%d %s %s", number, music.name.c_str(), base.c_str())));
  copy_from_mod(run, context, music.file, "music/" + base);
  set_variable(run, music.name, std::to_string(number));
  log_and_print(run, "Added %s Music\n", music.name.c_str());
}

}  // namespace orvex
