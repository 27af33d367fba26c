// Fuzzes the script compiler: the input is BAF source, compiled as a whole
// script, as a trigger list and as an action list against the IDS tables of
// the sample game (tests/fixtures), in a game without and one with
// SUBRACE.IDS, with texts resolved against a small string table and two
// translations. A compile may fail only with a reported failure; the parsing
// contexts are balanced afterwards. What compiles is written as BCS and
// printed, and the printed source must compile to the same script again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/run.h"

#include "core/util_failure.h"
#include "fixtures/sample_game.h"
#include "resources/key.h"
#include "resources/load.h"
#include "resources/load_state.h"
#include "scripts/bafparser.h"
#include "scripts/bcs.h"
#include "scripts/bcs_printer.h"
#include "scripts/ids_state.h"
#include "texts/translations.h"

namespace {

using Tables = std::vector<std::pair<std::string, std::shared_ptr<const orvex::IdsTable>>>;

// The sample game's tables, read once: the game is written to a temporary
// directory, loaded, and every table it holds parsed. SUBRACE and ALIGNMNT,
// which it lacks, are added for the game with SUBRACE.IDS.
const Tables& sample_tables() {
  static const Tables tables = [] {
    Tables result;
    char pattern[] = "/tmp/orvex-baf-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    const std::filesystem::path directory = pattern;
    orvex::testing::make_sample_game().write(directory);
    std::istringstream in;
    std::ostringstream out, err;
    orvex::Run run(in, out, err, {"orvex"});
    orvex::load_state(run).game_directory_candidates = {directory.string()};
    orvex::LoadedGame game = orvex::load_game(run);
    for (const char* name : {"ACTION", "TRIGGER", "OBJECT", "EA", "GENERAL", "RACE", "CLASS",
                             "SPECIFIC", "GENDER", "ALIGN", "SPELL"}) {
      std::string text = orvex::load_resource(run, game, true, name, "IDS").contents;
      result.emplace_back(name, std::make_shared<const orvex::IdsTable>(
                                    orvex::read_ids_table(run, name, text, true)));
    }
    result.emplace_back("SUBRACE", std::make_shared<const orvex::IdsTable>(orvex::read_ids_table(
                                       run, "SUBRACE", "IDS V1.0\n1 DROW\n2 DUERGAR\n", false)));
    result.emplace_back("ALIGNMNT", std::make_shared<const orvex::IdsTable>(orvex::read_ids_table(
                                        run, "ALIGNMNT", "IDS V1.0\n0x11 LAWFUL_GOOD\n", false)));
    std::filesystem::remove_all(directory);
    return result;
  }();
  return tables;
}

orvex::LoadedGame game(orvex::Run& run, bool has_subrace) {
  orvex::LoadedGame g;
  g.key = orvex::empty_key();
  g.game_directory = has_subrace ? "fuzz-subrace" : "fuzz";
  g.has_subrace = has_subrace;
  g.male.resize(3);
  g.male[1].text = "One";
  g.male[2].text = "Two";
  g.male[2].sound = "TWO";
  g.text_index = orvex::build_text_index(g.male);
  auto& cache = orvex::ids_state(run).tables[g.game_directory];
  for (const auto& [name, table] : sample_tables()) {
    // Argument tables are asked for as the prototypes spell them (Class,
    // Spell, Gender).
    cache[name] = table;
    std::string capitalised = name.substr(0, 1);
    for (size_t i = 1; i < name.size(); ++i) capitalised += static_cast<char>(name[i] | 0x20);
    cache[capitalised] = table;
  }
  return g;
}

void check_balanced(const orvex::Run& run) {
  if (!run.util.contexts.empty()) std::abort();
}

template <class Compile>
void attempt(orvex::Run& run, Compile&& compile) {
  try {
    compile();
  } catch (const orvex::Failure&) {
  }
  check_balanced(run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool has_subrace : {false, true}) {
    std::istringstream in;
    std::ostringstream out, err;
    orvex::Run run(in, out, err, {"orvex"});
    orvex::LoadedGame g = game(run, has_subrace);
    orvex::set_next_free_strref(run, static_cast<int32_t>(g.male.size()));
    orvex::set_resolution_target(run, &g);
    orvex::add_translations(run, {{1, orvex::LocalString{"One", "", "One", ""}},
                                  {2, orvex::TextStrref{2}}});
    orvex::set_traify_collection(run, has_subrace);

    attempt(run, [&] {
      orvex::Script script = orvex::compile_baf(run, g, text, "FUZZ.BAF");
      std::string bcs;
      orvex::write_bcs(g, bcs, script);
      std::string baf;
      orvex::print_script_text(run, g, baf, script, false);
      orvex::Script again = orvex::compile_baf(run, g, baf, "PRINTED.BAF");
      if (!(again == script)) std::abort();
    });
    attempt(run, [&] {
      std::vector<orvex::Trigger> triggers = orvex::compile_trigger_list(run, g, "TRIGGERS", text);
      std::string printed;
      orvex::print_script_text(run, g, printed, triggers, false);
    });
    attempt(run, [&] {
      std::vector<orvex::Action> actions = orvex::compile_action_list(run, g, "ACTIONS", text);
      std::string printed;
      orvex::print_script_text(run, g, printed, actions, false);
    });
  }
  return 0;
}
