// Round trips DLG -> D -> DLG through the emitter, the D parser and the D
// compiler on the sample game: the sample dialogues and one of every feature
// the format has.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/util_parsing.h"
#include "dialogues/d_parser.h"
#include "dialogues/dc.h"
#include "dialogues/dc_emit.h"
#include "dialogues/dlg.h"
#include "fixtures/dlg_bytes.h"
#include "fixtures/sample_game.h"
#include "fixtures/test_run.h"
#include "resources/load.h"
#include "resources/load_state.h"
#include "scripts/bafparser.h"
#include "texts/tra.h"
#include "texts/translations.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

constexpr int32_t kReply = 1, kTrigger = 2, kAction = 4, kExit = 8, kJournal = 16,
                  kUnsolved = 64, kSolved = 256;

// Every feature of the format: dialogue flags, non-trivial weights, a state
// without trigger, one without transitions, a strref outside the table, a
// duplicated text (strrefs 1 and 12), all journal kinds, extra flag bits
// (512; 256 kept beside an unsolved entry; 64 without a journal, which the
// writer drops), transitions shared by two states, EXTERN targets (one in
// lower case), multi-line actions with strrefs and texts to normalise.
std::string features_dlg() {
  testing::RawDlg dlg;
  dlg.flags = 7;
  dlg.state_triggers = {"See(Player1)  \r\n", "Global(\"Met\",\"GLOBAL\",0)",
                        "OR(2)\nTrue()\nGender(Player1,FEMALE)", "NumTimesTalkedTo(2)"};
  dlg.transition_triggers = {"Class(Player1,MAGE)", "GlobalGT(\"Met\",\"GLOBAL\",2)\r\n"};
  dlg.actions = {"SetGlobal(\"Met\",\"GLOBAL\",1)  \nDisplayStringHead(Myself,1)", "Enemy()",
                 "GiveItem(\"SW1H01\",Player1)\nTakePartyGold(5)"};
  dlg.states = {
      {2, 0, 3, 2},      // weight 2
      {3, 3, 2, 0},      // weight 0
      {4, 3, 2, -1},     // the transitions of state 1 again, no trigger
      {12, 5, 1, 1},     // weight 1
      {99999, 6, 0, 3},  // weight 3, no transitions
  };
  dlg.transitions = {
      {kReply | kJournal | 512, 1, 11, 0, 0, "FEATURES", 1},
      {kReply | kTrigger | kAction | kJournal | kSolved, 6, 10, 0, 0, "guard", 2},
      {kTrigger | kAction | kExit | kJournal | kUnsolved | kSolved, 0, 7, 1, 1, "", 0},
      {kAction | kExit, 0, 0, 0, 2, "", 0},
      {kReply | kExit, 13, 0, 0, 0, "", 0},
      {kReply | kUnsolved, 5, 0, 0, 0, "INNKEEP", 1},
  };
  return testing::raw_dlg_bytes(dlg);
}

enum class Mode { kPlain, kText, kTrans };

struct Round {
  std::string d;
  std::string tra;
  std::string dlg;  // the compiled dialogue's bytes
};

class RoundTrips : public ::testing::Test {
 protected:
  RoundTrips() {
    auto sample = testing::make_sample_game();
    sample.add_file("override/FEATURES.DLG", features_dlg());
    sample.write(dir.path());
  }

  // A run on the sample game, as the driver loads it.
  static std::unique_ptr<TestRun> game_run() {
    auto t = std::make_unique<TestRun>();
    load_state(**t).game_directory_candidates = {"."};
    load_state(**t).current_game = std::make_unique<LoadedGame>(load_game(**t));
    set_next_free_strref(**t, static_cast<int32_t>(current_game(**t).male.size()));
    set_resolution_target(**t, &current_game(**t));
    return t;
  }

  static Dialogue read(orvex::Run& run, const std::string& name) {
    Resource resource = load_resource(run, current_game(run), true, name, "DLG");
    return read_dlg(run, name, resource.contents);
  }

  // The DLG as the writer normalises it.
  std::string normalized(const std::string& name) {
    auto t = game_run();
    Dialogue d = read(**t, name);
    return dlg_bytes(**t, d);
  }

  // The DLG named `name` (`bytes` put in the override folder first, when
  // given) converted to D in a run of its own, then compiled back.
  Round round(const std::string& name, Mode mode, const std::string& bytes = "") {
    if (!bytes.empty()) dir.write("override/" + name + ".DLG", bytes);
    auto t = game_run();
    orvex::Run& run = **t;
    run.settings().text_with_refs = mode == Mode::kText;
    LoadedGame& game = current_game(run);
    Round result;
    std::ostringstream d, tra;
    emit_d(run, read(run, name), name + ".D", game.male, game.female_table(), d,
           mode == Mode::kTrans ? &tra : nullptr, std::nullopt, reprint_actions);
    result.d = d.str();
    result.tra = tra.str();
    if (mode == Mode::kTrans) {
      add_translations(run, parse_text(run, name + ".TRA", result.tra, "parsing .tra files",
                                       [&](LexBuffer& b) { return parse_tra_file(run, b); }));
    }
    compile_d(run, game, parse_text(run, name + ".D", result.d, "parsing .d files", [&](LexBuffer& b) {
                return parse_d_file(run, game, b);
              }));
    result.dlg = dlg_bytes(run, processed_dialogues(run).at(name));
    return result;
  }

