/*
 * Runs small D sources through the parser, and often on through the compiler, against a made-up
 * game, and compares the outcome with exact expected text. A source is parsed under the name
 * test.d with a fixture's run and game. The resulting actions are then inspected directly or
 * compiled and dumped as dialogues, and the console output is compared as well. Parsing and
 * compiling change the run, through generated labels, loaded dialogues and printed lines, so each
 * test or table case starts with a fresh fixture and reads the console after the work is done.
 */
#include "dialogues/d_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util_parsing.h"
#include "dialogues/dc.h"
#include "fixtures/dialogue_dump.h"
#include "fixtures/dlg_bytes.h"
#include "fixtures/script_game.h"
#include "texts/translations.h"

namespace orvex {
namespace {

using testing::dump;
using testing::dump_text;

// OLD.DLG of the game:
//   state 0 (say #1): exits under A(), B(), C()
//   state 1 (say #2): no transitions
//   state 2 (say #3, trigger See(Player1), weight 0): reply #4 to OLD 0
std::string old_dlg() {
  testing::RawDlg dlg;
  dlg.state_triggers = {"See(Player1)"};
  dlg.transition_triggers = {"A()", "B()", "C()"};
  // A row is the say strref, the index of the first transition, the number of transitions and the
  // state trigger's index, -1 for none. State 0 thus owns transitions 0 to 2, state 1 owns none
  // although it points at 3, and state 2 owns transition 3 under See(Player1).
  dlg.states = {{1, 0, 3, -1}, {2, 3, 0, -1}, {3, 3, 1, 0}};
  // The first number holds the DLG flag bits: 1 has a reply text, 2 has a trigger, 8 ends the
  // dialogue. So 10 is an exit with a trigger, and the fourth number picks A(), B() or C(). The
  // last row lacks bit 2, so its trigger index 0 does not count and the reply is unconditional.
  dlg.transitions = {{10, 0, 0, 0, 0, "", 0},
                     {10, 0, 0, 1, 0, "", 0},
                     {10, 0, 0, 2, 0, "", 0},
                     {1, 4, 0, 0, 0, "OLD", 0}};
  return testing::raw_dlg_bytes(dlg);
}

// A game with the BG2 tables, OLD.DLG and the strings "text 0" to "text 9"
// (strref N is "text N"), resolving texts while D files are parsed.
struct Fixture {
  Fixture() {
    g.add_fixture_tables("bg2");
    g.add("OLD.DLG", old_dlg());
    for (int i = 0; i < 10; ++i) g.add_string("text " + std::to_string(i));
    // The index is built after the ten strings are added, so that ~text 3~ in a source resolves to
    // the existing strref 3 and not to a new string.
    g.game.text_index = build_text_index(g.game.male);
    // Strrefs 0 to 9 are taken, so the first new string becomes #10. The first table case relies
    // on it: ~text 1~ with a sound and a second text matches no existing string and is expected as
    // #10.
    set_next_free_strref(*t, 10);
    set_resolution_target(*t, &g.game);
  }

  // The parser takes its file name from the current parsing context, so it has to run inside the
  // callback, while parse_text has test.d as that context. The expected error positions name that
  // file.
  std::vector<DAction> parse(const std::string& text) {
    return parse_text(*t, "test.d", text, "parsing .d files",
                      [&](LexBuffer& buffer) { return parse_d_file(*t, g.game, buffer); });
  }
  // The failure of parsing (or compiling) the text; "" when there is none.
  std::string failure_of(const std::string& text, bool compile = false) {
    try {
      auto actions = parse(text);
      if (compile) compile_d(*t, g.game, std::move(actions));
    } catch (const std::exception& failure) {
      // The parser's reports are already on the console when the exception gets here, so a caller
      // can still compare them through messages() afterwards.
      return failure.what();
    }
    return "";
  }
  // The dialogues after compiling the text, each dump after "NAME:\n".
  std::string compiled(const std::string& text, const std::vector<std::string>& names) {
    compile_d(*t, g.game, parse(text));
    std::string out;
    // The names are looked up in upper case, as the parser stores them: a source that says BEGIN
    // ~new~ is found as NEW. The order of `names` is the order of the dumps, whatever order the
    // source used.
    for (const std::string& name : names) out += name + ":\n" + dump(processed_dialogues(*t).at(name));
    return out;
  }
  // The console without the lines every parse and load prints.
  std::string messages() {
    std::string all = t.take_out(), kept;
    size_t from = 0;
    while (from < all.size()) {
      size_t end = all.find('\n', from);
      // A line keeps its line feed, so the kept pieces join up exactly as printed, blank lines
      // included. A last line without a line feed runs to the end of the text: "a\nb" gives "a\n"
      // and then "b".
      end = end == std::string::npos ? all.size() : end + 1;
      std::string one = all.substr(from, end - from);
      // The parsed line must match whole, so an error report that merely begins with [test.d] is
      // kept. The load lines name varying files and are matched by a part of their text.
      if (one != "[test.d] parsed\n" && one.find(".DLG] loaded") == std::string::npos &&
          one.find(".IDS] parsed") == std::string::npos &&
          one.find("to internal list of available DLGs") == std::string::npos) {
        kept += one;
      }
      from = end;
    }
    return kept;
  }

