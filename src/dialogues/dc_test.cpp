/*
 * Feeds hand-built D actions to the compiler in a throwaway game that holds one dialogue, OLD, and
 * ten texts, then compares the resulting dialogues and the console output with literal
 * expectations. Small helpers build the records, and a Fixture owns the game folder, the run and
 * the loaded game. A test calls compile or failure_of, then reads a dialogue back as text through
 * shape and the printed lines through messages. The processed dialogues live in the run and
 * outlast a compilation, so a case that needs an untouched OLD builds its own Fixture. The label
 * lookup and the queue of pending actions are also tested directly, without compile_d.
 */
#include "dialogues/dc.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/util_failure.h"
#include "fixtures/dialogue_dump.h"
#include "fixtures/dlg_bytes.h"
#include "fixtures/test_run.h"
#include "texts/translations.h"

namespace orvex {
namespace {

using testing::dump;
using testing::RawDlg;
using testing::TempDir;
using testing::TestRun;

// Flag bits of a raw transition record; they must equal kHasReply, kHasTrigger and kEnds in
// dlg.cpp, which decode the bytes built here.
constexpr int32_t kReplyBit = 1, kTriggerBit = 2, kExitBit = 8;

// OLD.DLG in the override folder:
//   state 0 (say #1): exits under A(), B(), C()
//   state 1 (say #2): no transitions
//   state 2 (say #3, trigger See(Player1), so weight 0): reply #4 to OLD 0
std::string old_dlg() {
  // A state row is strref, first transition, transition count and state trigger index. {3, 3, 1,
  // 0} says #3, owns one transition starting at number 3, and uses state trigger 0; -1 means no
  // trigger. State 1 has count 0, so its first transition number is not used.
  RawDlg dlg;
  dlg.state_triggers = {"See(Player1)"};
  dlg.transition_triggers = {"A()", "B()", "C()"};
  dlg.states = {{1, 0, 3, -1}, {2, 3, 0, -1}, {3, 3, 1, 0}};
  // The fourth number is the index into the transition triggers. It counts only under kTriggerBit,
  // so the 0 in the last row does not give the reply the trigger A().
  dlg.transitions = {{kTriggerBit | kExitBit, 0, 0, 0, 0, "", 0},
                     {kTriggerBit | kExitBit, 0, 0, 1, 0, "", 0},
                     {kTriggerBit | kExitBit, 0, 0, 2, 0, "", 0},
                     {kReplyBit, 4, 0, 0, 0, "OLD", 0}};
  return testing::raw_dlg_bytes(dlg);
}

// --- Building records ---------------------------------------------------------

Transition to_exit(const char* trigger = nullptr) {
  // Without an argument the trigger stays absent, which is not the same as an empty text: a
  // present but empty trigger would still be counted and flagged when the dialogue is written.
  Transition t = make_transition(ExitTarget{});
  if (trigger) t.trigger = trigger;
  return t;
}
Transition to_label(const std::string& dialogue, const std::string& label,
                    const char* trigger = nullptr) {
  // The label is resolved to a state number at the end of the compilation, so it may name a state
  // that a later action adds.
  Transition t = make_transition(SymbolicTarget{dialogue, label});
  if (trigger) t.trigger = trigger;
  return t;
}
Transition copy_of(const std::string& dialogue, const std::string& label) {
  // A placeholder that the compiler replaces, in place, by the transitions of the named state.
  return make_transition(CopyTarget{dialogue, label});
}
// A text given by its words and not by strref. The compiler looks the words up in the game's
// table, so "text 3" becomes #3, while unknown words are queued under a new strref.
TextRef text(const std::string& s) { return LocalString{s, "", s, ""}; }

State state(const std::string& label, int32_t say, std::vector<Transition> transitions,
            std::string trigger = "") {
  // The say text is a ready strref here, so these states add nothing to the queue of new strings.
  State s = make_state(TextStrref{say}, label, std::move(transitions));
  s.trigger = std::move(trigger);
  return s;
}

// Stands for BEGIN. A dialogue that is spoken in but is absent from the game folder needs one of
// these, or the compiler tries to load it and fails.
DAction create(const std::string& name, std::vector<State> states) {
  DCreate c;
  c.dialogue.name = name;
  c.dialogue.states = std::move(states);
  return c;
}

// A line saying "text N", which the game's table holds as strref N.
DChainLine line(const std::string& speaker, int say,
                std::optional<std::string> trigger = std::nullopt,
                std::optional<std::string> action = std::nullopt) {
  // Keep the number within 0 to 9: those are the texts the fixture's table holds, and any other
  // would be queued as a new string with a different strref.
  return DChainLine{speaker, std::move(trigger), std::move(action),
                    text("text " + std::to_string(say))};
}

TlkEntry entry(const std::string& s) {
  TlkEntry e;
  e.text = s;
  return e;
}

// One isolated game and run. Compilations in the same Fixture build on each other, because the
// processed dialogues stay in the run until they are reset.
struct Fixture {
  Fixture() {
    dir.write("override/OLD.DLG", old_dlg());
    game.search_directories = {"override"};
    // The position in the vector is the strref, so entry N must read "text N". The index is built
    // from the finished list; texts pushed after it would not be found in it.
    for (int i = 0; i < 10; ++i) game.male.push_back(entry("text " + std::to_string(i)));
    game.text_index = build_text_index(game.male);
    // Ten entries take strrefs 0 to 9, so the first new string gets #10 and the next #11, the
    // numbers the string test expects.
    set_next_free_strref(*t, 10);
  }