  // What the D and TRA files of text mode and --trans compile to: each text
  // the entry that resolution finds for it (the last of equal entries), and
  // with --trans every action as the script printer prints it back, its
  // strrefs resolved the same way.
  std::string expected_through_texts(const std::string& name, bool reprinted) {
    auto t = game_run();
    orvex::Run& run = **t;
    LoadedGame& game = current_game(run);
    auto found = [&](int32_t s) {
      if (s < 0 || static_cast<size_t>(s) >= game.male.size()) return s;
      const TlkEntry& m = game.male[static_cast<size_t>(s)];
      const TlkEntry& f = game.female ? (*game.female)[static_cast<size_t>(s)] : m;
      return find_text(LocalString{m.text.str(), m.sound, f.text.str(), f.sound}, game.male,
                       game.female_table(), game.text_index);
    };
    auto map = [&](TextRef& text) { text = TextStrref{found(text_strref(text))}; };
    Dialogue d = read(run, name);
    for (State& state : d.states) {
      map(state.say);
      for (Transition& tr : state.transitions) {
        if (tr.reply) map(*tr.reply);
        if (tr.journal) map(tr.journal->text);
        if (tr.action && reprinted) {
          tr.action = reprint_action_text(run, game, "action", *tr.action, false,
                                          [&](int32_t s) { return std::to_string(found(s)); });
        }
      }
    }
    return dlg_bytes(run, d);
  }

  TempDir dir;
};

const char* const kDialogues[] = {"GUARD", "INNKEEP", "FEATURES"};

TEST_F(RoundTrips, PlainDGivesTheDialogueBackAndIsAFixedPoint) {
  for (const char* name : kDialogues) {
    Round first = round(name, Mode::kPlain);
    EXPECT_EQ(first.dlg, normalized(name)) << name;
    Round second = round(name, Mode::kPlain, first.dlg);
    EXPECT_EQ(second.dlg, first.dlg) << name;
    EXPECT_EQ(second.d, first.d) << name;
  }
}

TEST_F(RoundTrips, TextsAndTranslationsResolveToTheEntriesTheIndexFinds) {
  for (Mode mode : {Mode::kText, Mode::kTrans}) {
    for (const char* name : kDialogues) {
      const char* what = mode == Mode::kText ? "text mode" : "--trans";
      std::string expected = expected_through_texts(name, mode == Mode::kTrans);
      Round first = round(name, mode);
      EXPECT_EQ(first.dlg, expected) << name << " " << what;
      Round second = round(name, mode, first.dlg);
      EXPECT_EQ(second.dlg, first.dlg) << name << " " << what;
      Round third = round(name, mode, second.dlg);
      EXPECT_EQ(third.dlg, first.dlg) << name << " " << what;
      EXPECT_EQ(third.d, second.d) << name << " " << what;
      EXPECT_EQ(third.tra, second.tra) << name << " " << what;
    }
  }
}

// The features dialogue differs where it should: a duplicated text comes
// back as the other entry, and --trans re-prints the actions.
TEST_F(RoundTrips, TheExceptionsAreReal) {
  EXPECT_NE(expected_through_texts("FEATURES", false), normalized("FEATURES"));
  EXPECT_NE(expected_through_texts("FEATURES", true), expected_through_texts("FEATURES", false));
}

// A dialogue name, an EXTERN target, triggers and actions holding a tilde
// go between double quotes and come back as they were, in every mode. (A
// tilde in a trigger or action the game reads can stand only in a comment
// or in a string, and a string brings its double quotes: see
// dc_emit_test.cpp for what no D string can hold.)
TEST_F(RoundTrips, TildesInNamesTriggersAndActions) {
  testing::RawDlg dlg;
  dlg.state_triggers = {"True() /* ~ */"};
  dlg.transition_triggers = {"See(Player1) // ~\n"};
  dlg.actions = {"Enemy() /* ~ */"};
  dlg.states = {{0, 0, 2, 0}};
  dlg.transitions = {{kTrigger | kAction, 0, 0, 0, 0, "X~Y", 0},
                     {kAction | kExit, 0, 0, 0, 0, "", 0}};
  dir.write("override/T~1.DLG", testing::raw_dlg_bytes(dlg));
  for (Mode mode : {Mode::kPlain, Mode::kText, Mode::kTrans}) {
    std::string expected = mode == Mode::kPlain ? normalized("T~1")
                                                : expected_through_texts("T~1", mode == Mode::kTrans);
    try {
      Round first = round("T~1", mode);
      EXPECT_EQ(first.dlg, expected) << first.d;
      EXPECT_NE(first.d.find("BEGIN \"T~1\""), std::string::npos) << first.d;
      EXPECT_NE(first.d.find("EXTERN \"X~Y\" 0"), std::string::npos) << first.d;
    } catch (const std::exception& failure) {
      ADD_FAILURE() << static_cast<int>(mode) << ": " << failure.what();
    }
  }
}

}  // namespace
}  // namespace orvex