  // The run is given a pointer to g.game, so g is declared first and thereby destroyed after t.
  testing::ScriptGame g;
  testing::TestRun t;
};

TEST(DParser, DialoguesFromSource) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> dialogues;
    // States are dumped with their label, strref, trigger and weight, and targets as dialogue and
    // state number, with a line feed in a trigger shown as "|". An empty string marks a case whose
    // parsed actions are checked in place of compiled dialogues.
    const char* expected;
    const char* message;
  };
  // In the chain case ~text 5~ has the trigger True() and its block starts with Global(...), so
  // add_chain_line gives it both, dumped as Global(...)|True(). ~text 4~ has no trigger of its own
  // and gets the block's alone. In the CHAIN2 case, state b is written after the CHAIN2 but comes
  // out as X 1, before c2 at X 2, because the CHAIN2 is an action of its own that runs after
  // BEGIN.
  const std::vector<Case> cases = {
      {"every transition form and feature",
       "BEGIN ~new~ 3\n"
       "IF WEIGHT #2 ~True()~ THEN BEGIN a SAY ~text 1~ [SND] ~text 2~\n"
       "  IF ~~ THEN REPLY ~text 3~ DO ~Enemy()~ JOURNAL ~text 4~ FLAGS 0x200 GOTO b\n"
       "  + ~See(Player1)~ + ~text 5~ SOLVED_JOURNAL #6 EXTERN ~old~ 1\n"
       "  + + #7 UNSOLVED_JOURNAL #9 REPLY #8 + a\n"
       "  IF ~~ EXIT\n"
       "END\n"
       "IF ~~ b SAY #8 COPY_TRANS old 0 END\n",
       {"NEW"},
       "NEW:\n"
       "a #10 if True() weight 2\n"
       "  do Enemy() reply #3 journal #4 flags 512 -> NEW 1\n"
       "  if See(Player1) reply #5 solved #6 -> OLD 1\n"
       "  reply #8 unsolved #9 -> NEW 0\n"
       "  -> exit\n"
       "b #8\n  if A() -> exit\n  if B() -> exit\n  if C() -> exit\n",
       ""},
      {"a series of says",
       "BEGIN X IF ~True()~ THEN x SAY ~text 1~ = ~text 2~ = ~text 3~ IF ~~ THEN EXIT END",
       {"X"},
       "X:\nx #1 if True()\n  -> X 1\n!chain_1 #2\n  -> X 2\n!chain_2 #3\n  -> exit\n",
       ""},
      {"trigger texts stay as written",
       "BEGIN X IF ~  true( )~ THEN x SAY #1 IF ~see(player1)~ THEN DO ~enemy() ~ EXIT END",
       {"X"},
       "X:\nx #1 if   true( )\n  if see(player1) do enemy()  -> exit\n",
       ""},
      {"append, extend and replace",
       "APPEND old IF ~~ THEN n SAY #5 IF ~~ THEN GOTO 2 END END\n"
       "EXTEND_TOP OLD 0 2 #1 IF ~True()~ THEN GOTO n END\n"
       "EXTEND old 1 + ~~ + #6 EXIT END\n"
       "REPLACE OLD IF ~~ THEN 2 SAY #7 END END\n",
       {"OLD"},
       "OLD:\n"
       "0 #1\n  if A() -> exit\n  if True() -> OLD 3\n  if B() -> exit\n  if C() -> exit\n"
       "1 #2\n  reply #6 -> exit\n"
       "2 #7\n"
       "n #5\n  -> OLD 2\n",
       "WARNING: EXTEND_TOP #position 1 out of range 0-1\n"},
      {"patches, long and short forms",
       "REPLACE_SAY OLD 0 ~text 9~\n"
       "R_S_T old 0 ~True()~ 1\n"
       "ADD_STATE_TRIGGER OLD 2 ~See(Myself)~\n"
       "A_T_T OLD 0 ~Class(Player1,MAGE)~ 2\n"
       "SET_WEIGHT OLD 1 #7\n"
       "R_T_T OLD ~See(\\(Player[0-9]\\))~ ~Class(\\1,MAGE)~\n"
       "REPLACE_ACTION_TEXT old ~x~ ~y~\n",
       {"OLD"},
       "OLD:\n"
       "0 #9 if True()\n"
       "  if Class(Player1,MAGE)|A() -> exit\n  if Class(Player1,MAGE)|B() -> exit\n"
       "  if Class(Player1,MAGE)|C() -> exit\n"
       "1 #2 if True() weight 7\n"
       "2 #3 if See(Myself)|Class(Player1,MAGE) weight 0\n"
       "  if Class(Player1,MAGE) reply #4 -> OLD 0\n",
       ""},
      {"an action replacement that is processed",
       "EXTEND OLD 1 IF ~~ THEN DO ~EscapeArea()~ EXIT END\n"
       "REPLACE_ACTION_TEXT_PROCESS OLD ~EscapeArea()~ \"DisplayStringHead(Myself,~text 8~)\"\n",
       {"OLD"},
       "", ""},
      {"a chain of conditional lines",
       "BEGIN NEW\n"
       "CHAIN IF WEIGHT #1 ~True()~ THEN OLD c1\n"
       "  ~text 1~ DO ~Enemy()~\n"
       "  = IF ~See(Player1)~ THEN ~text 2~\n"
       "== NEW IF ~Global(\"x\",\"GLOBAL\",1)~ THEN ~text 3~ = ~text 4~ = IF ~True()~ THEN ~text 5~\n"
       "END OLD 0\n",
       {"OLD", "NEW"},
       "OLD:\n"
       "0 #1\n  if A() -> exit\n  if B() -> exit\n  if C() -> exit\n"
       "1 #2\n"
       "2 #3 if See(Player1) weight 0\n  reply #4 -> OLD 0\n"
       "c1 #1 if True() weight 1\n"
       "  do Enemy() -> OLD 0\n"
       "  if Global(\"x\",\"GLOBAL\",1)|True() do Enemy() -> NEW 2\n"
       "  if Global(\"x\",\"GLOBAL\",1) do Enemy() -> NEW 1\n"
       "  if Global(\"x\",\"GLOBAL\",1) do Enemy() -> NEW 0\n"
       "  if See(Player1) do Enemy() -> OLD 4\n"
       "!chain_1 #2\n"
       "  -> OLD 0\n"
       "  if Global(\"x\",\"GLOBAL\",1)|True() -> NEW 2\n"
       "  if Global(\"x\",\"GLOBAL\",1) -> NEW 1\n"
       "  if Global(\"x\",\"GLOBAL\",1) -> NEW 0\n"
       "NEW:\n"
       "!chain_2 #3\n"
       "  -> OLD 0\n"
       "  if Global(\"x\",\"GLOBAL\",1)|True() -> NEW 2\n"
       "  if Global(\"x\",\"GLOBAL\",1) -> NEW 1\n"
       "!chain_3 #4\n  -> OLD 0\n  if Global(\"x\",\"GLOBAL\",1)|True() -> NEW 2\n"
       "!chain_4 #5\n  -> OLD 0\n",
       ""},
      {"chain ends",
       "BEGIN X\n"
       "CHAIN X a ~text 1~ EXIT\n"
       "CHAIN X b ~text 2~ EXTERN old 2\n"
       "CHAIN X c ~text 3~ COPY_TRANS old 2\n"
       "CHAIN X d ~text 4~ END IF ~True()~ THEN REPLY #5 GOTO a + ~~ + #6 EXIT\n"
       "CHAIN X e ~text 5~ END\n",
       {"X"},
       "X:\n"
       "a #1\n  -> exit\n"
       "b #2\n  -> OLD 2\n"
       "c #3\n  reply #4 -> OLD 0\n"
       "d #4\n  if True() reply #5 -> X 0\n  reply #6 -> exit\n"
       "e #5\n",
       ""},
      {"interjections",
       "BEGIN NEW\n"
       "INTERJECT OLD 2 V1 == NEW IF ~True()~ THEN ~text 1~ END old 1\n"
       "I_C_T OLD 2 V2 == NEW ~text 2~ == OLD ~text 3~ END\n",
       {"OLD", "NEW"},
       "OLD:\n"
       "0 #1\n  if A() -> exit\n  if B() -> exit\n  if C() -> exit\n"
       "1 #2\n"
       "2 #3 if See(Player1) weight 0\n"
       "  reply #4 -> OLD 0\n"
       "  if Global(\"V1\",\"GLOBAL\",0) True() do SetGlobal(\"V1\",\"GLOBAL\",1) -> NEW 0\n"
       "  if Global(\"V2\",\"GLOBAL\",0) do SetGlobal(\"V2\",\"GLOBAL\",1) -> NEW 1\n"
       "!chain_3 #3\n  reply #4 -> OLD 0\n"
       "NEW:\n"
       "!chain_1 #1\n  -> old 1\n"
       "!chain_2 #2\n  -> OLD 3\n",
       ""},
      {"appendi and chain2 inside a block",
       "BEGIN X\n"
       "IF ~~ THEN a SAY #1 IF ~~ THEN EXIT END\n"
       "CHAIN2 old c2 ~text 2~ = ~text 3~ == ~text 4~ == ~text 5~ END X a\n"
       "APPENDI OLD IF ~~ THEN o SAY #6 IF ~~ THEN GOTO 2 END END\n"
       "IF ~~ THEN b SAY #7 IF ~~ THEN GOTO a END\n",
       {"X", "OLD"},
       "X:\n"
       "a #1\n  -> exit\n"
       "b #7\n  -> X 0\n"
       "c2 #2\n  -> X 3\n"
       "!chain_1 #3\n  -> OLD 4\n"
       "!chain_3 #5\n  -> X 0\n"
       "OLD:\n"
       "0 #1\n  if A() -> exit\n  if B() -> exit\n  if C() -> exit\n"
       "1 #2\n"
       "2 #3 if See(Player1) weight 0\n  reply #4 -> OLD 0\n"
       "o #6\n  -> OLD 2\n"
       "!chain_2 #4\n  -> X 4\n",
       ""},
  };
  for (const Case& c : cases) {
    // A new run restarts the generated labels, so each case can expect them from !chain_1 on, and
    // changes to OLD.DLG do not carry over to the next case.
    Fixture f;
    if (std::string(c.expected).empty()) {
      // The processed replacement: the action list as printed back.
      auto actions = f.parse(c.source);
      // The EXTEND and the replacement make two actions. The assertion guards the index below, and
      // if it fails it leaves the whole test, later cases included.
      ASSERT_EQ(actions.size(), 2u) << c.name;
      // The double quotes delimit the D string, so ~text 8~ can stand inside it. It resolves to
      // strref 8, and printing the action list back adds the final line feed.
      EXPECT_EQ(std::get<DReplaceActionText>(actions[1]).replacement,
                "DisplayStringHead(Myself,8)\n")
          << c.name;
      continue;
    }
    EXPECT_EQ(f.compiled(c.source, c.dialogues), c.expected) << c.name;
    // This must follow the compile, whose warnings it reads. An empty message requires that
    // nothing beyond the routine lines was printed.
    EXPECT_EQ(f.messages(), c.message) << c.name;
  }
}