  void compile(std::vector<DAction> actions) { compile_d(*t, game, std::move(actions)); }
  // The failure's text, or "" when the compilation succeeds.
  std::string failure_of(std::vector<DAction> actions) {
    // Catches every std::exception and not just Failure, so an unexpected error shows up as a
    // wrong text in the comparison. What the compilation did before it failed stays in the run,
    // and tests look at it afterwards.
    try {
      compile(std::move(actions));
    } catch (const std::exception& failure) {
      return failure.what();
    }
    return "";
  }
  // The key is the upper-case name. A dialogue missing from the table makes at() throw, which
  // fails the test instead of adding an empty dialogue.
  std::string shape(const std::string& name) { return dump(processed_dialogues(*t).at(name)); }
  // The console output so far without the "[X.DLG] loaded" lines.
  std::string messages() {
    // take_out hands over the output and clears it, so a second call returns only what was printed
    // since the first.
    std::istringstream all(t.take_out());
    std::string kept, one;
    while (std::getline(all, one)) {
      // "] loaded" has 8 characters. The length test comes first because size() - 8 would wrap
      // around for a shorter line.
      if (one.size() < 8 || one.compare(one.size() - 8, 8, "] loaded") != 0) kept += one + "\n";
    }
    return kept;
  }

  TempDir dir;
  TestRun t;
  LoadedGame game;
};

// --- Creation and loading ------------------------------------------------------

TEST(CompileD, CreationsEnterTheTableOnce) {
  Fixture f;
  f.compile({create("NEW", {state("a", 1, {to_exit()})})});
  EXPECT_EQ(f.messages(), "Adding NEW to internal list of available DLGs\n");
  EXPECT_EQ(f.shape("NEW"), "a #1\n  -> exit\n");

  // Again without a reset, then twice in one compilation.
  const std::string twice =
      "BEGIN NEW when NEW is already loaded/created\n"
      "(you should say BEGIN NEW exactly once and before APPEND NEW, etc.)\n";
  // NEW is still in the table from the first compilation, so one BEGIN is enough to fail here,
  // even with no states.
  EXPECT_EQ(f.failure_of({create("NEW", {})}), "invalid D file");
  EXPECT_EQ(f.messages(), twice);
  reset_processed_dialogues(*f.t);
  // After the reset the first BEGIN succeeds and prints its line; the second one in the same list
  // fails. Both outputs therefore appear, in that order.
  EXPECT_EQ(f.failure_of({create("NEW", {}), create("NEW", {})}), "invalid D file");
  EXPECT_EQ(f.messages(), "Adding NEW to internal list of available DLGs\n" + twice);
}

TEST(CompileD, BeginMayFollowAnAppendToTheSameDialogue) {
  Fixture f;
  // The append comes first in the list, yet "a" ends up as state 0 and "b" as state 1: creations
  // take effect before the other actions. Each state names the other, which works because labels
  // are resolved after both actions are done.
  f.compile({DAppend{"NEW", {state("b", 2, {to_label("NEW", "a")})}},
             create("NEW", {state("a", 1, {to_label("NEW", "b")})})});
  EXPECT_EQ(f.shape("NEW"), "a #1\n  -> NEW 1\nb #2\n  -> NEW 0\n");
}

TEST(CompileD, NamedDialoguesAreLoadedFromTheGame) {
  Fixture f;
  // Naming OLD in an action is enough to load it. The weight 4 replaces the 0 that state 2 got
  // from its position in the file's trigger table.
  f.compile({DSetWeight{"OLD", "2", 4}});
  EXPECT_EQ(f.shape("OLD"),
            "0 #1\n  if A() -> exit\n  if B() -> exit\n  if C() -> exit\n"
            "1 #2\n"
            "2 #3 if See(Player1) weight 4\n  reply #4 -> OLD 0\n");
  // MISSING has neither a BEGIN nor a file in the game, so even an append without states fails.
  EXPECT_EQ(f.failure_of({DAppend{"MISSING", {}}}), "resource [MISSING.DLG] not found");
}

// --- Extending -------------------------------------------------------------------

TEST(CompileD, ExtendPositions) {
  struct Case {
    const char* name;
    bool top;
    // Absent and 0 are separate inputs that must give the same result.
    std::optional<int32_t> position;
    const char* order;  // the triggers of OLD state 0 afterwards
    const char* message;
  };
  // OLD state 0 starts as A B C. EXTEND_TOP counts from the front, so #1 puts N after A.
  // EXTEND_BOTTOM counts from the end, so #1 puts N before C and #2 puts it before B. A position
  // of 3 or more is reduced to 2 with a warning: from the top that gives A B N C, from the bottom
  // A N B C.
  const std::vector<Case> cases = {
      {"top without position", true, std::nullopt, "N A B C", ""},
      {"top #0 is no position", true, 0, "N A B C", ""},
      {"top #1", true, 1, "A N B C", ""},
      {"top #2", true, 2, "A B N C", ""},
      {"top out of range", true, 3, "A B N C", "WARNING: EXTEND_TOP #position 3 out of range 0-3\n"},
      {"bottom without position", false, std::nullopt, "A B C N", ""},
      {"bottom #0 is no position", false, 0, "A B C N", ""},
      {"bottom #1 between second and third", false, 1, "A B N C", ""},
      {"bottom #2", false, 2, "A N B C", ""},
      {"bottom out of range", false, 7, "A N B C",
       "WARNING: EXTEND_BOTTOM #position 7 out of range 0-3\n"},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case, since every case changes OLD.
    Fixture f;
    std::vector<Transition> added = {to_exit("N")};
    if (c.top) {
      f.compile({DExtendTop{"OLD", {"0"}, c.position, added}});
    } else {
      f.compile({DExtendBottom{"OLD", {"0"}, c.position, added}});
    }
    std::string order;
    for (const Transition& t : processed_dialogues(*f.t).at("OLD").states[0].transitions) {
      // The first letter stands for the whole trigger, "A()" giving "A". This needs every
      // transition of state 0 to have a trigger, as those of OLD and the added one do.
      order += (order.empty() ? "" : " ") + t.trigger->substr(0, 1);
    }
    EXPECT_EQ(order, c.order) << c.name;
    EXPECT_EQ(f.messages(), c.message) << c.name;
  }
}

TEST(CompileD, ExtendEdgeCases) {
  struct Case {
    const char* name;
    DAction action;
    const char* failure;
    const char* message;
    const char* state1;  // OLD state 1 afterwards
  };
  std::vector<Transition> added = {to_exit("N()")};
  // A negative position fails the compilation, while a missing state is only skipped: label 9 is
  // not found, is read as the number 9, is found out of range, and the next label in the list is
  // still handled. A state without transitions has nothing to insert beside, so the position is
  // dropped with a warning and the new transitions are added all the same.
  const std::vector<Case> cases = {
      {"negative top", DExtendTop{"OLD", {"0"}, -1, added},
       "EXTEND_TOP #position must be non-negative", "", "1 #2\n"},
      {"negative bottom", DExtendBottom{"OLD", {"0"}, -2, added},
       "EXTEND_BOTTOM #position must be non-negative", "", "1 #2\n"},
      {"state out of range is skipped", DExtendBottom{"OLD", {"9", "1"}, std::nullopt, added}, "",
       "WARNING: internal label [9] not found in processed DLG [OLD]\n"
       "WARNING: EXTEND_BOTTOM state #9 out of range 0-3, SKIPPED\n",
       "1 #2\n  if N() -> exit\n"},
      {"top position on a state without transitions", DExtendTop{"OLD", {"1"}, 2, added}, "",
       "WARNING: EXTEND_TOP #position 2 on [OLD] state #1, which has no transitions: the new "
       "transitions are its only ones\n",
       "1 #2\n  if N() -> exit\n"},
      {"bottom position on a state without transitions", DExtendBottom{"OLD", {"1"}, 1, added},
       "",
       "WARNING: EXTEND_BOTTOM #position 1 on [OLD] state #1, which has no transitions: the new "
       "transitions are its only ones\n",
       "1 #2\n  if N() -> exit\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // OLD is in the table even after a failure, because it was loaded before the action ran; shape
    // below depends on that.
    EXPECT_EQ(f.failure_of({c.action}), c.failure) << c.name;
    EXPECT_EQ(f.messages(), c.message) << c.name;
    std::string shape = f.shape("OLD");
    // Cuts out state 1, from its own line up to the line of state 2. The + 1 steps over the line
    // break that anchors the search, so that "1 #2" matches only at the start of a line.
    size_t from = shape.find("\n1 #2\n") + 1;
    EXPECT_EQ(shape.substr(from, shape.find("2 #3") - from), c.state1) << c.name;
  }
}

// --- Replacing and patching --------------------------------------------------------

TEST(CompileD, ReplaceAndPatchActions) {
  struct Case {
    const char* name;
    std::vector<DAction> actions;
    const char* expected;  // OLD afterwards
    const char* message;
  };
  // Actions in one list run in order, each on the result of the last. In the third case R()
  // becomes state 0's trigger and S() is then put in front of it, giving "S()|R()", where the dump
  // shows a line break as "|". State 2's reply had no trigger, so T() stands there alone. "weight
  // 0" on state 2 is its trigger's index in the file, and it survives changes to the trigger text.
  const std::vector<Case> cases = {
      {"replace",
       {DReplace{"OLD", {state("1", 8, {to_label("OLD", "0")}, "X()")}}},
       "0 #1\n  if A() -> exit\n  if B() -> exit\n  if C() -> exit\n"
       "1 #8 if X()\n  -> OLD 0\n"
       "2 #3 if See(Player1) weight 0\n  reply #4 -> OLD 0\n",
       ""},
      {"replace out of range changes nothing",
       {DReplace{"OLD", {state("7", 8, {})}}},
       "0 #1\n  if A() -> exit\n  if B() -> exit\n  if C() -> exit\n1 #2\n"
       "2 #3 if See(Player1) weight 0\n  reply #4 -> OLD 0\n",
       "WARNING: internal label [7] not found in processed DLG [OLD]\n"
       "WARNING: REPLACE 7 out of range 0-3\n"},
      {"say, weight and triggers",
       {DReplaceSay{"OLD", "1", TextStrref{9}}, DSetWeight{"OLD", "0", 3},
        DAddTransTrigger{"OLD", {"0", "2"}, "T()"},
        DReplaceStateTrigger{"OLD", {"0"}, "R()"}, DAddStateTrigger{"OLD", {"0", "2"}, "S()"}},
       "0 #1 if S()|R() weight 3\n  if T()|A() -> exit\n  if T()|B() -> exit\n  if T()|C() -> exit\n"
       "1 #9\n"
       "2 #3 if S()|See(Player1) weight 0\n  if T() reply #4 -> OLD 0\n",
       ""},
      {"patches of states the dialogue lacks are skipped",
       {DReplaceSay{"OLD", "3", TextStrref{9}}, DSetWeight{"OLD", "-1", 3},
        DAddTransTrigger{"OLD", {"5"}, "T()"}, DReplaceStateTrigger{"OLD", {"6"}, "R()"},
        DAddStateTrigger{"OLD", {"7"}, "S()"}},
       "0 #1\n  if A() -> exit\n  if B() -> exit\n  if C() -> exit\n1 #2\n"
       "2 #3 if See(Player1) weight 0\n  reply #4 -> OLD 0\n",
       "WARNING: internal label [3] not found in processed DLG [OLD]\n"
       "WARNING: REPLACE_SAY [OLD] state #3 out of range 0-3, SKIPPED\n"
       "WARNING: internal label [-1] not found in processed DLG [OLD]\n"
       "WARNING: SET_WEIGHT [OLD] state #-1 out of range 0-3, SKIPPED\n"
       "WARNING: internal label [5] not found in processed DLG [OLD]\n"
       "WARNING: ADD_TRANS_TRIGGER [OLD] state #5 out of range 0-3, SKIPPED\n"
       "WARNING: internal label [6] not found in processed DLG [OLD]\n"
       "WARNING: REPLACE_STATE_TRIGGER [OLD] state #6 out of range 0-3, SKIPPED\n"
       "WARNING: internal label [7] not found in processed DLG [OLD]\n"
       "WARNING: ADD_STATE_TRIGGER [OLD] state #7 out of range 0-3, SKIPPED\n"},
      {"trigger and action texts by regular expression",
       {DAddTransTrigger{"OLD", {"2"}, "Foo(1)"}, DReplaceTriggerText{"OLD", "\\([AC]\\)()", "\\1x()"},
        DReplaceTriggerText{"OLD", "Player\\([0-9]\\)", "Player\\1\\1"},
        DExtendTop{"OLD", {"1"}, std::nullopt, {[] {
                     Transition t = to_exit();
                     // Two calls on two lines, to show that the replacement changes every match.
                     // The character class excludes ")", so each match ends at its own call.
                     t.action = "Kill(Foo)\nKill(Bar)";
                     return t;
                   }()}},
        DReplaceActionText{"OLD", "Kill(\\([a-zA-Z]*\\))", "Heal(\\1)"}},
       "0 #1\n  if Ax() -> exit\n  if B() -> exit\n  if Cx() -> exit\n"
       "1 #2\n  do Heal(Foo)|Heal(Bar) -> exit\n"
       "2 #3 if See(Player11) weight 0\n  if Foo(1) reply #4 -> OLD 0\n",
       ""},
  };
  for (const Case& c : cases) {
    // All actions of a case go into one compilation, so the expected messages also fix the order
    // in which the actions report.
    Fixture f;
    f.compile(c.actions);
    EXPECT_EQ(f.shape("OLD"), c.expected) << c.name;
    EXPECT_EQ(f.messages(), c.message) << c.name;
  }
}

TEST(CompileD, LabelsFollowTheActionsThatAppendAndReplaceStates) {
  Fixture f;
  // A new state's label names the state it replaces: "x" names none.
  EXPECT_EQ(f.failure_of({DReplace{"OLD", {state("x", 8, {})}}}), "cannot resolve label");
  // The list of known labels shows that loaded states are labelled by their numbers.
  EXPECT_NE(f.messages().find("Known labels: 0 1 2\n"), std::string::npos);

  Fixture g;
  // "n" becomes state 3, and both it and the replaced state 1 get the exit E(). No state is
  // labelled "3", so the next REPLACE falls back to the number 3 and overwrites "n" together with
  // its E() exit. Only F() is left there.
  g.compile({DAppend{"OLD", {state("n", 5, {})}},
             DReplace{"OLD", {state("1", 8, {})}},
             DExtendBottom{"OLD", {"n", "1"}, std::nullopt, {to_exit("E()")}},
             DReplace{"OLD", {state("3", 9, {}, "R()")}},
             DExtendTop{"OLD", {"3"}, std::nullopt, {to_exit("F()")}}});
  std::string shape = g.shape("OLD");
  EXPECT_EQ(shape.substr(shape.find("\n1 ") + 1),
            "1 #8\n  if E() -> exit\n"
            "2 #3 if See(Player1) weight 0\n  reply #4 -> OLD 0\n"
            "3 #9 if R()\n  if F() -> exit\n");
  // The appended state "n" was replaced by one labelled "3": "n" is gone.
  Fixture h;
  EXPECT_EQ(h.failure_of({DAppend{"OLD", {state("n", 5, {})}},
                          DReplace{"OLD", {state("3", 9, {})}},
                          DSetWeight{"OLD", "n", 1}}),
            "cannot resolve label");
  // A second state labelled 0: the label is no longer unique.
  Fixture i;
  EXPECT_EQ(i.failure_of({DAppend{"OLD", {state("0", 5, {})}}, DSetWeight{"OLD", "0", 1}}),
            "cannot resolve label");
  EXPECT_NE(i.messages().find("ERROR: internal label [0] appears 2 times in processed DLG [OLD]\n"),
            std::string::npos);
}

// --- Labels ------------------------------------------------------------------------

TEST(StateOfLabel, Messages) {
  struct Case {
    const char* name;
    const char* label;
    const char* dialogue;
    int32_t state;  // -1: fails with "cannot resolve label"
    const char* message;
  };
  // Within the table a unique label wins, whatever its text. A decimal label that is not found
  // falls back to its own number, with a warning; a symbolic one fails. For a dialogue outside the
  // table there are no labels to search, so a number is taken without a warning.
  const std::vector<Case> cases = {
      {"unique label", "b", "NEW", 1, ""},
      {"dialogue name in another case", "b", "new", 1, ""},
      {"twice", "a", "NEW", -1, "ERROR: internal label [a] appears 2 times in processed DLG [NEW]\n"},
      {"decimal label not found", "12", "NEW", 12,
       "WARNING: internal label [12] not found in processed DLG [NEW]\n"},
      {"symbolic label not found", "zz", "NEW", -1,
       "ERROR: Cannot resolve internal symbolic label [zz] for DLG [NEW]\nKnown labels: a b a\n"},
      {"decimal label outside the table", "4", "ELSEWHERE", 4, ""},
      {"symbolic label outside the table", "x", "ELSEWHERE", -1,
       "ERROR: Cannot resolve external symbolic label [x] for DLG [ELSEWHERE]\n"},
  };
  for (const Case& c : cases) {
    TestRun t;
    Dialogue d;
    d.name = "NEW";
    d.states = {state("a", 0, {}), state("b", 0, {}), state("a", 0, {})};
    // Put straight into the table, without compile_d, so that the output holds nothing but the
    // lookup's own messages.
    processed_dialogues(*t)["NEW"] = d;
    if (c.state >= 0) {
      EXPECT_EQ(state_of_label(*t, c.label, c.dialogue), c.state) << c.name;
    } else {
      try {
        state_of_label(*t, c.label, c.dialogue);
        // A lookup that returns instead of throwing would otherwise pass unnoticed. The failure is
        // not fatal, so the remaining cases still run.
        ADD_FAILURE() << c.name;
      } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "cannot resolve label") << c.name;
      }
    }
    // Compared without filtering: the cases for ELSEWHERE thus also show that the lookup does not
    // load a dialogue.
    EXPECT_EQ(t.take_out(), c.message) << c.name;
  }
}

TEST(CompileD, GotoANumberInADialogueOfSymbolicLabels) {
  Fixture f;
  // The number is kept as written although NEW has one state: the range is not checked for a plain
  // goto, only the warning is printed.
  f.compile({create("NEW", {state("a", 1, {to_label("NEW", "12")})})});
  EXPECT_EQ(f.shape("NEW"), "a #1\n  -> NEW 12\n");
  EXPECT_EQ(f.messages(),
            "Adding NEW to internal list of available DLGs\n"
            "WARNING: internal label [12] not found in processed DLG [NEW]\n");
}

TEST(CompileD, UnresolvedLabelFailsThePostprocess) {
  Fixture f;
  // Each level adds its line before passing the failure on, so the cause is printed first and the
  // dialogue being processed last.
  EXPECT_EQ(f.failure_of({create("NEW", {state("a", 1, {to_label("NEW", "b")})})}),
            "cannot resolve label");
  EXPECT_EQ(f.messages(),
            "Adding NEW to internal list of available DLGs\n"
            "ERROR: Cannot resolve internal symbolic label [b] for DLG [NEW]\nKnown labels: a\n"
            "ERROR: Cannot postprocess NEW\n");
}

// --- Strings -------------------------------------------------------------------------

TEST(CompileD, StringsAreResolvedAfterTheActions) {
  Fixture f;
  // "text 3" is found in the game's table and becomes #3. "New reply" is not, so it is queued once
  // as #10 and shared by the reply and the journal; "Other" then becomes #11.
  State s = make_state(text("text 3"), "a", {});
  Transition t = to_exit();
  t.reply = text("New reply");
  t.journal = Journal{JournalKind::kSolved, text("New reply")};
  s.transitions.push_back(t);
  f.compile({create("NEW", {s}), DReplaceSay{"OLD", "1", text("Other")}});
  // Dialogues in name order: NEW's texts are queued before OLD's.
  EXPECT_EQ(f.shape("NEW"), "a #3\n  reply #10 solved #10 -> exit\n");
  const Journal& journal = *processed_dialogues(*f.t).at("NEW").states[0].transitions[0].journal;
  // The journal text in the model itself has turned into a strref, so writing the dialogue needs
  // no further lookup.
  EXPECT_EQ(std::get<TextStrref>(journal.text).strref, 10);
  EXPECT_NE(f.shape("OLD").find("\n1 #11\n"), std::string::npos);
  // Three uses of new texts, but two different texts.
  EXPECT_EQ(pending_strings(*f.t).size(), 2u);
}

TEST(CompileD, MissingTranslationFailsWithItsMessages) {
  Fixture f;
  // No translation is loaded for @5, and the failure appears while strings are resolved, after NEW
  // was already added.
  EXPECT_EQ(f.failure_of({create("NEW", {make_state(TextTranslation{5}, "a", {})})}),
            "no translation provided for @5");
  EXPECT_EQ(f.messages(),
            "Adding NEW to internal list of available DLGs\n"
            "ERROR: No translation provided for @5\n"
            "ERROR: cannot resolve strings in NEW\n"
            "ERROR: Cannot postprocess NEW\n");
}

// --- COPY_TRANS -------------------------------------------------------------------------

TEST(CompileD, CopyTransTakesTheTransitionsBeforeTheActions) {
  Fixture f;
  // State 2 is extended before the copy is asked for, yet "Late()" must not appear in x: copies
  // are taken from OLD as it was before these actions. The copied transitions take the place of
  // their placeholder, after First(), and "old" finds OLD.
  f.compile({DExtendBottom{"OLD", {"2"}, std::nullopt, {to_exit("Late()")}},
             DAppend{"OLD", {state("x", 5, {to_exit("First()"), copy_of("OLD", "2"), copy_of("old", "0")})}}});
  EXPECT_EQ(f.shape("OLD").substr(f.shape("OLD").find("x #5")),
            "x #5\n  if First() -> exit\n  reply #4 -> OLD 0\n"
            "  if A() -> exit\n  if B() -> exit\n  if C() -> exit\n");
}

TEST(CompileD, CopyTransFromADialogueNotInTheTable) {
  Fixture f;
  // OLD is read just to copy from it. It must stay out of the table, because the table is what the
  // caller writes, and OLD was not changed.
  f.compile({create("NEW", {state("a", 1, {copy_of("OLD", "2")})})});
  EXPECT_EQ(f.shape("NEW"), "a #1\n  reply #4 -> OLD 0\n");
  EXPECT_EQ(processed_dialogues(*f.t).count("OLD"), 0u);
}

TEST(CompileD, CopyTransThroughCopiesAndItsFailures) {
  Fixture f;
  // c copies b, b copies a: both get a's transitions whatever the order.
  f.compile({create("NEW", {state("c", 1, {copy_of("NEW", "b")}),
                            state("b", 2, {to_exit("B()"), copy_of("NEW", "a")}),
                            state("a", 3, {to_exit("A()")})})});
  EXPECT_EQ(f.shape("NEW"),
            "c #1\n  if B() -> exit\n  if A() -> exit\n"
            "b #2\n  if B() -> exit\n  if A() -> exit\n"
            "a #3\n  if A() -> exit\n");
  struct Case {
    const char* name;
    std::vector<DAction> actions;
    const char* failure;
    const char* message;
  };
  // In the first case x itself becomes state 3, but copies see OLD without it, with states 0 to 2,
  // so 3 is out of range. In the second, each state needs the other's transitions first, which can
  // have no end.
  const std::vector<Case> cases = {
      {"out of range", {DAppend{"OLD", {state("x", 1, {copy_of("OLD", "3")})}}},
       "COPY_TRANS out of range",
       "WARNING: internal label [3] not found in processed DLG [OLD]\n"
       "ERROR: COPY_TRANS OLD state #3 out of range 0-3, SKIPPED\n"
       "ERROR: Cannot process COPY_TRANS\n"},
      {"loop", {create("LOOP", {state("a", 1, {copy_of("LOOP", "b")}), state("b", 1, {copy_of("LOOP", "a")})})},
       "COPY_TRANS loop",
       "Adding LOOP to internal list of available DLGs\n"
       "ERROR: COPY_TRANS LOOP state #1 copies itself through COPY_TRANS\n"
       "ERROR: Cannot process COPY_TRANS\n"},
      {"missing dialogue", {create("X", {state("a", 1, {copy_of("NOWHERE", "0")})})},
       "resource [NOWHERE.DLG] not found", ""},
  };
  for (const Case& c : cases) {
    Fixture g;
    EXPECT_EQ(g.failure_of(c.actions), c.failure) << c.name;
    // An empty message means that the output is not compared, not that there is none.
    if (*c.message) {
      EXPECT_EQ(g.messages(), c.message) << c.name;
    }
  }
}

TEST(CompileD, DeepCopyChainsAndHugeCopiesAreBounded) {
  Fixture f;
  // 20,000 states, each copying the next: deep, but linear.
  std::vector<State> states;
  // State 0 reaches the one real transition through 19,999 copies. It must end with exactly that
  // exit, without the depth exhausting the stack.
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    states.push_back(state("s" + std::to_string(i), 1,
                           {i + 1 < n ? copy_of("DEEP", "s" + std::to_string(i + 1)) : to_exit()}));
  }
  f.compile({create("DEEP", std::move(states))});
  EXPECT_EQ(processed_dialogues(*f.t).at("DEEP").states[0].transitions.size(), 1u);

