// The steps of the run sequence that run the authoring tools.
#include <optional>
#include <string>
#include <vector>

#include "core/util_failure.h"
#include "core/util_log.h"
#include "driver/main_steps.h"
#include "resources/load.h"
#include "tools/automate.h"
#include "tools/compare.h"
#include "tools/eff_table.h"
#include "tools/kit.h"
#include "tools/traify.h"

namespace orvex::steps {

namespace {

// A comparison runs when both of its names are given; one alone is a
// request that cannot be carried out, and says so instead of passing
// silently.
bool both_names(Run& run, const std::optional<std::string>& from,
                const std::optional<std::string>& to, const char* from_option,
                const char* to_option) {
  if (from && to) return true;
  if (from || to) {
    log_and_print(run, "WARNING: %s given without %s: nothing compared\n",
                  from ? from_option : to_option, from ? to_option : from_option);
    run.item_failed = true;
  }
  return false;
}

// Traify and forceify write to the one --dout name; without exactly one
// they warn and do nothing.
bool one_output_name(Run& run, const char* option, const std::string& source) {
  const size_t names = run.settings().d_output_names.size();
  if (names == 1) return true;
  log_and_print(run, "WARNING: %s [%s] needs exactly one --dout name (%zu given): nothing done\n",
                option, source.c_str(), names);
  run.item_failed = true;
  return false;
}

// The --dout name a tool wrote is used up: a DLG converted later in the run
// takes the next one, never overwriting the tool's output.
void use_output_name(Run& run) {
  auto& names = run.settings().d_output_names;
  if (!names.empty()) names.erase(names.begin());
}

}  // namespace

void automate(Run& run) {
  const Settings& settings = run.settings();
  if (settings.automate_folders.empty()) return;
  orvex::automate(run, current_game(run), settings.automate_folders,
                  settings.automate_minimum_strref, run.text_output());
}

void forceify(Run& run) {
  Settings& settings = run.settings();
  if (!settings.forceify_source) return;
  const std::string& source = *settings.forceify_source;
  if (!one_output_name(run, "--forceify", source)) return;
  try {
    forceify_file(run, current_game(run), source, settings.d_output_names.front());
  } catch (const std::exception& failure) {
    log_and_print(run, "ERROR: problem force-ifying file [%s]: %s\n", source.c_str(),
                  failure_text(failure).c_str());
    throw;
  }
  use_output_name(run);
}

void make_tlk(Run& run) {
  const auto& sources = run.settings().make_tlk_sources;
  if (sources.empty()) return;
  // The list is newest first; the files are read in command-line order.
  make_tlk_file(run, current_game(run), std::vector<std::string>(sources.rbegin(), sources.rend()));
}

void traify_tlk(Run& run) {
  Settings& settings = run.settings();
  if (!settings.tra_for_tlk) return;
  // Its search patterns are its own: the string search of the run finds
  // none afterwards.
  const std::vector<std::string> patterns = std::move(settings.string_search_patterns);
  settings.string_search_patterns.clear();
  orvex::traify_tlk(run, current_game(run), settings.minimum_index, settings.maximum_index,
                    patterns, run.text_output());
}

void extract_kits(Run& run) {
  const Settings& settings = run.settings();
  if (settings.kit_start <= 0) return;
  orvex::extract_kits(run, current_game(run), run.text_output(), settings.output_directory,
                      settings.kit_start);
}

void traify(Run& run) {
  Settings& settings = run.settings();
  if (!settings.traify_source) return;
  const std::string& source = *settings.traify_source;
  if (!one_output_name(run, "--traify", source)) return;
  try {
    traify_file(run, current_game(run), source, settings.d_output_names.front(),
                settings.traify_first_number);
  } catch (const std::exception& failure) {
    log_and_print(run, "ERROR: problem tra-ifying file [%s]: %s\n", source.c_str(),
                  failure_text(failure).c_str());
    throw;
  }
  use_output_name(run);
}

void compare_bytes(Run& run) {
  const Settings& settings = run.settings();
  if (!both_names(run, settings.cmp_from, settings.cmp_to, "--cmp-from", "--cmp-to")) return;
  orvex::compare_bytes(run, *settings.cmp_from, *settings.cmp_to, run.text_output());
}

void compare_dlg(Run& run) {
  const Settings& settings = run.settings();
  if (!both_names(run, settings.dcmp_from, settings.dcmp_to, "--dcmp-from", "--dcmp-to")) return;
  compare_dialogues(run, current_game(run), *settings.dcmp_from, *settings.dcmp_to,
                    run.text_output());
}

void compare_tlk(Run& run) {
  const Settings& settings = run.settings();
  if (!both_names(run, settings.tlkcmp_from, settings.tlkcmp_to, "--tlkcmp-from", "--tlkcmp-to")) {
    return;
  }
  compare_string_tables(run, *settings.tlkcmp_from, *settings.tlkcmp_to, settings.minimum_index,
                        settings.maximum_index, run.text_output());
}

void compare_tra(Run& run) {
  const Settings& settings = run.settings();
  if (!both_names(run, settings.tcmp_from, settings.tcmp_to, "--tcmp-from", "--tcmp-to")) return;
  compare_translations(run, *settings.tcmp_from, *settings.tcmp_to, run.text_output());
}

void list_effects(Run& run) {
  for (const std::string& name : run.settings().effect_inputs) {
    orvex::list_effects(run, current_game(run), name, run.text_output());
  }
}

}  // namespace orvex::steps