// The kind, dialogue and states of each action, for the order of actions.
std::string describe(const std::vector<DAction>& actions) {
  std::string out;
  for (const DAction& action : actions) {
    std::visit(
        [&](const auto& a) {
          using A = std::decay_t<decltype(a)>;
          // The branches must be `if constexpr`: the lambda is instantiated for every alternative
          // of DAction, and a member such as `lines` or `states` exists in some of them and not in
          // others.
          if constexpr (std::is_same_v<A, DCreate>) {
            out += "create " + a.dialogue.name;
            for (const State& s : a.dialogue.states) out += " " + s.label;
          } else if constexpr (std::is_same_v<A, DAppend>) {
            out += "append " + a.dialogue;
            for (const State& s : a.states) {
              out += " " + s.label;
              for (const Transition& t : s.transitions) {
                // Targets are printed as the parser left them, dialogue and label, before the
                // compiler turns labels into state numbers. A transition with another kind of
                // target, such as an exit, adds nothing.
                if (auto* to = std::get_if<SymbolicTarget>(&t.next)) {
                  out += ">" + to->dialogue + ":" + to->label;
                }
              }
            }
          } else if constexpr (std::is_same_v<A, DChain2>) {
            out += "chain2 " + a.label;
            for (const DChain2Line& l : a.lines) out += " " + l.speaker + ":" + dump_text(l.text);
          } else {
            // Other kinds still take a line, so their place in the order remains visible.
            out += "other";
          }
        },
        action);
    out += "\n";
  }
  return out;
}