  // Each state copies the next one twice: 2^40 transitions are refused.
  Fixture g;
  // The count doubles with each state going back from d40: d39 has 2, d20 already 1,048,576. The
  // limit of 1,000,000 must stop the work there, long before d0.
  std::vector<State> doubling;
  for (int i = 0; i < 40; ++i) {
    std::string next = "d" + std::to_string(i + 1);
    doubling.push_back(state("d" + std::to_string(i), 1,
                             {copy_of("TWO", next), copy_of("TWO", next)}));
  }
  doubling.push_back(state("d40", 1, {to_exit()}));
  EXPECT_EQ(g.failure_of({create("TWO", std::move(doubling))}), "too many transitions");
  EXPECT_NE(g.messages().find("ERROR: COPY_TRANS would build more than 1000000 transitions\n"),
            std::string::npos);
}

TEST(CompileD, CopiesOfLongTextsAreBoundedByTheirBytes) {
  // Each state copies the next twice, 14 deep, and the last one holds a
  // 9 KB trigger: 2^14 transitions are few, but 2^14 copies of the trigger
  // from a D source of a few kilobytes are not.
  Fixture f;
  std::vector<State> doubling;
  for (int i = 0; i < 14; ++i) {
    std::string next = "d" + std::to_string(i + 1);
    doubling.push_back(state("d" + std::to_string(i), 1,
                             {copy_of("TWO", next), copy_of("TWO", next)}));
  }
  // d0 alone would hold 16,384 copies of 9,000 bytes, about 147 MB, although its transition count
  // is far below the limit of 1,000,000.
  const std::string trigger(9000, 'x');
  doubling.push_back(state("d14", 1, {to_exit(trigger.c_str())}));
  EXPECT_EQ(f.failure_of({create("TWO", std::move(doubling))}), "too many bytes of texts");
  const std::string messages = f.messages();
  // Only the words around the numbers are compared, so the test does not depend on the size of the
  // budget.
  EXPECT_NE(messages.find("ERROR: COPY_TRANS would build more than "), std::string::npos);
  EXPECT_NE(messages.find(" bytes of texts from "), std::string::npos) << messages;

  // The same copies of a short trigger stay well inside the budget.
  Fixture g;
  // Ten doublings give d0 2^10 = 1,024 transitions with a trigger of six bytes, so the doubling
  // itself is not what gets refused.
  std::vector<State> small;
  for (int i = 0; i < 10; ++i) {
    std::string next = "d" + std::to_string(i + 1);
    small.push_back(state("d" + std::to_string(i), 1, {copy_of("TWO", next), copy_of("TWO", next)}));
  }
  small.push_back(state("d10", 1, {to_exit("True()")}));
  g.compile({create("TWO", std::move(small))});
  EXPECT_EQ(processed_dialogues(*g.t).at("TWO").states[0].transitions.size(), 1024u);
}

