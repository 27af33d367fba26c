/*
 * Checks that TP2 scripts parse into the expected records, evaluate to the expected numbers and
 * fail at the expected token. The table tests send a text through parse or parse_actions and
 * compare one dumped string, while tests that need values or node counts call parse_text
 * themselves and reach into the record with std::get. A failed parse shows in two places: the
 * exception's message, which parse returns after "error: ", and a positioned report in the
 * TestRun's output, which take_out yields after the parse. Expected columns count from the start
 * of kHead, so its length is part of them. Later tests push list sizes and nesting to their
 * limits, and the last one compares sample files with golden dumps.
 */
#include "installer/tp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/util_parsing.h"
#include "fixtures/test_run.h"
#include "installer/var.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;
using namespace tp2;

// Parses the text as the TP2 file t.tp2; a failure gives "error: message".
std::string parse(TestRun& t, const std::string& text) {
  try {
    // The lambda runs the file grammar over the buffer that parse_text makes from the text. The
    // name t.tp2 reappears in the expected error reports, so changing it here breaks them.
    return dump(parse_text(*t, "t.tp2", text, "parsing .tp2 files",
                           [&](LexBuffer& buffer) { return parse_tp2_file(*t, buffer); }));
  } catch (const Failure& failure) {
    // Only the message comes back here. The report with line and column stays in t, which is why
    // the caller owns the TestRun and can read it afterwards.
    return std::string("error: ") + failure.what();
  }
}

// This is 22 characters long, so whatever follows it on the same line starts at column 23. Any
// change to it shifts the columns expected by the error tests.
const std::string kHead = "BACKUP ~b~ AUTHOR ~a~ ";

// The dump of the one component's actions: "[(COPY ...) ...]".
std::string parse_actions(const std::string& actions) {
  // The run is local, so its output is lost on return. Tests that check a report call parse with
  // their own TestRun instead.
  TestRun t;
  std::string whole = parse(t, kHead + "BEGIN ~c~ " + actions);
  // Prefix and suffix are the dump of a file with no flags, languages or ALLOW_MISSING names and
  // one component ~c~. For the action COPY the whole dump is "(TP2 ~b~ ~a~ [] [] [(BEGIN ~c~
  // [(COPY [] [] [])])] [])", and what remains after the cut is "[(COPY [] [] [])]".
  const std::string prefix = "(TP2 ~b~ ~a~ [] [] [(BEGIN ~c~ ";
  const std::string suffix = ")] [])";
  // rfind with position 0 can match only at the start. An error text does not start with the
  // prefix and comes back uncut, so a failing comparison shows the message. The length test keeps
  // the subtraction below from wrapping around.
  if (whole.rfind(prefix, 0) != 0 || whole.size() < prefix.size() + suffix.size()) return whole;
  return whole.substr(prefix.size(), whole.size() - prefix.size() - suffix.size());
}

TEST(Tp2File, PreludeLanguagesComponents) {
  struct Case {
    std::string text;
    // The dump lists flags, languages, components and then the ALLOW_MISSING names, so those names
    // come last although they stand before the languages in the text.
    std::string record;
  };
  // Words without tildes dump with them, so a bare l and ~l~ give the same record. ALLOW_MISSING
  // names are stored in upper case, and an empty list after the keyword is valid. A second string
  // after BEGIN belongs to the same component name, with the sound [S1] kept on the first.
  const std::vector<Case> cases = {
      {"BACKUP ~mymod/backup~ AUTHOR ~me@example.com~",
       "(TP2 ~mymod/backup~ ~me@example.com~ [] [] [] [])"},
      {kHead + "AUTO_TRA ~mymod/%s~ MENU_STYLE ~0~ ASK_EVERY_COMPONENT ALWAYS PRINT ~hi~ END "
               "AUTO_TRA ~two~",
       "(TP2 ~b~ ~a~ [(AUTO_TRA ~mymod/%s~) (MENU_STYLE ~0~) ASK_EVERY_COMPONENT "
       "(ALWAYS [(PRINT ~hi~)]) (AUTO_TRA ~two~)] [] [] [])"},
      {kHead + "ALWAYS END", "(TP2 ~b~ ~a~ [(ALWAYS [])] [] [] [])"},
      // Upper case of ISO 8859-1: e-acute becomes E-acute.
      {kHead + "ALLOW_MISSING ~foo.bmp~ Bar.Wav \"\xe9t\xe9.itm\"",
       "(TP2 ~b~ ~a~ [] [] [] [~FOO.BMP~ ~BAR.WAV~ ~\xc9T\xc9.ITM~])"},
      {kHead + "ALLOW_MISSING", "(TP2 ~b~ ~a~ [] [] [] [])"},
      {kHead + "LANGUAGE ~English~ ~english~ ~mymod/english/setup.tra~ ~mymod/english/x.tra~ "
               "LANGUAGE ~Deutsch~ ~german~",
       "(TP2 ~b~ ~a~ [] [(LANGUAGE ~English~ ~english~ [~mymod/english/setup.tra~ "
       "~mymod/english/x.tra~]) (LANGUAGE ~Deutsch~ ~german~ [])] [] [])"},
      {kHead + "BEGIN ~First~ BEGIN @12 PRINT ~x~ BEGIN #3 BEGIN ~He~ [S1] ~She~",
       "(TP2 ~b~ ~a~ [] [] [(BEGIN ~First~ []) (BEGIN @12 [(PRINT ~x~)]) (BEGIN #3 []) "
       "(BEGIN ~He~[S1] ~She~ [])] [])"},
      // Order of the parts: prelude, ALLOW_MISSING, languages, components.
      {kHead + "ASK_EVERY_COMPONENT ALLOW_MISSING a LANGUAGE l d BEGIN c",
       "(TP2 ~b~ ~a~ [ASK_EVERY_COMPONENT] [(LANGUAGE ~l~ ~d~ [])] [(BEGIN ~c~ [])] [~A~])"},
  };
  for (const auto& c : cases) {
    // Each case gets its own run, so output or variables left by one case cannot reach the next.
    TestRun t;
    EXPECT_EQ(parse(t, c.text), c.record) << c.text;
  }
}

