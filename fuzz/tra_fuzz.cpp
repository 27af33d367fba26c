// Fuzz target of the TRA parser with its lexer: any bytes must parse or fail
// with a reported failure, with the parsing contexts balanced afterwards.
// Each input is parsed twice: without a game, then with a small game as the
// resolution target (translations resolved at once, forced strings set,
// new strings queued). The entries of the first parse are then added to the
// table and every one resolved, which must end also when they refer to each
// other in circles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/run.h"

#include "core/util_failure.h"
#include "core/util_parsing.h"
#include "resources/load.h"
#include "texts/tra.h"
#include "texts/translations.h"

namespace {

orvex::LoadedGame small_game() {
  orvex::LoadedGame game;
  game.male = {orvex::TlkEntry{0, "", 0, 0, "<NO TEXT>"}, orvex::TlkEntry{1, "S", 0, 0, "One"},
               orvex::TlkEntry{1, "", 0, 0, "Two"}};
  game.female = game.male;
  game.text_index = orvex::build_text_index(game.male);
  return game;
}

void check_balanced(const orvex::Run& run) {
  if (!run.util.contexts.empty()) std::abort();
}

bool parse(orvex::Run& run, const std::string& text, std::vector<orvex::Translation>& entries) {
  try {
    entries = orvex::parse_text(run, "fuzz.tra", text, "parsing .tra files",
                                [&](orvex::LexBuffer& buffer) {
                                  return orvex::parse_tra_file(run, buffer);
                                });
  } catch (const orvex::Failure&) {
    check_balanced(run);
    return false;
  }
  check_balanced(run);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;

  orvex::Run run(in, out, err, {"orvex"});
  std::vector<orvex::Translation> entries;
  if (parse(run, text, entries)) {
    orvex::LoadedGame game = small_game();
    orvex::set_next_free_strref(run, static_cast<int32_t>(game.male.size()));
    orvex::add_translations(run, entries);
    for (const auto& entry : entries) {
      try {
        orvex::resolve_text(run, game, orvex::TextTranslation{entry.first});
      } catch (const orvex::Failure&) {
      }
    }
  }

  orvex::Run resolving(in, out, err, {"orvex"});
  orvex::LoadedGame game = small_game();
  orvex::set_next_free_strref(resolving, static_cast<int32_t>(game.male.size()));
  orvex::set_resolution_target(resolving, &game);
  if (parse(resolving, text, entries)) {
    for (const auto& entry : entries) {
      if (std::holds_alternative<orvex::TextTranslation>(entry.second)) std::abort();
    }
  }
  // Forced strings change entries, never the number of them.
  if (game.male.size() != 3 || game.female->size() != 3) std::abort();
  return 0;
}