// --- Chains ----------------------------------------------------------------------------------

DChain chain_of(std::vector<DChainLine> lines, std::vector<Transition> ending) {
  // A chain that begins in OLD with a state labelled "start". OLD has three states, so that first
  // state becomes number 3.
  DChain c;
  c.dialogue = "OLD";
  c.label = "start";
  c.lines = std::move(lines);
  c.ending = std::move(ending);
  return c;
}

TEST(CompileD, ChainWithAConditionalMiddleLine) {
  Fixture f;
  DChain c = chain_of({line("OLD", 5, std::nullopt, "A1()"), line("NEW", 6, "T2()"),
                       line("OLD", 7)},
                      {to_exit()});
  // The entry trigger and weight go to the chain's first state itself, not to a transition.
  c.entry_trigger = "Entry()";
  c.entry_weight = 3;
  // NEW has to be created here: it is not in the game folder, so the chain's second line would
  // otherwise have no dialogue to go into.
  f.compile({create("NEW", {}), c});
  // OLD 3 is line 1, OLD 4 line 3, NEW 0 line 2. Line 1 goes to line 3
  // first, then to line 2 under line 2's trigger.
  std::string shape = f.shape("OLD");
  EXPECT_EQ(shape.substr(shape.find("start")),
            "start #5 if Entry() weight 3\n"
            "  do A1() -> OLD 4\n"
            "  if T2() do A1() -> NEW 0\n"
            "!chain_2 #7\n  -> exit\n");
  EXPECT_EQ(f.shape("NEW"), "!chain_1 #6\n  -> OLD 4\n");
}