TEST(DParser, ExtraActionsFollowTheTopLevelOnesNewestFirst) {
  Fixture f;
  auto actions = f.parse(
      "BEGIN X\n"
      "IF ~~ THEN a SAY #1 IF ~~ THEN EXIT END\n"
      "APPENDI Y IF ~~ THEN y SAY #2 IF ~~ THEN GOTO y END END\n"
      "CHAIN2 Z c ~a~ == ~b~ = ~c~ == ~d~ END X a\n"
      "APPENDI Z IF ~~ THEN z SAY #3 IF ~~ THEN GOTO a END END\n"
      "IF ~~ THEN b SAY #4 IF ~~ THEN GOTO a END\n"
      "APPEND W IF ~~ THEN w SAY #5 IF ~~ THEN GOTO w END END\n");
  // The source has APPENDI Y, CHAIN2 and APPENDI Z in that order, and they come out reversed after
  // the two top-level actions. GOTO inside an APPENDI goes to the APPENDI's dialogue, hence y>Y:y
  // and z>Z:a, even though state a belongs to X. Once the APPENDI ends, X is current again, so the
  // CHAIN2 has X as its first speaker and b joins X.
  EXPECT_EQ(describe(actions),
            "create X a b\n"
            "append W w>W:w\n"
            "append Z z>Z:a\n"
            "chain2 c X:~a~ Z:~b~ Z:~c~ X:~d~\n"
            "append Y y>Y:y\n");
}

