/*
 * Each test builds a small dialogue by hand, prints it and compares the D text, the TRA text or
 * the console, in whole or by fragments. A strref is a position in the shared string tables, so
 * the expected strings depend on the order of the table entries. The run object carries what
 * outlives a single print: settings, recorded origins and translation numbers. A test that prints
 * twice on one run therefore sees the effects of the first print, while a fresh run starts
 * numbering at 1 again. Failing prints are checked through the thrown failure and through the
 * reports left on the run's console.
 */
#include "dialogues/dc_emit.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/util_failure.h"
#include "dialogues/dlg_state.h"
#include "fixtures/script_game.h"
#include "fixtures/test_run.h"
#include "resources/load.h"
#include "resources/load_state.h"

namespace orvex {
namespace {

using testing::TestRun;

// The sound defaults to empty, and such an entry is expected to print with no square brackets
// after its text.
TlkEntry entry(std::string text, std::string sound = "") {
  TlkEntry e;
  e.text = std::move(text);
  e.sound = std::move(sound);
  return e;
}

// 0 and 4 have the same text; 1 has a sound; 2 has another female text; 6
// holds tildes; 7 comment marks; 8 both string delimiters; 9 a "]" in its
// sound; 10 a female text with both delimiters.
StringTable male_table() {
  // The position in this list is the strref, so new entries belong at the end: one inserted before
  // "New" would turn #5 into #6 and break the expected strings below.
  return {entry("Hello"), entry("Bye", "SND1"), entry("Sir"), entry("Same"), entry("Hello"),
          entry("New"), entry("Say ~hi~", "S2"), entry("Ends */ here, /*opens*//*"),
          entry("Both ~ and \""), entry("Odd", "A]B"), entry("Plain")};
}
// Only entries 2 and 10 may differ from the male table. The others must match in both text and
// sound, because tests rely on an equal female text being left out of the output.
StringTable female_table() {
  return {entry("Hello"), entry("Bye", "SND1"), entry("Madam"), entry("Same"), entry("Hello"),
          entry("New"), entry("Say ~hi~", "S2"), entry("Ends */ here, /*opens*//*"),
          entry("Both ~ and \""), entry("Odd", "A]B"), entry("Her ~ \"")};
}

Transition to(TransitionTarget next) { return make_transition(std::move(next)); }

// Two states with two transitions each, arranged so that one print meets GOTO, EXTERN and EXIT,
// the three journal kinds, a reply with a sound, and a trigger. Several tests spell out the full
// output for it, so a change here must be carried into WholeDialogue, TranslationsAcrossDialogues
// and ChangedStatesOnly.
Dialogue sample() {
  Dialogue d;
  d.name = "TEST";
  Transition a = to(StateTarget{"test", 1});  // the same dialogue in another spelling
  a.reply = TextStrref{1};
  // The two trailing spaces are expected to vanish while the line feed stays, so the action prints
  // as A() and a line feed before the closing tilde.
  a.action = "A()  \n";
  a.journal = Journal{JournalKind::kSolved, TextStrref{2}};
  // Expected as FLAGS 512 between the journal and the target; the other three transitions leave
  // the field alone and are expected without a FLAGS part.
  a.flags = 512;
  Transition b = to(StateTarget{"OTHER", 3});
  // The carriage return is dropped in the output, which leaves a plain line feed inside the
  // tildes.
  b.trigger = "T()\r\n";
  Transition c = to(ExitTarget{});
  c.journal = Journal{JournalKind::kUnsolved, TextStrref{3}};
  Transition e = to(ExitTarget{});
  e.reply = TextStrref{2};
  e.journal = Journal{JournalKind::kPlain, TextStrref{3}};
  // Strrefs 0 and 4 carry the same text, so with a TRA stream both SAY lines must come out as @1,
  // though their comments still show #0 and #4.
  d.states = {make_state(TextStrref{0}, "0", {a, b}), make_state(TextStrref{4}, "1", {c, e})};
  return d;
}

// What one successful print produced; tra stays empty when the print ran without a TRA stream.
struct Output {
  std::string d;
  std::string tra;
  std::string console;
};

// Gives an action text back normalised, without compiling it: these tests
// look at the emitter, not at the actions (see ReprintsActionsThroughTheCompiler).
std::string normalised_action(Run& run, const std::string& action, const TextPrinter&) {
  // The text printer is left unused, so with this re-printer an action cannot add a line to the
  // TRA output.
  return display_script_text(run, action);
}

// Prints the whole dialogue on the given run against the male table. Settings and origins must be
// set on the run before the call. If the emitter throws, no Output is returned and the console
// text stays on the run, where the test can still read it.
Output emit(TestRun& t, const Dialogue& d, bool with_tra, const StringTable* female = nullptr,
            const ScriptReprinter& reprinter = normalised_action) {
  // Built on the first call and shared by the later ones, which works because the emitter takes
  // the table by const reference.
  static const StringTable male = male_table();
  std::ostringstream d_stream, tra_stream;
  emit_d(*t, d, "out.d", male, female, d_stream, with_tra ? &tra_stream : nullptr, std::nullopt,
         reprinter);
  return {d_stream.str(), tra_stream.str(), t.take_out()};
}

TEST(EmitD, WholeDialogue) {
  TestRun t;
  // Two origins for state 1 of TEST. They are expected in reverse order of recording, and the one
  // from the dialogue itself loses its name: TEST 0 0 and then OTHER 2 1 print as "OTHER:2.1 0.0".
  // State 0 has no origins and keeps a bare "// from:".
  dlg_state(*t).origins["TEST"][1] = {{"TEST", 0, 0}, {"OTHER", 2, 1}};
  StringTable female = female_table();
  Output out = emit(t, sample(), false, &female);
  EXPECT_EQ(out.d,
            "BEGIN ~TEST~\n"
            "\nIF ~~ THEN BEGIN 0 // from:\n"
            "  SAY #0 /* ~Hello~ */\n"
            "  IF ~~ THEN REPLY #1 /* ~Bye~ [SND1] */ DO ~A()\n~ SOLVED_JOURNAL #2 /* ~Sir~ ~Madam~ */"
            " FLAGS 512 GOTO 1\n"
            "  IF ~T()\n~ THEN EXTERN ~OTHER~ 3\n"
            "END\n"
            "\nIF ~~ THEN BEGIN 1 // from: OTHER:2.1 0.0\n"
            "  SAY #4 /* ~Hello~ */\n"
            "  IF ~~ THEN UNSOLVED_JOURNAL #3 /* ~Same~ */ EXIT\n"
            "  IF ~~ THEN REPLY #2 /* ~Sir~ ~Madam~ */ JOURNAL #3 /* ~Same~ */ EXIT\n"
            "END\n");
  EXPECT_EQ(out.console, "[out.d] created from [TEST.DLG]\n");
  EXPECT_EQ(out.tra, "");
  // This has to be an ASSERT, since the next line calls back() on the list, which is undefined
  // when the list is empty.
  ASSERT_FALSE(t->stats.root.children.empty());
  EXPECT_EQ(t->stats.root.children.back()->name, "emit D");
}

TEST(EmitD, TextForms) {
  struct Case {
    bool comments, text_mode;
    const char* say;  // for strref 2, male "Sir", female "Madam"
  };
  // The four combinations of comments and text mode. Text mode swaps which of strref and text is
  // the source and which goes into the comment; turning comments off then drops the comment part
  // alone.
  const Case cases[] = {
      {true, false, "#2 /* ~Sir~ ~Madam~ */"},
      {true, true, "~Sir~ ~Madam~ /* #2 */"},
      {false, false, "#2"},
      {false, true, "~Sir~ ~Madam~"},
  };
  StringTable female = female_table();
  for (const Case& c : cases) {
    TestRun t;
    t->settings().comments = c.comments;
    t->settings().text_with_refs = c.text_mode;
    Dialogue d;
    d.name = "F";
    // Strref 2 has differing male and female texts and so shows both; strref 1 is equal in both
    // tables, sound included, and must show once.
    d.states = {make_state(TextStrref{2}, "0", {}), make_state(TextStrref{1}, "1", {})};
    std::string text = emit(t, d, false, &female).d;
    EXPECT_NE(text.find(std::string("  SAY ") + c.say + "\n"), std::string::npos) << text;
    // An equal female text (with its sound) is not repeated.
    EXPECT_EQ(text.find("~Bye~ [SND1] ~Bye~"), std::string::npos) << text;
    // Without origin comments when comments are off.
    EXPECT_EQ(text.find("// from:") != std::string::npos, c.comments) << text;
  }
  // Without a female table, and for a strref outside the table.
  TestRun t;
  Dialogue d;
  d.name = "F";
  // Strref -1 lies outside the table: the source keeps the number and the comment says it is
  // invalid, so printing goes on instead of failing.
  d.states = {make_state(TextStrref{2}, "0", {}), make_state(TextStrref{-1}, "1", {})};
  std::string text = emit(t, d, false).d;
  EXPECT_NE(text.find("  SAY #2 /* ~Sir~ */\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  SAY #-1 /* <Invalid Strref -1> */\n"), std::string::npos) << text;
}

TEST(EmitD, TextsThatCannotBeSource) {
  // As source, a strref outside the table stays a strref and a text with
  // tildes goes between double quotes; comments keep the display form.
  Dialogue d;
  d.name = "Q";
  // The male table holds strrefs 0 to 10, so 99 is outside it, while 6 is a valid text that
  // contains tildes.
  d.states = {make_state(TextStrref{6}, "0", {}), make_state(TextStrref{99}, "1", {})};
  const std::pair<bool, const char*> text_mode[] = {
      {true, "  SAY \"Say ~hi~\" [S2] /* #6 */\n"},
      {true, "  SAY #99 /* <Invalid Strref 99> */\n"},
      {false, "  SAY \"Say ~hi~\" [S2]\n"},
      {false, "  SAY #99\n"},
  };
  for (const auto& [comments, expected] : text_mode) {
    TestRun t;
    t->settings().comments = comments;
    t->settings().text_with_refs = true;
    std::string text = emit(t, d, false).d;
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
  TestRun t;
  Output out = emit(t, d, true);
  // The TRA line is source, so its text is put between double quotes. The D line checked next
  // shows the same text inside a comment, where it keeps its tildes as delimiters.
  EXPECT_EQ(out.tra,
            "// Q translation file\n"
            "@1   = \"Say ~hi~\" [S2]\n"
            "@2   = #99 /* <Invalid Strref 99> */\n");
  EXPECT_NE(out.d.find("  SAY @1 /* ~Say ~hi~~ [S2] #6 */\n"), std::string::npos) << out.d;
}

TEST(EmitD, CommentsCloseWhereTheyShouldAndTextsWithoutSourceStayStrrefs) {
  // Comment marks in a text are split so that the comment around it ends
  // where it should; a text or sound no string form can hold stays a
  // strref, also in the TRA file.
  Dialogue d;
  d.name = "C";
  d.states = {make_state(TextStrref{7}, "0", {}), make_state(TextStrref{8}, "1", {}),
              make_state(TextStrref{9}, "2", {}), make_state(TextStrref{10}, "3", {})};
  const char* const split = "~Ends * / here, / *opens* // *~";
  struct Case {
    bool comments, text_mode;
    std::vector<std::string> says;
  };
  // Strref 7 is split only inside a comment; as a string it keeps its marks. Strref 8 holds both
  // delimiters, and the "]" in the sound of 9 would close the bracket early. For 10 the male text
  // alone could be printed, but the female one cannot, so the pair stays a strref.
  const Case cases[] = {
      {true, false,
       {std::string("#7 /* ") + split + " */", "#8 /* ~Both ~ and \"~ */", "#9 /* ~Odd~ [A]B] */",
        "#10 /* ~Plain~ ~Her ~ \"~ */"}},
      {true, true,
       {"~Ends */ here, /*opens*//*~ /* #7 */", "#8 /* ~Both ~ and \"~ */",
        "#9 /* ~Odd~ [A]B] */", "#10 /* ~Plain~ ~Her ~ \"~ */"}},
      {false, true, {"~Ends */ here, /*opens*//*~", "#8", "#9", "#10"}},
  };
  const StringTable female = female_table();
  for (const Case& c : cases) {
    TestRun t;
    t->settings().comments = c.comments;
    t->settings().text_with_refs = c.text_mode;
    std::string text = emit(t, d, false, &female).d;
    for (const std::string& say : c.says) {
      EXPECT_NE(text.find("  SAY " + say + "\n"), std::string::npos) << say << "\n" << text;
    }
  }
  TestRun t;
  Output out = emit(t, d, true, &female);
  EXPECT_EQ(out.tra,
            "// C translation file\n"
            "@1   = ~Ends */ here, /*opens*//*~\n"
            "@2   = #8 /* ~Both ~ and \"~ */\n"
            "@3   = #9 /* ~Odd~ [A]B] */\n"
            "@4   = #10 /* ~Plain~ ~Her ~ \"~ */\n");
  EXPECT_NE(out.d.find(std::string("  SAY @1 /* ") + split + " #7 */\n"), std::string::npos)
      << out.d;
}

TEST(EmitD, OriginCommentsHoldNoLineBreak) {
  TestRun t;
  // The line feed is removed without a replacement, giving "FROMSAY #1:1.2". Were it kept, the
  // rest of the name would start a new line and stand there as D source.
  dlg_state(*t).origins["L"][0].push_back(DlgOrigin{"FROM\nSAY #1", 1, 2});
  Dialogue d;
  d.name = "L";
  d.states = {make_state(TextStrref{0}, "0", {})};
  EXPECT_NE(emit(t, d, false).d.find("THEN BEGIN 0 // from: FROMSAY #1:1.2\n  SAY #0"),
            std::string::npos);
}

TEST(EmitD, StrrefOutsideAShorterFemaleTable) {
  // dialog.tlk grew but dialogf.tlk did not: strref 5 has no female entry.
  // Comments show the display forms; source gets the male text alone.
  const StringTable female = {entry("Hello"), entry("Bye", "SND1"), entry("Madam")};
  Dialogue d;
  d.name = "S";
  // The female table here ends at strref 2, so 5 is beyond it and 2 is its last entry; the second
  // state shows that texts with a female entry still print both forms.
  d.states = {make_state(TextStrref{5}, "0", {}), make_state(TextStrref{2}, "1", {})};
  const std::pair<bool, const char*> text_mode[] = {
      {false, "  SAY #5 /* ~New~ <Invalid Strref 5> */\n"},
      {true, "  SAY ~New~ /* #5 */\n"},
  };
  for (const auto& [text, expected] : text_mode) {
    TestRun t;
    t->settings().text_with_refs = text;
    std::string out = emit(t, d, false, &female).d;
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_NE(out.find("~Sir~ ~Madam~"), std::string::npos) << out;
  }
  TestRun t;
  // TRA lines follow the source rule: strref 5 gets its male text alone, with no mark for the
  // absent female entry.
  EXPECT_EQ(emit(t, d, true, &female).tra, "// S translation file\n@1   = ~New~\n@2   = ~Sir~ ~Madam~\n");
}

TEST(EmitD, BeginLineAndNofrom) {
  struct Case {
    int32_t flags;
    bool comments;
    const char* begin;
  };
  const Case cases[] = {
      {0, true, "BEGIN ~B~\n"},
      {0, false, "BEGIN ~B~\n"},
      {1, true, "BEGIN ~B~ 1 // non-zero flags may indicate non-pausing dialogue\n"},
      {-3, false, "BEGIN ~B~ -3\n"},
  };
  // The dialogues have no states, so the BEGIN line is the whole output. A flags value of 0 is
  // left out, other values are printed signed, and the explanatory comment depends on the comments
  // setting.
  for (const Case& c : cases) {
    TestRun t;
    t->settings().comments = c.comments;
    Dialogue d;
    d.name = "B";
    d.flags = c.flags;
    EXPECT_EQ(emit(t, d, false).d, c.begin);
  }
  TestRun t;
  t->settings().from_comments = false;
  // An origin is recorded on purpose, so the exact comparison below would catch a "from:" comment
  // that ignored the setting. The text comment after the strref remains, as only origin comments
  // are off.
  dlg_state(*t).origins["B"][0] = {{"B", 0, 0}};
  Dialogue d;
  d.name = "B";
  d.states = {make_state(TextStrref{0}, "0", {})};
  EXPECT_EQ(emit(t, d, false).d, "BEGIN ~B~\n\nIF ~~ THEN BEGIN 0\n  SAY #0 /* ~Hello~ */\nEND\n");
}

// Makes one state per order, in file order, each with its own trigger T0(), T1() and so on. The
// triggers matter twice: a state without one gets no weight, and the distinct names let a test
// tell which state a fragment belongs to.
Dialogue weighted(std::vector<std::optional<int32_t>> orders) {
  Dialogue d;
  d.name = "W";
  for (size_t i = 0; i < orders.size(); ++i) {
    State s = make_state(TextStrref{0}, std::to_string(i), {});
    s.trigger = "T" + std::to_string(i) + "()";
    s.trigger_order = orders[i];
    d.states.push_back(s);
  }
  return d;
}

TEST(EmitD, Weights) {
  const std::string banner =
      "//////////////////////////////////////////////////\n"
      "// WARNING: this file contains non-trivial WEIGHTs\n"
      "//////////////////////////////////////////////////\n";
  {
    TestRun t;
    // Each order equals the position of its state, so file order already gives the right
    // evaluation order and neither weights nor the banner are needed.
    std::string text = emit(t, weighted({0, 1, 2}), false).d;
    EXPECT_EQ(text.find("WEIGHT"), std::string::npos) << text;
  }
  {
    TestRun t;
    // State 0 has order 1 and state 1 has order 0, so state 0 is evaluated after a state that
    // follows it and its note names state 1. State 1 has no later state and gets a weight without
    // a note.
    std::string text = emit(t, weighted({1, 0}), false).d;
    EXPECT_EQ(text,
              "BEGIN ~W~\n" + banner +
                  "\nIF WEIGHT #1 /* Triggers after states #: 1 even though they appear after this "
                  "state */\n~T0()~ THEN BEGIN 0 // from:\n  SAY #0 /* ~Hello~ */\nEND\n"
                  "\nIF WEIGHT #0 ~T1()~ THEN BEGIN 1 // from:\n  SAY #0 /* ~Hello~ */\nEND\n");
  }
  {
    // Later states with a lower order are all named; a state without trigger
    // gets no weight; without comments only the weights remain.
    TestRun t;
    // State 0 has order 5, and of the later states 1 (order 2) and 4 (order 1) are lower. State 2
    // has order 0 but an empty trigger, so the note must leave it out. State 3 has order 7 and
    // names only state 4.
    Dialogue d = weighted({5, 2, std::nullopt, 7, 1});
    d.states[2].trigger = "";
    d.states[2].trigger_order = 0;
    std::string text = emit(t, d, false).d;
    EXPECT_NE(text.find("IF WEIGHT #5 /* Triggers after states #: 1 4 even though"), std::string::npos);
    EXPECT_NE(text.find("\nIF ~~ THEN BEGIN 2"), std::string::npos) << text;
    EXPECT_NE(text.find("IF WEIGHT #7 /* Triggers after states #: 4 even"), std::string::npos);
    t->settings().comments = false;
    text = emit(t, d, false).d;
    EXPECT_EQ(text.find("WARNING"), std::string::npos);
    EXPECT_NE(text.find("\nIF WEIGHT #5 ~T0()~ THEN BEGIN 0\n"), std::string::npos) << text;
  }
}

TEST(EmitD, WeightNotesAreBounded) {
  // Every state is evaluated after all the later ones: the notes would name
  // n * (n - 1) / 2 states (4.5 million here, and gigabytes for a hostile
  // file a few MB long). Past about 4 million names the notes are cut.
  const size_t n = 3000;
  std::vector<std::optional<int32_t>> orders;
  // The orders run backwards, from 2999 for state 0 down to 0 for state 2999, so the note of state
  // i would name all 2999 - i states after it.
  for (size_t i = 0; i < n; ++i) orders.push_back(static_cast<int32_t>(n - 1 - i));
  TestRun t;
  std::string text = emit(t, weighted(orders), false).d;
  std::string all_later;
  for (size_t j = 1; j < n; ++j) all_later += " " + std::to_string(j);
  EXPECT_NE(text.find("IF WEIGHT #2999 /* Triggers after states #:" + all_later +
                      " even though they appear after this state */\n~T0()~"),
            std::string::npos);
  // State 2998 would name just one state, but the limit for the whole dialogue is used up by then,
  // so its note shows "..." in place of the names. Its weight is still printed.
  EXPECT_NE(text.find("IF WEIGHT #1 /* Triggers after states #: ... even though they appear after "
                      "this state */\n~T2998()~"),
            std::string::npos);
  EXPECT_NE(text.find("IF WEIGHT #0 ~T2999()~"), std::string::npos);
  // A bound of 40 MiB. A name such as " 1234" takes five bytes, so about 4 million of them need
  // some 20 MB, which leaves room for the text of the states themselves.
  EXPECT_LT(text.size(), size_t{40} << 20);
}

TEST(EmitD, TranslationsAcrossDialogues) {
  TestRun t;
  StringTable female = female_table();
  // Numbers follow the order of printing: state 0 gives @1 to its SAY, @2 to the reply and @3 to
  // the journal, and state 1 adds only @4. The comment in the D text shows the male text alone,
  // since the female one is on the TRA line.
  Output first = emit(t, sample(), true, &female);
  EXPECT_EQ(first.tra,
            "// TEST translation file\n"
            "@1   = ~Hello~\n"
            "@2   = ~Bye~ [SND1]\n"
            "@3   = ~Sir~ ~Madam~\n"
            "@4   = ~Same~\n");
  EXPECT_EQ(first.d,
            "BEGIN ~TEST~\n"
            "\nIF ~~ THEN BEGIN 0 // from:\n"
            "  SAY @1 /* ~Hello~ #0 */\n"
            "  IF ~~ THEN REPLY @2 /* ~Bye~ [SND1] #1 */ DO ~A()\n~ SOLVED_JOURNAL @3 /* ~Sir~ #2 */"
            " FLAGS 512 GOTO 1\n"
            "  IF ~T()\n~ THEN EXTERN ~OTHER~ 3\n"
            "END\n"
            "\nIF ~~ THEN BEGIN 1 // from:\n"
            "  SAY @1 /* ~Hello~ #4 */\n"
            "  IF ~~ THEN UNSOLVED_JOURNAL @4 /* ~Same~ #3 */ EXIT\n"
            "  IF ~~ THEN REPLY @3 /* ~Sir~ #2 */ JOURNAL @4 /* ~Same~ #3 */ EXIT\n"
            "END\n");

  // A second dialogue of the run: old texts keep their numbers and get no
  // new line; with --transref and comments off the forms change.
  t->settings().strrefs_in_tra = true;
  t->settings().comments = false;
  Dialogue second;
  second.name = "SECOND";
  // Strref 1 was numbered @2 by the first dialogue and is reused from there; strref 5 is new to
  // the run and takes the next number, 5.
  second.states = {make_state(TextStrref{1}, "0", {}), make_state(TextStrref{5}, "1", {})};
  Output out = emit(t, second, true, &female);
  EXPECT_EQ(out.tra, "@5   = #5 /* ~New~ */\n");
  EXPECT_EQ(out.d, "BEGIN ~SECOND~\n\nIF ~~ THEN BEGIN 0\n  SAY @2\nEND\n\nIF ~~ THEN BEGIN 1\n  SAY @5\nEND\n");
  // The counter lives in the dialogue state of the run, which is how the numbering carries over
  // from one dialogue to the next.
  EXPECT_EQ(dlg_state(*t).last_translation_number, 5);
}

TEST(EmitD, ActionsWithTranslationsGoThroughTheReprinter) {
  TestRun t;
  // Starts as true so that the later EXPECT_FALSE also proves that the re-printer was called; it
  // records the comments setting as seen from inside the call.
  bool comments_inside = true;
  ScriptReprinter reprinter = [&](orvex::Run& run, const std::string& action, const TextPrinter& print) {
    comments_inside = run.settings().comments;
    // Strref 3 is also the text of the state and already has number 1 when the action is printed,
    // so the printer returns "@1" and the action becomes "Act()/@1".
    return action + "/" + print(3);
  };
  Dialogue d;
  d.name = "R";
  Transition tr = to(ExitTarget{});
  tr.action = "Act()";
  d.states = {make_state(TextStrref{3}, "0", {tr})};
  Output out = emit(t, d, true, nullptr, reprinter);
  EXPECT_FALSE(comments_inside);
  EXPECT_TRUE(t->settings().comments);  // restored
  EXPECT_NE(out.d.find("  SAY @1 /* ~Same~ #3 */\n  IF ~~ THEN DO ~Act()/@1~ EXIT\n"),
            std::string::npos)
      << out.d;

  // Without a TRA file the re-printer is not used.
  Output plain = emit(t, d, false, nullptr, reprinter);
  EXPECT_NE(plain.d.find("DO ~Act()~ EXIT"), std::string::npos) << plain.d;
}

// The driver's re-printer compiles the action text against the current game
// and prints it back, its strrefs through the emitter's text printing.
TEST(EmitD, ReprintsActionsThroughTheCompiler) {
  testing::ScriptGame g;
  g.add_table("ACTION", "3 Attack(O:Target*)\n269 DisplayStringHead(O:Object*,I:StrRef*)\n");
  g.add_table("OBJECT", "1 Myself\n21 Player1\n");
  TestRun t;
  // The re-printer finds its action and object tables through the current game of the run, so this
  // must be set before printing. The game is moved out of the fixture, so tables have to be added
  // beforehand.
  load_state(*t).current_game = std::make_unique<LoadedGame>(std::move(g.game));
  Dialogue d;
  d.name = "R";
  Transition tr = to(ExitTarget{});
  // Lower case names, extra spaces, a carriage return and a tab all have to disappear in the
  // normal form. The argument 3 is declared as a StrRef in the ACTION table, so it becomes @2, the
  // SAY text having taken @1.
  tr.action = "displaystringhead( myself,3 )\r\n\tAttack(Player1)";
  d.states = {make_state(TextStrref{0}, "0", {tr})};
  Output out = emit(t, d, true, nullptr, reprint_actions);
  EXPECT_NE(out.d.find("  IF ~~ THEN DO ~DisplayStringHead(Myself,@2)\nAttack(Player1)\n~ EXIT\n"),
            std::string::npos)
      << out.d;
  EXPECT_EQ(out.tra, "// R translation file\n@1   = ~Hello~\n@2   = ~Same~\n");

  // A text that does not compile fails the transition after its report.
  d.states[0].transitions[0].action = "Attack(Nobody)";
  // The name is found to be unknown only at the closing parenthesis, the 14th character of
  // "Attack(Nobody)", hence column 14-14 in the report.
  EXPECT_THROW(emit(t, d, true, nullptr, reprint_actions), Failure);
  const std::string console = t.take_out();
  EXPECT_NE(console.find("\n[action list]  ERROR at line 1 column 14-14\nNear Text: )\n"
                         "\t[Nobody] not found in OBJECT.IDS\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("ERROR: problem emitting trans 0: [Nobody] not found in OBJECT.IDS\n"),
            std::string::npos);
  // The parsing context opened for the action must be gone again even though the parse ended in an
  // exception; a leftover one would still be on the run for whatever is parsed next.
  EXPECT_TRUE(t->util.contexts.empty());
}

TEST(EmitD, UnprintableContentFails) {
  struct Case {
    const char* what;
    Dialogue dialogue;
    std::string console;
  };
  // Puts the content under test into state 1, behind a printable state 0, so the expected reports
  // also prove that the right state is named.
  auto with = [](TextRef say, TransitionTarget next) {
    Dialogue d;
    d.name = "U";
    d.states = {make_state(TextStrref{0}, "0", {}), make_state(std::move(say), "1", {to(next)})};
    return d;
  };
  // A bad SAY text is reported once, by the state. A bad target is reported first by the
  // transition and again by the state around it, so the same reason appears on two lines.
  const Case cases[] = {
      {"local say", with(LocalString{"x", "", "x", ""}, ExitTarget{}),
       "ERROR: problem emitting state 1: emit_d:ts: lse\n"},
      {"translation say", with(TextTranslation{2}, ExitTarget{}),
       "ERROR: problem emitting state 1: emit_d:ts: ts\n"},
      {"symbolic", with(TextStrref{0}, SymbolicTarget{"U", "x"}),
       "ERROR: problem emitting trans 0: emit_d : symbolic next\n"
       "ERROR: problem emitting state 1: emit_d : symbolic next\n"},
      {"copy", with(TextStrref{0}, CopyTarget{"U", "x"}),
       "ERROR: problem emitting trans 0: emit_d : unresolved COPY_TRANS\n"
       "ERROR: problem emitting state 1: emit_d : unresolved COPY_TRANS\n"},
  };
  for (const Case& c : cases) {
    TestRun t;
    EXPECT_THROW(emit(t, c.dialogue, false), Failure) << c.what;
    EXPECT_EQ(t.take_out(), c.console) << c.what;
  }
}

// Names, triggers and actions go between tildes, or between double quotes
// when they hold a tilde; what holds both fails the dialogue, named in the
// failure, rather than give D that does not compile.
TEST(EmitD, NamesTriggersAndActionsAsDStrings) {
  // Each argument feeds one place where a D string is printed. The last one names the target
  // dialogue and must differ from the first, or the target would print as GOTO without a name.
  auto dialogue = [](std::string name, std::string state_trigger, std::string trigger,
                     std::string action, std::string external) {
    Dialogue d;
    d.name = std::move(name);
    Transition tr = to(StateTarget{std::move(external), 2});
    tr.trigger = std::move(trigger);
    tr.action = std::move(action);
    State s = make_state(TextStrref{0}, "0", {tr});
    s.trigger = std::move(state_trigger);
    d.states = {s};
    return d;
  };
  {
    TestRun t;
    t->settings().comments = false;
    // Each string holds a tilde, so all five switch to double quotes. The space before the comment
    // in the state trigger also comes out as a line feed, because triggers are normalised before
    // printing.
    Dialogue d = dialogue("A~B", "T() /* ~ */", "~x~", "A(~y~)", "E~F");
    EXPECT_EQ(emit(t, d, false).d,
              "BEGIN \"A~B\"\n\nIF \"T()\n/* ~ */\" THEN BEGIN 0\n  SAY #0\n"
              "  IF \"~x~\" THEN DO \"A(~y~)\" EXTERN \"E~F\" 2\nEND\n");
    // Double quotes alone keep the tildes.
    d = dialogue("A\"B", "T(\"s\")", "U(\"t\")", "A(\"u\")", "E\"F");
    EXPECT_EQ(emit(t, d, false).d,
              "BEGIN ~A\"B~\n\nIF ~T(\"s\")~ THEN BEGIN 0\n  SAY #0\n"
              "  IF ~U(\"t\")~ THEN DO ~A(\"u\")~ EXTERN ~E\"F~ 2\nEND\n");
    std::ostringstream out;
    Dialogue other = dialogue("A~B", "", "", "", "X");
    // The two dialogues differ in their EXTERN target, so there is a changed state to print; only
    // the REPLACE line and the blank line after it, 15 characters together, are compared.
    emit_replace(*t, out, dialogue("A~B", "", "", "", "Y"), other, male_table(), nullptr,
                 normalised_action);
    EXPECT_EQ(out.str().substr(0, 15), "REPLACE \"A~B\"\n\n");
  }

  const std::string both = "S(\"a~b\")";
  const std::string holds = " holds both a tilde and a double quote, which no D string can hold";
  struct Case {
    Dialogue dialogue;
    bool with_tra;
    std::string message;
    std::string console;
  };
  const std::string trans = "ERROR: problem emitting trans 0: ";
  const std::string state = "ERROR: problem emitting state 0: ";
  // Reports build up from the inside out: a bad name gives none, a bad state trigger gives the
  // state line, and a bad part of a transition gives the transition line and then the state line.
  // The thrown message is the bare reason without these prefixes.
  const Case cases[] = {
      {dialogue("A~\"", "", "", "", "X"), false, "the dialogue name" + holds, ""},
      {dialogue("N", both, "", "", "X"), false, "the state trigger" + holds,
       state + "the state trigger" + holds + "\n"},
      {dialogue("N", "", both, "", "X"), false, "the trigger" + holds,
       trans + "the trigger" + holds + "\n" + state + "the trigger" + holds + "\n"},
      {dialogue("N", "", "", both, "X"), false, "the action" + holds,
       trans + "the action" + holds + "\n" + state + "the action" + holds + "\n"},
      // With a TRA file the action is the one the re-printer gives back.
      {dialogue("N", "", "", both, "X"), true, "the action" + holds,
       trans + "the action" + holds + "\n" + state + "the action" + holds + "\n"},
      {dialogue("N", "", "", "", "E~\""), false, "the name of the EXTERN dialogue" + holds,
       trans + "the name of the EXTERN dialogue" + holds + "\n" + state +
           "the name of the EXTERN dialogue" + holds + "\n"},
  };
  for (const Case& c : cases) {
    TestRun t;
    try {
      // Expected to throw. If it returns, ADD_FAILURE records the case by its message and the loop
      // goes on to the next one.
      emit(t, c.dialogue, c.with_tra);
      ADD_FAILURE() << c.message;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message);
    }
    EXPECT_EQ(t.take_out(), c.console) << c.message;
  }
}

TEST(EmitD, TranslationFileHeaderHoldsNoLineBreak) {
  TestRun t;
  Dialogue d;
  // The name goes into the header comment of the TRA file, where the line feed is dropped and "AB"
  // remains; kept, it would leave "B translation file" outside the comment.
  d.name = "A\nB";
  d.states = {make_state(TextStrref{0}, "0", {})};
  EXPECT_EQ(emit(t, d, true).tra, "// AB translation file\n@1   = ~Hello~\n");
}

TEST(EmitReplace, ChangedStatesOnly) {
  TestRun t;
  StringTable male = male_table();
  Dialogue before = sample();
  Dialogue after = sample();
  // The only difference between the two dialogues, so state 0 must be missing from the block and
  // state 1 must appear whole, including its unchanged second transition.
  after.states[1].transitions[0].flags = 4096;
  std::ostringstream out;
  emit_replace(*t, out, before, after, male, nullptr, normalised_action);
  EXPECT_EQ(out.str(),
            "REPLACE ~TEST~\n\n"
            "\nIF ~~ THEN BEGIN 1 // from:\n"
            "  SAY #4 /* ~Hello~ */\n"
            "  IF ~~ THEN UNSOLVED_JOURNAL #3 /* ~Same~ */ FLAGS 4096 EXIT\n"
            "  IF ~~ THEN REPLY #2 /* ~Sir~ */ JOURNAL #3 /* ~Same~ */ EXIT\n"
            "END\n"
            "\nEND\n");
  // Nothing is logged here, in contrast to a whole dialogue, which ends with its "created from"
  // message.
  EXPECT_EQ(t.take_out(), "");

  // Leaves one state against two. States are compared by position, so unequal counts must fail
  // instead of comparing only the common part.
  after.states.pop_back();
  try {
    emit_replace(*t, out, before, after, male, nullptr, normalised_action);
    FAIL();
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "different number of states");
  }
}

}  // namespace
}  // namespace orvex