TEST(CompileD, ChainEndingsTakeTheLastActionAndConditionalLastLines) {
  Fixture f;
  // The ending has an action of its own, which must be kept and placed before the action of the
  // line it follows: "Own()" and "A2()" become "Own()|A2()".
  Transition reply = to_exit("R()");
  reply.action = "Own()";
  reply.reply = TextStrref{4};
  DChain c = chain_of({line("OLD", 5), line("OLD", 6, std::nullopt, "A2()"),
                       line("OLD", 7, "T3()", "A3()")},
                      {reply, to_label("OLD", "0")});
  f.compile({c});
  std::string shape = f.shape("OLD");
  // OLD 3, 4, 5 are lines 1, 2, 3. Line 2 is followed by a conditional last
  // line: the endings come first (with line 2's action), the conditional
  // line last. The last line gets the endings in their written order.
  EXPECT_EQ(shape.substr(shape.find("start")),
            "start #5\n  -> OLD 4\n"
            "!chain_1 #6\n"
            "  if R() do Own()|A2() reply #4 -> exit\n"
            "  do A2() -> OLD 0\n"
            "  if T3() do A2() -> OLD 5\n"
            "!chain_2 #7\n"
            "  if R() do Own()|A3() reply #4 -> exit\n"
            "  do A3() -> OLD 0\n");
}