// Guards the list rules of the grammar. A right-recursive rule would hold each item on the parser
// stack until the list ends, so the depth would grow with the 100000 states; a left-recursive one
// reduces as it goes.
TEST(DParser, LongListsParseWithASmallStack) {
  Fixture f;
  std::string source = "BEGIN BIG\n";
  for (int i = 0; i < 100000; ++i) source += "IF ~~ s" + std::to_string(i) + " SAY #1 END\n";
  source += "CHAIN BIG c #1\n";
  for (int i = 0; i < 10000; ++i) source += "= #2\n";
  source += "EXIT\n";
  auto actions = f.parse(source);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(std::get<DCreate>(actions[0]).dialogue.states.size(), 100000u);
  // The head's own line and the 10000 lines begun by "=" make 10001.
  EXPECT_EQ(std::get<DChain>(actions[1]).lines.size(), 10001u);
}

TEST(DParser, Errors) {
  struct Case {
    const char* name;
    const char* source;
    const char* failure;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"end of file inside a state", "BEGIN X\nIF ~~ THEN a SAY #1",
       "syntax error, unexpected end of file",
       "\n[test.d] PARSE ERROR at line 2 column 20-19\nNear Text: \n"
       "\tsyntax error, unexpected end of file\n"},
      {"unknown trigger", "BEGIN X\nIF ~True()~ THEN a SAY #1\n  IF ~  Nope()~ THEN EXIT END",
       "[Nope] not found in TRIGGER.IDS",
       "\n[trigger list near line 3, column 6 of test.d] PARSE ERROR at line 1 column 8-8\n"
       "Near Text: )\n\t[Nope] not found in TRIGGER.IDS\n"},
      {"unknown action", "BEGIN X\nIF ~~ THEN a SAY #1\n  IF ~~ THEN DO ~Enemy() Nope()~ EXIT END",
       "[Nope] not found in ACTION.IDS",
       "\n[action list near line 3, column 17 of test.d] PARSE ERROR at line 1 column 14-14\n"
       "Near Text: )\n\t[Nope] not found in ACTION.IDS\n"},
      {"unknown trigger in a chain line", "CHAIN OLD c IF ~Nope()~ THEN ~a~ EXIT",
       "[Nope] not found in TRIGGER.IDS",
       "\n[trigger list near line 1, column 16 of test.d] PARSE ERROR at line 1 column 6-6\n"
       "Near Text: )\n\t[Nope] not found in TRIGGER.IDS\n"},
      {"flags that are no number", "BEGIN X\nIF ~~ THEN a SAY #1 IF ~~ THEN FLAGS abc EXIT END",
       "Not An Integer",
       "\n[test.d] PARSE ERROR at line 2 column 38-40\nNear Text: abc\n\tNot An Integer\n"},
      {"dialogue flags that are no number", "BEGIN X y1", "Not An Integer",
       "\n[test.d] PARSE ERROR at line 1 column 11-10\nNear Text: \n\tNot An Integer\n"},
      {"unterminated string", "BEGIN X\nIF ~~ THEN a SAY ~hello END", "invalid character [~]",
       "\n[test.d] LEXER ERROR at line 2 column 18-18\nNear Text: ~\n\tinvalid character [~]\n"},
      {"missing translation", "BEGIN X\nIF ~~ THEN a SAY @5 END", "no translation provided for @5",
       "ERROR: No translation provided for @5\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::string failure = f.failure_of(c.source);
    // Only the start is compared, so the expected text may leave out the tail of a long failure. A
    // source that parses without error gives "" and fails here, since no case expects an empty
    // failure.
    EXPECT_EQ(failure.substr(0, std::string(c.failure).size()), c.failure) << c.name << ": " << failure;
    std::string out = f.messages();
    EXPECT_EQ(out.substr(0, std::string(c.message).size()), c.message) << c.name << ":\n" << out;
    // Here the complete failure text is required, so what is thrown and what is printed for the
    // file must agree.
    EXPECT_NE(out.find("ERROR: parsing [test.d]: " + failure + "\n"), std::string::npos) << c.name;
  }
}