// Covers each action with its optional parts. A part left out dumps as an empty list, so an
// ACTION_IF without ELSE ends in [] just like one with an empty ELSE.
TEST(Tp2File, Actions) {
  struct Case {
    std::string text;
    std::string actions;
  };
  // Plain integers are converted while parsing, so IF_SIZE_IS 0x10 dumps as 16 and FILE_SIZE 0b11
  // as 3, unlike the offsets in patches, which keep their spelling. EXTEND is recorded as
  // EXTEND_BOTTOM and I_S_I as IF_SIZE_IS. APPEND_COL and the last ADD_KIT string list are split
  // at runs of blanks and tabs, with $ standing for an empty entry: "$ a  b" gives ~~, ~a~ and
  // ~b~.
  const std::vector<Case> cases = {
      {"COPY ~a~ ~b~", "[(COPY [(~a~ ~b~)] [] [])]"},
      {"COPY + ~a~ ~b~ ~c~ ~d~", "[(COPY + [(~a~ ~b~) (~c~ ~d~)] [] [])]"},
      {"COPY GLOB ~a*~ ~override~", "[(COPY GLOB [(~a*~ ~override~)] [] [])]"},
      {"COPY + GLOB ~a*~ ~override~", "[(COPY + GLOB [(~a*~ ~override~)] [] [])]"},
      {"COPY", "[(COPY [] [] [])]"},
      {"COPY_EXISTING ~sw1h01.itm~ ~override~ SAY NAME1 ~Sword~ IF ~x~ UNLESS ~y~ "
       "IF_SIZE_IS 0x10 I_S_I 5 IF_EVAL 1",
       "[(COPY_EXISTING [(~sw1h01.itm~ ~override~)] [(SAY NAME1 ~Sword~)] "
       "[(IF ~x~) (UNLESS ~y~) (IF_SIZE_IS 16) (IF_SIZE_IS 5) (IF_EVAL 1)])]"},
      {"COPY_EXISTING + ~a~ ~b~", "[(COPY_EXISTING + [(~a~ ~b~)] [] [])]"},
      {"COPY_EXISTING_REGEXP ~sw1h.*\\.itm~ ~override~",
       "[(COPY_EXISTING_REGEXP [(~sw1h.*\\.itm~ ~override~)] [] [])]"},
      {"COPY_EXISTING_REGEXP + ~x~ ~y~", "[(COPY_EXISTING_REGEXP + [(~x~ ~y~)] [] [])]"},
      {"COPY_RANDOM ~a.itm~ ~b.itm~ WRITE_BYTE 0 1",
       "[(COPY_RANDOM [~a.itm~ ~b.itm~] [(WRITE_BYTE 0 1)])]"},
      {"COPY_RANDOM", "[(COPY_RANDOM [] [])]"},
      {"RANDOM_SEED 0x10 RANDOM_SEED ~-3~", "[(RANDOM_SEED 16) (RANDOM_SEED -3)]"},
      {"COMPILE ~a.d~ ~b.baf~ USING ~%s/x.tra~", "[(COMPILE [~a.d~ ~b.baf~] [~%s/x.tra~])]"},
      {"COMPILE ~mymod/dlg~", "[(COMPILE [~mymod/dlg~] [])]"},
      {"COMPILE USING", "[(COMPILE [] [])]"},
      {"MKDIR ~a~ ~b/c~", "[(MKDIR [~a~ ~b/c~])]"},
      {"REQUIRE_FILE ~f~ @1 FORBID_FILE ~g~ ~Not with g!~",
       "[(REQUIRE_FILE ~f~ @1) (FORBID_FILE ~g~ ~Not with g!~)]"},
      {"APPEND ~x.2da~ ~row 1 2~ UNLESS ~row~ IF_EVAL 1",
       "[(APPEND ~x.2da~ ~row 1 2~ [(UNLESS ~row~) (IF_EVAL 1)])]"},
      {"APPEND_COL ~x.2da~ ~$ a  b~", "[(APPEND_COL ~x.2da~ [~~ ~a~ ~b~] [])]"},
      {"APPEND_COL ~x.2da~ ~ \tA\t$\t$  c  ~ IF ~c~",
       "[(APPEND_COL ~x.2da~ [~A~ ~~ ~~ ~c~] [(IF ~c~)])]"},
      {"APPEND_COL ~x.2da~ ~~", "[(APPEND_COL ~x.2da~ [] [])]"},
      {"EXTEND_TOP ~a.bcs~ ~b.baf~ REPLACE_TEXTUALLY ~x~ ~y~ USING ~t.tra~",
       "[(EXTEND_TOP ~a.bcs~ ~b.baf~ [(REPLACE_TEXTUALLY ~x~ ~y~)] [~t.tra~])]"},
      {"EXTEND_BOTTOM ~a.bcs~ ~b.baf~", "[(EXTEND_BOTTOM ~a.bcs~ ~b.baf~ [] [])]"},
      {"EXTEND ~a.bcs~ ~b.baf~", "[(EXTEND_BOTTOM ~a.bcs~ ~b.baf~ [] [])]"},
      {"EXTEND_TOP_REGEXP ~ar.*~ ~b.baf~ EXTEND_BOTTOM_REGEXP ~c~ ~d~ USING",
       "[(EXTEND_TOP_REGEXP ~ar.*~ ~b.baf~ [] []) (EXTEND_BOTTOM_REGEXP ~c~ ~d~ [] [])]"},
      {"AT_EXIT ~VIEW readme.txt~ AT_INTERACTIVE_EXIT ~a~ AT_UNINSTALL ~b~ "
       "AT_INTERACTIVE_UNINSTALL ~c~",
       "[(AT_EXIT ~VIEW readme.txt~) (AT_INTERACTIVE_EXIT ~a~) (AT_UNINSTALL ~b~) "
       "(AT_INTERACTIVE_UNINSTALL ~c~)]"},
      {"ADD_KIT ~MYKIT~ ~MYKIT 1 1~ ~MYKIT 0 1~ ~r~ ~m~ ~d~ ~s~ ~al~ ~du~ ~mymod/k.2da~ "
       "~K_F_H K_F_D~ ~0x4000 2 0~ ~Fi0~ ~* $  3~ SAY ~my kit~ SAY ~My Kit~ SAY @7",
       "[(ADD_KIT ~MYKIT~ ~MYKIT 1 1~ ~MYKIT 0 1~ ~r~ ~m~ ~d~ ~s~ ~al~ ~du~ ~mymod/k.2da~ "
       "~K_F_H K_F_D~ ~0x4000 2 0~ ~Fi0~ [~*~ ~~ ~3~] ~my kit~ ~My Kit~ @7)]"},
      {"ADD_MUSIC ~mysong~ ~mymod/mysong.mus~", "[(ADD_MUSIC ~mysong~ ~mymod/mysong.mus~)]"},
      {"STRING_SET ~12~ ~new~ STRING_SET ~Hello~ #5 STRING_SET x ~he~ ~she~",
       "[(STRING_SET ~12~ ~new~) (STRING_SET ~Hello~ #5) (STRING_SET ~x~ ~he~ ~she~)]"},
      {"FAIL ~No.~ PRINT @2 PRINT ~a~ [snd]", "[(FAIL ~No.~) (PRINT @2) (PRINT ~a~[snd])]"},
      // Forced texts are kept as written, for the action to set when it runs.
      {"PRINT !3 ~Hello~ PRINT !1 !2 @4", "[(PRINT !3 ~Hello~) (PRINT !1 !2 @4)]"},
      {"UNINSTALL ~other.tp2~ 3", "[(UNINSTALL ~other.tp2~ 3)]"},
      {"ACTION_IF FILE_EXISTS ~x~ THEN BEGIN PRINT ~a~ END ELSE BEGIN PRINT ~b~ END",
       "[(ACTION_IF (FILE_EXISTS ~x~) [(PRINT ~a~)] [(PRINT ~b~)])]"},
      {"ACTION_IF FILE_EXISTS_IN_GAME ~sw1h01.itm~ THEN BEGIN END PRINT ~after~",
       "[(ACTION_IF (FILE_EXISTS_IN_GAME ~sw1h01.itm~) [] []) (PRINT ~after~)]"},
      {"ACTION_IF FILE_SIZE ~f~ 0b11 THEN BEGIN ACTION_IF FILE_CONTAINS ~f~ ~a.*b~ THEN BEGIN "
       "MKDIR ~x~ END END",
       "[(ACTION_IF (FILE_SIZE ~f~ 3) [(ACTION_IF (FILE_CONTAINS ~f~ ~a.*b~) [(MKDIR [~x~])] [])] "
       "[])]"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_actions(c.text), c.actions) << c.text;
}

// OR binds tighter than AND here, the reverse of C++, and NOT binds tighter than both. NOT a OR b
// AND c therefore groups as ((NOT a) OR b) AND c. Equal operators group from the left.
TEST(Tp2File, ConditionPrecedence) {
  struct Case {
    std::string condition;
    std::string record;
  };
  const std::vector<Case> cases = {
      {"NOT FILE_EXISTS a OR FILE_EXISTS b AND FILE_EXISTS c",
       "(AND (OR (NOT (FILE_EXISTS ~a~)) (FILE_EXISTS ~b~)) (FILE_EXISTS ~c~))"},
      {"FILE_EXISTS a AND FILE_EXISTS b OR FILE_EXISTS c",
       "(AND (FILE_EXISTS ~a~) (OR (FILE_EXISTS ~b~) (FILE_EXISTS ~c~)))"},
      {"FILE_EXISTS a OR FILE_EXISTS b OR FILE_EXISTS c",
       "(OR (OR (FILE_EXISTS ~a~) (FILE_EXISTS ~b~)) (FILE_EXISTS ~c~))"},
      {"FILE_EXISTS a AND FILE_EXISTS b AND FILE_EXISTS c",
       "(AND (AND (FILE_EXISTS ~a~) (FILE_EXISTS ~b~)) (FILE_EXISTS ~c~))"},
      {"NOT (FILE_EXISTS a AND FILE_EXISTS b)",
       "(NOT (AND (FILE_EXISTS ~a~) (FILE_EXISTS ~b~)))"},
      {"NOT NOT FILE_SIZE f 1", "(NOT (NOT (FILE_SIZE ~f~ 1)))"},
  };
  for (const auto& c : cases) {
    // Both blocks are left empty so that the condition is the only part of the record that varies.
    EXPECT_EQ(parse_actions("ACTION_IF " + c.condition + " THEN BEGIN END"),
              "[(ACTION_IF " + c.record + " [] [])]")
        << c.condition;
  }
}

TEST(Tp2File, Patches) {
  struct Case {
    std::string text;
    std::string patch;
  };
  // Names such as the target of SET or READ_BYTE dump with tildes, while values in expressions
  // drop them, so ~%x%~ becomes %x%, still unexpanded. In SET x = 5 = 6 the first = belongs to SET
  // and the second is a comparison, which makes the value (= 5 6).
  const std::vector<Case> cases = {
      {"SAY INITIAL_MEETING ~Hello~", "(SAY INITIAL_MEETING ~Hello~)"},
      {"SAY 0x10 ~He~ ~She~", "(SAY 0x10 ~He~ ~She~)"},
      {"SAY (8 + 4) @3", "(SAY (+ 8 4) @3)"},
      {"REPLACE ~12345~ ~new text~", "(REPLACE ~12345~ ~new text~)"},
      {"REPLACE_TEXTUALLY ~a.b~ ~%x%~", "(REPLACE_TEXTUALLY ~a.b~ ~%x%~)"},
      {"REPLACE_BCS_BLOCK ~old.bcs~ ~new.bcs~ R_B_B o n",
       "(REPLACE_BCS_BLOCK ~old.bcs~ ~new.bcs~) (REPLACE_BCS_BLOCK ~o~ ~n~)"},
      {"READ_BYTE 0 b READ_SHORT 2 ~s~ READ_LONG 0x10 ~l~",
       "(READ_BYTE 0 ~b~) (READ_SHORT 2 ~s~) (READ_LONG 0x10 ~l~)"},
      {"WRITE_BYTE 0 255 WRITE_SHORT 2 ~%s%~ WRITE_LONG 0x10 1 + 2 * 3",
       "(WRITE_BYTE 0 255) (WRITE_SHORT 2 %s%) (WRITE_LONG 0x10 (+ 1 (* 2 3)))"},
      {"WRITE_ASCII 0x58 ~MYSCRIPT~", "(WRITE_ASCII 0x58 ~MYSCRIPT~)"},
      {"INSERT_BYTES 0x72 8 DELETE_BYTES 0x72 (8)", "(INSERT_BYTES 0x72 8) (DELETE_BYTES 0x72 8)"},
      {"SET ~x~ = 5 SET y = ~%x%~ + 1", "(SET ~x~ 5) (SET ~y~ (+ %x% 1))"},
      {"SET x = 5 = 6", "(SET ~x~ (= 5 6))"},
      {"WHILE ~%i%~ < 3 BEGIN WRITE_BYTE ~%i%~ 0 SET i = ~%i%~ + 1 END",
       "(WHILE (< %i% 3) [(WRITE_BYTE %i% 0) (SET ~i~ (+ %i% 1))])"},
      {"WHILE 0 BEGIN END", "(WHILE 0 [])"},
      {"SET_2DA_ENTRY 0 1 3 ~X~", "(SET_2DA_ENTRY 0 1 3 ~X~)"},
  };
  for (const auto& c : cases) {
    // Patches follow the one file pair of a COPY, and the constraint list after them must stay
    // empty. A patch keyword taken for a file name or a constraint would change the record.
    EXPECT_EQ(parse_actions("COPY ~a~ ~b~ " + c.text), "[(COPY [(~a~ ~b~)] [" + c.patch + "] [])]")
        << c.text;
  }
}

// Comparisons bind tighter than the conditional, and the conditional tighter than * and +, unlike
// in C++. 1 + 2 * 3 = 6 thus reads as 1 + (2 * (3 = 6)), and a + b ? c : d as a + (b ? c : d). A
// chain of conditionals groups from the left.
TEST(Tp2File, ValuePrecedence) {
  struct Case {
    std::string value;
    std::string record;
  };
  // A minus inside a word does not split it, so x-1 is one value while 1 - 2 is a subtraction. A
  // negative number has to be quoted, as in ~-0x10~. The quoted ~1 ~ keeps its tildes in the dump
  // because of its blank.
  const std::vector<Case> cases = {
      {"1 + 2 * 3 = 6", "(+ 1 (* 2 (= 3 6)))"},
      {"2 * 3 = 6", "(* 2 (= 3 6))"},
      {"a ? b : c ? d : e", "(? (? a b c) d e)"},
      {"a AND b OR c", "(AND a (OR b c))"},
      {"a OR b AND c OR d", "(AND (OR a b) (OR c d))"},
      {"NOT a + b", "(+ (NOT a) b)"},
      {"NOT a = b", "(= (NOT a) b)"},
      {"NOT NOT a", "(NOT (NOT a))"},
      {"1 - 2 - 3", "(- (- 1 2) 3)"},
      {"8 / 4 / 2", "(/ (/ 8 4) 2)"},
      {"1 - 2 + 3", "(+ (- 1 2) 3)"},
      {"a < b = c", "(= (< a b) c)"},
      {"a >= b <= c > d", "(> (<= (>= a b) c) d)"},
      {"a ? b + c : d", "(? a (+ b c) d)"},
      {"a + b ? c : d", "(+ a (? b c d))"},
      {"a ? b : c + d", "(+ (? a b c) d)"},
      {"a = b ? c : d", "(? (= a b) c d)"},
      {"a * b ? c : d", "(* a (? b c d))"},
      {"a ? b ? c : d : e", "(? a (? b c d) e)"},
      {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
      {"((a))", "a"},
      {"x-1", "x-1"},  // one word
      {"~-0x10~", "-0x10"},
      {"~1 ~", "~1 ~"},
  };
  for (const auto& c : cases) {
    // IF_EVAL is a constraint and not a patch, so the value lands in the third list of the COPY
    // and the patch list before it stays empty.
    EXPECT_EQ(parse_actions("COPY ~a~ ~b~ IF_EVAL " + c.value),
              "[(COPY [(~a~ ~b~)] [] [(IF_EVAL " + c.record + ")])]")
        << c.value;
  }
}

// Parentheses opened one right after the other reach the grammar as one;
// wherever their groups close, the records are those of every parenthesis
// read on its own.
TEST(Tp2File, ParenthesesOpenedTogether) {
  struct Case {
    std::string value;
    std::string record;
  };
  // The groups close at different places on purpose. In ((1 + (2)) * 3) - 4 two parentheses open
  // together, but one closes before * and the other after 3, so a run of them cannot be dropped as
  // a unit without losing the grouping.
  const std::vector<Case> values = {
      {"(((a)))", "a"},
      {"(((1) + 2) * 3)", "(* (+ 1 2) 3)"},
      {"((1 + 2) * (3))", "(* (+ 1 2) 3)"},
      {"((1 + (2)) * 3) - 4", "(- (* (+ 1 2) 3) 4)"},
      {"((NOT 1) + (2)) * 3", "(* (+ (NOT 1) 2) 3)"},
      {"((1) ? (2) : 3)", "(? 1 2 3)"},
      {"((1 ? 2 : 3) ? 4 : 5)", "(? (? 1 2 3) 4 5)"},
      {"((((a) OR b) AND c) = d)", "(= (AND (OR a b) c) d)"},
      {"NOT ((NOT a) + b)", "(NOT (+ (NOT a) b))"},
  };
  for (const auto& c : values) {
    EXPECT_EQ(parse_actions("COPY ~a~ ~b~ IF_EVAL " + c.value),
              "[(COPY [(~a~ ~b~)] [] [(IF_EVAL " + c.record + ")])]")
        << c.value;
  }
  // Conditions need the same treatment as values. In ((FILE_EXISTS a) AND NOT (FILE_EXISTS b)) OR
  // FILE_EXISTS c the outer group must hold the AND together, since OR would otherwise take its
  // right operand first.
  const std::vector<Case> conditions = {
      {"((FILE_EXISTS a))", "(FILE_EXISTS ~a~)"},
      {"((FILE_EXISTS a) AND NOT (FILE_EXISTS b)) OR FILE_EXISTS c",
       "(OR (AND (FILE_EXISTS ~a~) (NOT (FILE_EXISTS ~b~))) (FILE_EXISTS ~c~))"},
      {"((NOT FILE_EXISTS a) OR FILE_EXISTS b)",
       "(OR (NOT (FILE_EXISTS ~a~)) (FILE_EXISTS ~b~))"},
      {"NOT ((FILE_EXISTS a)) AND FILE_EXISTS b",
       "(AND (NOT (FILE_EXISTS ~a~)) (FILE_EXISTS ~b~))"},
  };
  for (const auto& c : conditions) {
    EXPECT_EQ(parse_actions("ACTION_IF " + c.value + " THEN BEGIN END"),
              "[(ACTION_IF " + c.record + " [] [])]")
        << c.value;
  }
  // The errors are those of the parentheses read one by one: the same
  // token, the same expected tokens.
  struct Error {
    std::string text;
    // Compared only with the start of the output, so a case may leave out the end of a report, as
    // the one for ((a)) does with its list of expected tokens.
    std::string report;
  };
  // Text appended to copy starts at column 54, and text appended to action_if at column 43. In ((1
  // ? 2) : 3) the first ")" is the eighth character, hence column 61.
  const std::string copy = kHead + "BEGIN ~c~ COPY ~a~ ~b~ SET x = ";
  const std::string action_if = kHead + "BEGIN ~c~ ACTION_IF ";
  const std::vector<Error> errors = {
      {copy + "((1 ? 2) : 3)",
       "\n[t.tp2] PARSE ERROR at line 1 column 61-61\nNear Text: )\n"
       "\tsyntax error, unexpected )\n"},
      {copy + "(()",
       "\n[t.tp2] PARSE ERROR at line 1 column 56-56\nNear Text: )\n"
       "\tsyntax error, unexpected ), expecting STRING or ( or NOT\n"},
      {copy + "((1)))",
       "\n[t.tp2] PARSE ERROR at line 1 column 59-59\nNear Text: )\n"
       "\tsyntax error, unexpected )\n"},
      {copy + "(( 1 ) 2)",
       "\n[t.tp2] PARSE ERROR at line 1 column 61-61\nNear Text: 2\n"
       "\tsyntax error, unexpected STRING\n"},
      {copy + "((1)",
       "\n[t.tp2] PARSE ERROR at line 1 column 58-57\nNear Text: \n"
       "\tsyntax error, unexpected end of file\n"},
      {action_if + "((FILE_EXISTS a) THEN BEGIN END",
       "\n[t.tp2] PARSE ERROR at line 1 column 60-63\nNear Text: THEN\n"
       "\tsyntax error, unexpected THEN, expecting ) or AND or OR\n"},
      {action_if + "((a)) THEN",
       "\n[t.tp2] PARSE ERROR at line 1 column 45-45\nNear Text: a\n"},
  };
  for (const auto& e : errors) {
    TestRun t;
    EXPECT_EQ(parse(t, e.text).substr(0, 7), "error: ") << e.text;
    // take_out has to come after the parse, which writes the report.
    EXPECT_EQ(t.take_out().substr(0, e.report.size()), e.report) << e.text;
  }
}

// What the parsed expressions evaluate to: precedence, wrap-around and
// short-circuits, through the grammar.
TEST(Tp2File, ValuesEvaluate) {
  struct Case {
    std::string value;
    int32_t result;
  };
  // Arithmetic wraps at 32 bits: 0 - 2147483647 - 2 is one below INT_MIN and gives INT_MAX.
  // Division by zero gives 0, and INT_MIN / -1, which overflows in plain C++, gives INT_MIN. The
  // cases with %undefined% show that AND and OR skip the right side once the left one decides.
  // NAME1 counts as 8, so adding x gives 13.
  const std::vector<Case> cases = {
      {"1 + 2 * 3", 7}, {"1 + 2 * 3 = 6", 1}, {"2 * 3 = 6", 0}, {"(2 * 3) = 6", 1},
      {"2147483647 + 1", INT_MIN}, {"0 - 2147483647 - 2", INT_MAX}, {"7 / 0", 0},
      {"~-2147483648~ / ~-1~", INT_MIN}, {"~-0x10~", -16}, {"1_000", 1000},
      {"0 AND ~%undefined%~", 0}, {"1 OR ~%undefined%~", 1},
      {"1 ? 2 : 3 ? 4 : 5", 4},  // (1 ? 2 : 3) ? 4 : 5
      {"0 ? 2 : 0 ? 4 : 5", 5}, {"NOT 0 + 1", 2}, {"NAME1 + ~%x%~", 13}, {"~%x%~ * ~%x%~", 25},
      {"3 > 2 AND 2 > 1", 1}, {"1 AND 0 OR 1", 1},  // 1 AND (0 OR 1)
  };
  for (const auto& c : cases) {
    TestRun t;
    // The record holds %x% as text, so x must have its value before eval_expr runs.
    set_variable(*t, "x", "5");
    Tp2File file = parse_text(*t, "t.tp2", kHead + "BEGIN ~c~ COPY ~a~ ~b~ SET v = " + c.value,
                              "parsing .tp2 files",
                              [&](LexBuffer& buffer) { return parse_tp2_file(*t, buffer); });
    // These references point into file, which must stay alive while they are used. at and std::get
    // throw when the record has another shape, so a wrong parse fails the test and does not read a
    // wrong member.
    const auto& copy = std::get<CopySpec>(file.components.at(0).actions.at(0).kind);
    const auto& set = std::get<patch::Set>(copy.patches.at(0).kind);
    EXPECT_EQ(eval_expr(*t, set.value), c.result) << c.value;
  }
}

TEST(Tp2File, ErrorsArePositionedAtTheirToken) {
  struct Case {
    std::string text;
    std::string report;
  };
  // Columns count from 1, include both ends and cover the tildes, so ~ten~ spans 57-61. They
  // restart on a new line. At the end of the input the token is empty and its end lies one before
  // its start, as in 41-40. A comment that is never closed is reported at its opening two
  // characters.
  const std::vector<Case> cases = {
      {kHead + "BEGIN ~c~ ACTION_IF FILE_SIZE ~f~ ~ten~ THEN BEGIN END",
       "\n[t.tp2] PARSE ERROR at line 1 column 57-61\nNear Text: ~ten~\n\tNot An Integer\n"},
      {kHead + "BEGIN ~c~\n  RANDOM_SEED abc PRINT ~x~",
       "\n[t.tp2] PARSE ERROR at line 2 column 15-17\nNear Text: abc\n\tNot An Integer\n"},
      {kHead + "BEGIN ~c~ UNINSTALL ~x.tp2~ 1.5",
       "\n[t.tp2] PARSE ERROR at line 1 column 51-53\nNear Text: 1.5\n\tNot An Integer\n"},
      {kHead + "BEGIN ~c~ COPY ~a~ ~b~ IF_SIZE_IS ~~ PRINT ~x~",
       "\n[t.tp2] PARSE ERROR at line 1 column 57-58\nNear Text: ~~\n\tNot An Integer\n"},
      {kHead + "BEGIN ~c~ COPY ~a~ PRINT ~x~",
       "\n[t.tp2] PARSE ERROR at line 1 column 42-46\nNear Text: PRINT\n"
       "\tsyntax error, unexpected PRINT, expecting STRING\n"},
      {kHead + "BEGIN ~c~ COPY GLOB + ~a~ ~b~",
       "\n[t.tp2] PARSE ERROR at line 1 column 43-43\nNear Text: +\n"},
      {kHead + "BEGIN ~c~ COPY ~a~ ~b~ SET x = -0x10",
       "\n[t.tp2] PARSE ERROR at line 1 column 54-54\nNear Text: -\n"},
      {kHead + "BEGIN ~c~ COPY ~a~ ~b~ SET x = 1 +",
       "\n[t.tp2] PARSE ERROR at line 1 column 57-56\nNear Text: \n"
       "\tsyntax error, unexpected end of file, expecting STRING or ( or NOT\n"},
      {"AUTHOR ~a~", "\n[t.tp2] PARSE ERROR at line 1 column 1-6\nNear Text: AUTHOR\n"
                     "\tsyntax error, unexpected AUTHOR, expecting BACKUP\n"},
      {kHead + "BEGIN ~c~ ADD_KIT ~a~ ~b~ SAY ~l~ SAY ~m~ SAY ~h~",
       "\n[t.tp2] PARSE ERROR at line 1 column 49-51\nNear Text: SAY\n"},
      {kHead + "LANGUAGE ~English~", "\n[t.tp2] PARSE ERROR at line 1 column 41-40\n"},
      {kHead + "BEGIN ~c~ PRINT @", "\n[t.tp2] LEXER ERROR at line 1 column 39-39\nNear Text: @\n"
                                    "\tinvalid character [@]\n"},
      {kHead + "/* never closed", "\n[t.tp2] LEXER ERROR at line 1 column 23-24\n"},
  };
  for (const auto& c : cases) {
    TestRun t;
    EXPECT_EQ(parse(t, c.text).substr(0, 7), "error: ") << c.text;
    std::string out = t.take_out();
    EXPECT_EQ(out.substr(0, c.report.size()), c.report) << c.text;
    // After the positioned report the output must also name the step and the file, for lexer
    // errors as well as parser errors.
    EXPECT_NE(out.find("ERROR: parsing [t.tp2]: "), std::string::npos) << c.text;
  }
}

// Hostile sizes end in a record or a positioned report, never a crash, and
// take time in proportion to the input.
TEST(Tp2File, LongListsDeepExpressionsAndNestedBlocks) {
  {
    TestRun t;  // 100,000 actions in one component
    std::string text = kHead + "BEGIN ~c~\n";
    for (int i = 0; i < 100000; ++i) text += "COPY ~a" + std::to_string(i) + "~ ~override~\n";
    Tp2File file = parse_text(*t, "t.tp2", text, "parsing .tp2 files",
                              [&](LexBuffer& buffer) { return parse_tp2_file(*t, buffer); });
    // ASSERT stops the test here, so back() below is not called on an empty list.
    ASSERT_EQ(file.components.at(0).actions.size(), 100000u);
    EXPECT_EQ(dump(file.components[0].actions.back()), "(COPY [(~a99999~ ~override~)] [] [])");
  }
  {
    // Parentheses vanish from the record, leaving 1. An even number of NOTs over 5 also gives 1,
    // because the first turns 5 into 0 and each later pair cancels out. The sum adds 1 to 0 depth
    // times and gives depth.
    TestRun t;  // expressions 100,000 deep: nested parentheses, NOTs, a long sum
    const int depth = 100000;
    std::string parens = std::string(depth, '(') + "1" + std::string(depth, ')');
    std::string nots;
    std::string sum = "0";
    for (int i = 0; i < depth; ++i) nots += "NOT ";
    for (int i = 0; i < depth; ++i) sum += " + 1";
    Tp2File file = parse_text(
        *t, "t.tp2",
        kHead + "BEGIN ~c~ COPY ~a~ ~b~ SET p = " + parens + " SET n = " + nots + "5 SET s = " + sum,
        "parsing .tp2 files", [&](LexBuffer& buffer) { return parse_tp2_file(*t, buffer); });
    const auto& copy = std::get<CopySpec>(file.components.at(0).actions.at(0).kind);
    ASSERT_EQ(copy.patches.size(), 3u);
    EXPECT_EQ(eval_expr(*t, std::get<patch::Set>(copy.patches[0].kind).value), 1);
    EXPECT_EQ(eval_expr(*t, std::get<patch::Set>(copy.patches[1].kind).value), 1);
    EXPECT_EQ(eval_expr(*t, std::get<patch::Set>(copy.patches[2].kind).value), depth);
  }
  {
    TestRun t;  // a 10 MB string
    std::string big(10 << 20, 'x');
    // Only the length is compared, so a failure does not print 10 MB. The expected length is that
    // of the same dump around an empty string plus the size of the big one.
    EXPECT_EQ(parse(t, kHead + "BEGIN ~c~ PRINT ~" + big + "~").size(),
              big.size() + std::string("(TP2 ~b~ ~a~ [] [] [(BEGIN ~c~ [(PRINT ~~)])] [])").size());
  }
  // Blocks nest up to the limit; one more is reported at its BEGIN.
  auto nested_ifs = [](int depth) {
    std::string text = kHead + "BEGIN ~c~\n";
    for (int i = 0; i < depth; ++i) text += "ACTION_IF FILE_EXISTS ~f~ THEN BEGIN\n";
    for (int i = 0; i < depth; ++i) text += "END\n";
    return text;
  };
  {
    TestRun t;
    EXPECT_EQ(parse(t, nested_ifs(kMaxBlockDepth)).substr(0, 7), "(TP2 ~b");
  }
  // One level too many and 10,000 levels must give the same report, since parsing stops at the
  // first BEGIN over the limit.
  for (int depth : {kMaxBlockDepth + 1, 10000}) {
    TestRun t;
    EXPECT_EQ(parse(t, nested_ifs(depth)), "error: blocks nested more than 1000 deep");
    std::string report = "\n[t.tp2] PARSE ERROR at line 1002 column 32-36\nNear Text: BEGIN\n";
    EXPECT_EQ(t.take_out().substr(0, report.size()), report);
  }
  {
    TestRun t;  // WHILE bodies count as blocks too, and so does ELSE
    // None of these bodies is closed, so the depth error has to come before the end of the input
    // is reached.
    std::string text = kHead + "BEGIN ~c~ COPY ~a~ ~b~";
    for (int i = 0; i < 10000; ++i) text += " WHILE 0 BEGIN";
    EXPECT_EQ(parse(t, text), "error: blocks nested more than 1000 deep");
    std::string elses = kHead + "BEGIN ~c~";
    // Each THEN block closes at once and only the ELSE blocks stay open, so the limit can be
    // reached here only if ELSE counts.
    for (int i = 0; i < 10000; ++i) elses += " ACTION_IF FILE_EXISTS f THEN BEGIN END ELSE BEGIN";
    EXPECT_EQ(parse(t, elses), "error: blocks nested more than 1000 deep");
  }
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// One line per part of the file, for the golden dumps of the sample mods.
std::string dump_lines(const Tp2File& file) {
  // Each flag, language and component gets its own line, so a difference from the golden file
  // points at one part. The ALLOW_MISSING list is written even when empty.
  std::string out = "BACKUP ~" + file.backup + "~\nAUTHOR ~" + file.author + "~\n";
  for (const Flag& flag : file.flags) out += dump(flag) + "\n";
  out += "ALLOW_MISSING [";
  for (size_t i = 0; i < file.allow_missing.size(); ++i) {
    out += (i ? " ~" : "~") + file.allow_missing[i] + "~";
  }
  out += "]\n";
  for (const Language& language : file.languages) out += dump(language) + "\n";
  for (const Component& component : file.components) out += dump(component) + "\n";
  return out;
}

// The sample mods of tests/fixtures/tp2 against their golden dumps (which
// ORVEX_UPDATE_GOLDEN=1 rewrites; check them by hand then).
// A million NOTs, or a million parentheses around a value, are valid
// input of a few megabytes: they parse into a flat record, evaluate and are
// freed without recursion (and take a few parser stack entries, not a
// million; the benchmark tp2_memory_bench measures the memory).
TEST(Tp2File, MillionDeepExpressions) {
  const size_t depth = 1000000;
  std::string nots;
  for (size_t i = 0; i < depth; ++i) nots += "NOT ";
  const std::string parens = std::string(depth, '(') + "7" + std::string(depth, ')');
  // All 100,000 parentheses open together, but each closes after its own "+ 1", so unlike parens
  // they cannot collapse around a single value.
  std::string left = std::string(depth / 10, '(') + "0";  // ((0 + 1) + 1) ...
  for (size_t i = 0; i < depth / 10; ++i) left += " + 1)";
  struct Case {
    std::string value;
    int32_t result;
    // Operators and values each count as one node, parentheses as none. NOT before parens plus 1
    // has four: NOT, 7, + and 1. The sum in left has its 0 and two more for each step, 200,001 in
    // all.
    size_t nodes;
  };
  const std::vector<Case> cases = {
      {nots + "5", 1, depth + 1},  // an even number of NOTs
      {"NOT " + nots + "5", 0, depth + 2},
      {parens, 7, 1},
      {"NOT " + parens + " + 1", 1, 4},
      {left, static_cast<int32_t>(depth / 10), 2 * (depth / 10) + 1},
  };
  for (const auto& c : cases) {
    TestRun t;
    Tp2File file = parse_text(*t, "t.tp2", kHead + "BEGIN ~c~ COPY ~a~ ~b~ SET v = " + c.value,
                              "parsing .tp2 files",
                              [&](LexBuffer& buffer) { return parse_tp2_file(*t, buffer); });
    const auto& copy = std::get<CopySpec>(file.components.at(0).actions.at(0).kind);
    const ValueExpr& value = std::get<patch::Set>(copy.patches.at(0).kind).value;
    // Only the first 20 characters go into the message, as the whole value can be several
    // megabytes.
    EXPECT_EQ(value.size(), c.nodes) << c.value.substr(0, 20);
    EXPECT_EQ(eval_expr(*t, value), c.result) << c.value.substr(0, 20);
  }
  for (const std::string& condition :
       {nots + "FILE_EXISTS a", std::string(depth, '(') + "FILE_EXISTS a" + std::string(depth, ')')}) {
    TestRun t;
    Tp2File file = parse_text(
        *t, "t.tp2", kHead + "BEGIN ~c~ ACTION_IF " + condition + " THEN BEGIN END",
        "parsing .tp2 files", [&](LexBuffer& buffer) { return parse_tp2_file(*t, buffer); });
    const auto& action_if = std::get<action::ActionIf>(file.components.at(0).actions.at(0).kind);
    // Each NOT adds a node on top of FILE_EXISTS, while the parentheses leave FILE_EXISTS as the
    // only one. The first letter tells which of the two conditions this is.
    EXPECT_EQ(action_if.condition.size(), condition[0] == 'N' ? depth + 1 : 1);
  }
}

// Expression records hold their nodes in blocks that never move: copies and
// moves of trees of every size keep every node and its children.
TEST(Tp2File, ExpressionRecordsCopyAndMove) {
  // NOT 0 takes 2 nodes and each term 5 more: +, the conditional and its three operands. These
  // counts therefore give trees of 2, 7, 12, 32, 37 and 5002 nodes.
  for (int terms : {0, 1, 2, 6, 7, 1000}) {
    TestRun t;
    std::string sum = "NOT 0";
    for (int i = 0; i < terms; ++i) sum += " + (" + std::to_string(i) + " ? 1 : 0)";
    Tp2File file = parse_text(*t, "t.tp2", kHead + "BEGIN ~c~ COPY ~a~ ~b~ SET v = " + sum,
                              "parsing .tp2 files",
                              [&](LexBuffer& buffer) { return parse_tp2_file(*t, buffer); });
    const auto& copy = std::get<CopySpec>(file.components.at(0).actions.at(0).kind);
    const ValueExpr& parsed = std::get<patch::Set>(copy.patches.at(0).kind).value;
    ValueExpr copied = parsed;
    // Starts with a tree of its own, so the assignment below has to replace existing nodes and not
    // just fill an empty record.
    ValueExpr assigned = value_literal("9");
    assigned = copied;
    ValueExpr moved = std::move(copied);
    EXPECT_TRUE(copied.empty());  // NOLINT(bugprone-use-after-move): moved from
    for (const ValueExpr* tree : std::vector<const ValueExpr*>{&parsed, &assigned, &moved}) {
      EXPECT_EQ(tree->size(), 5u * static_cast<size_t>(terms) + 2) << terms;
      EXPECT_EQ(dump(*tree), dump(parsed)) << terms;
      // NOT 0 gives 1 and each term gives 1 except the one for i = 0, which gives 0. With 7 terms
      // that is 1 + 6 = 7, so the result equals the number of terms, apart from 1 when there are
      // none.
      EXPECT_EQ(eval_expr(*t, *tree), terms == 0 ? 1 : terms) << terms;
    }
  }
}

// Groups that open apart and conditionals inside conditionals take parser
// stack as they nest: up to the limit they parse, one more is reported at
// its "(" or "?".
TEST(Tp2File, ExpressionNestingIsBounded) {
  struct Case {
    std::string open;   // one level
    std::string close;  // its end
    // Must occur in open, because its position there is used to work out the expected column.
    std::string token;  // the token one level too deep
  };
  // In contrast to parentheses opened one right after the other, each group here has a value or an
  // operator before the next one, so every level counts toward the limit.
  const std::vector<Case> cases = {
      {"1 + (", ")", "("},
      {"NOT (", ")", "("},
      {"(1 + ", ")", "("},  // a group opened after a value of its run
      {"1 ? ", " : 2", "?"},
      {"(1 ? ", " : 2)", "("},  // parentheses and conditionals count together
  };
  const std::string prefix = kHead + "BEGIN ~c~ COPY ~a~ ~b~ SET v = ";
  for (const auto& c : cases) {
    auto nested = [&](size_t levels) {
      std::string value;
      for (size_t i = 0; i < levels; ++i) value += c.open;
      value += "1";
      for (size_t i = 0; i < levels; ++i) value += c.close;
      return prefix + value;
    };
    const bool both = c.open == "(1 ? ";
    // One level of "(1 ? " holds a parenthesis and a conditional and uses up two of the limit, so
    // only half as many levels fit.
    const size_t fits = both ? kMaxExpressionDepth / 2 : kMaxExpressionDepth;
    {
      TestRun t;
      EXPECT_EQ(parse(t, nested(fits)).substr(0, 7), "(TP2 ~b") << c.open;
    }
    TestRun t;
    // The message must come from the nesting check and not from a syntax error, which is why the
    // text closes all its levels properly.
    EXPECT_EQ(parse(t, nested(fits + 1)), "error: expressions nested more than 1000 deep")
        << c.open;
    // Skips the prefix, the levels that fit and the part of the next level before the token; the 1
    // is there because columns start at 1. With the limit of 1000, "1 + (" gives 53 + 5000 + 4 + 1
    // = 5058, and "(1 ? ", with 500 levels, gives 53 + 2500 + 0 + 1 = 2554.
    const std::string column =
        std::to_string(prefix.size() + fits * c.open.size() + c.open.find(c.token) + 1);
    const std::string report = "\n[t.tp2] PARSE ERROR at line 1 column " + column + "-" +
                               column + "\nNear Text: " + c.token + "\n";
    EXPECT_EQ(t.take_out().substr(0, report.size()), report) << c.open;
  }
}

TEST(Tp2File, SampleModsParseIntoTheirRecords) {
  // ORVEX_SOURCE_DIR has to be defined by the build as a string literal. The path made from it
  // also appears in the line that read_tp2_file prints, so both use the same string.
  const std::string directory = std::string(ORVEX_SOURCE_DIR) + "/tests/fixtures/tp2/";
  for (const char* name : {"swords", "kits"}) {
    TestRun t;
    Tp2File file = read_tp2_file(*t, directory + name + ".tp2");
    EXPECT_EQ(t.take_out(), "[" + directory + name + ".tp2] parsed\n");
    const std::string golden = directory + name + ".dump";
    // Only the presence of the variable counts, so even the value 0 rewrites the file. The write
    // comes before the comparison, which then reads back the dump just written.
    if (std::getenv("ORVEX_UPDATE_GOLDEN")) testing::write_bytes(golden, dump_lines(file));
    EXPECT_EQ(dump_lines(file), testing::read_bytes(golden)) << name;
  }
}

}  // namespace
}  // namespace orvex