TEST(CompileD, InterjectionsAndDistinctGeneratedLabels) {
  Fixture f;
  // For an interjection the label names the existing OLD state to add to, so the first line gets a
  // generated label as well. Going to ELSE 4 needs no such dialogue, because a number is taken as
  // it is.
  DChain interject = chain_of({line("NEW", 5, "Here()"), line("NEW", 6)}, {to_label("ELSE", "4")});
  interject.label = "2";
  interject.interjection_variable = "V1";
  // INTERJECT_COPY_TRANS: the ending is a copy of the interjected state,
  // taken before the first interjection extends it.
  DChain copy_trans = chain_of({line("NEW", 7)}, {copy_of("OLD", "2")});
  copy_trans.label = "2";
  copy_trans.interjection_variable = "V2";
  f.compile({create("NEW", {}), interject, copy_trans});
  // The first chain fills NEW 0 and 1, the second NEW 2. The copied ending of the second is just
  // the original reply: V1's transition is not in it.
  EXPECT_EQ(f.shape("NEW"),
            "!chain_1 #5\n  -> NEW 1\n"
            "!chain_2 #6\n  -> ELSE 4\n"
            "!chain_3 #7\n  reply #4 -> OLD 0\n");
  std::string shape = f.shape("OLD");
  // The new transition tests that the variable is 0 and sets it to 1, so each interjection is
  // taken once. The first line's trigger Here() is joined after the variable test.
  EXPECT_EQ(shape.substr(shape.find("2 #3")),
            "2 #3 if See(Player1) weight 0\n  reply #4 -> OLD 0\n"
            "  if Global(\"V1\",\"GLOBAL\",0) Here() do SetGlobal(\"V1\",\"GLOBAL\",1) -> NEW 0\n"
            "  if Global(\"V2\",\"GLOBAL\",0) do SetGlobal(\"V2\",\"GLOBAL\",1) -> NEW 2\n");
  // The labels go on in the next compilation.
  reset_d_state(*f.t);
  EXPECT_EQ(generated_label(*f.t), "!chain_4");
}