TEST(DParser, TranslationsAreResolvedWhileParsing) {
  Fixture f;
  // The translation has to be in place before the parse, because a missing one ends the parse with
  // a failure.
  add_translations(*f.t, {{5, LocalString{"text 7", "", "text 7", ""}}});
  auto actions = f.parse("BEGIN X IF ~~ THEN a SAY @5 END");
  // The say is read from the parsed action with no compile in between, which shows that the parser
  // itself turned @5 into "text 7" and then into strref 7.
  EXPECT_EQ(dump_text(std::get<DCreate>(actions[0]).dialogue.states[0].say), "#7");
}

// The game reads no ~string~ or @number in a dialogue's scripts: a text that
// holds one is kept as printed back, with the strref; any other text stays
// exactly as written.
TEST(DParser, ScriptTextsWithTextsKeepTheirStrrefs) {
  Fixture f;
  add_translations(*f.t, {{5, LocalString{"text 7", "", "text 7", ""}}});
  auto actions = f.parse(
      "BEGIN X IF ~~ THEN a SAY #1\n"
      "  IF ~~ THEN DO ~DisplayStringHead(Myself,@5) enemy()~ EXIT\n"
      "  IF ~~ THEN DO \"DisplayStringHead(Myself,~text 3~)\" EXIT\n"
      "  IF ~~ THEN DO ~SetGlobal(\"a@b\",\"GLOBAL\",0)  ~ EXIT\n"
      "END");
  std::vector<std::string> kept;
  for (const Transition& t : std::get<DCreate>(actions[0]).dialogue.states[0].transitions) {
    // The dereference relies on each of the three transitions having a DO.
    kept.push_back(*t.action);
  }
  // Keeping the printed form affects the whole text: in the first action enemy() also becomes
  // Enemy(), and each action gets its own line. The @ of the third sits inside a quoted script
  // string and is no text reference, so that action keeps even its two trailing spaces.
  EXPECT_EQ(kept, (std::vector<std::string>{"DisplayStringHead(Myself,7)\nEnemy()\n",
                                            "DisplayStringHead(Myself,3)\n",
                                            "SetGlobal(\"a@b\",\"GLOBAL\",0)  "}));
}

}  // namespace
}  // namespace orvex