TEST(CompileD, Chain2AlternatesSpeakers) {
  // The end label is the chain's own start, so the last line leads back: OLD 3 goes to OLD 4, that
  // to NEW 0, and NEW 0 to OLD 3 again. Two lines in a row by one speaker stay two states.
  Fixture f;
  DChain2 c;
  c.dialogue = "OLD";
  c.other = "NEW";
  c.label = "c2";
  c.lines = {{"OLD", text("text 5")}, {"OLD", text("text 6")}, {"NEW", text("text 7")}};
  c.end_dialogue = "OLD";
  c.end_label = "c2";
  f.compile({create("NEW", {}), c});
  std::string shape = f.shape("OLD");
  EXPECT_EQ(shape.substr(shape.find("c2")), "c2 #5\n  -> OLD 4\n!chain_1 #6\n  -> NEW 0\n");
  EXPECT_EQ(f.shape("NEW"), "!chain_2 #7\n  -> OLD 3\n");
}

TEST(CompileD, ConditionalChainsAreBounded) {
  Fixture f;
  // 2,000 lines all under the block's first trigger: every line's state
  // would lead to all later lines, about two million transitions.
  std::vector<DChainLine> lines;
  for (int i = 0; i < 2000; ++i) lines.push_back(line("OLD", 1, "T()"));
  // Exactly 2,000 * 1,999 / 2 = 1,999,000 links, nearly twice the limit.
  EXPECT_EQ(f.failure_of({chain_of(std::move(lines), {to_exit()})}), "too many transitions");
  EXPECT_NE(f.messages().find("ERROR: CHAIN OLD start would build more than 1000000 transitions\n"),
            std::string::npos);

  // 300 lines under triggers of 20 KB: 45,000 transitions, each with a copy
  // of a trigger, gigabytes from a file of 6 MB.
  Fixture g;
  std::vector<DChainLine> long_lines;
  // The number of transitions stays well under the limit of 1,000,000, so it takes the separate
  // budget for bytes of texts to refuse this chain.
  for (int i = 0; i < 300; ++i) long_lines.push_back(line("OLD", 1, std::string(20000, 'T')));
  EXPECT_EQ(g.failure_of({chain_of(std::move(long_lines), {to_exit()})}),
            "too many bytes of texts");
  EXPECT_NE(g.messages().find("ERROR: CHAIN OLD start would build more than "), std::string::npos);
}

// --- The pending list and the hook ---------------------------------------------------------

TEST(QueueDActions, FilesParsedNewestFirstEndUpInCommandLineOrder) {
  TestRun t;
  // Each call puts its group in front of what is waiting and keeps the order inside the group. B
  // is queued first and A second, yet A1 comes out before B1 and B2.
  queue_d_actions(*t, {DSetWeight{"B", "1", 1}, DSetWeight{"B", "2", 2}});
  queue_d_actions(*t, {DSetWeight{"A", "1", 1}});
  ASSERT_TRUE(has_pending_d_actions(*t));
  std::string order;
  for (const DAction& a : take_pending_d_actions(*t)) {
    order += std::get<DSetWeight>(a).dialogue + std::get<DSetWeight>(a).label + " ";
  }
  EXPECT_EQ(order, "A1 B1 B2 ");
  // Taking the actions empties the queue, so they are not compiled twice.
  EXPECT_FALSE(has_pending_d_actions(*t));
}

TEST(CompileD, SubstitutionAppliesToTheTextsOfActions) {
  Fixture f;
  set_script_text_substitution(*f.t, [](orvex::Run&, const std::string& s) { return "<" + s + ">"; });
  f.compile({DAddStateTrigger{"OLD", {"1"}, "T()"}});
  // The brackets enclose only the text the action brought in. The "|" is the line break put
  // between the added trigger and the old one, which is empty for state 1.
  EXPECT_NE(f.shape("OLD").find("1 #2 if <T()>|\n"), std::string::npos);
  EXPECT_EQ(substitute_script_text(*f.t, "x"), "<x>");
}

}  // namespace
}  // namespace orvex
