/*
 * Checks the variable table, the predefined names, both substitutions and the two evaluators,
 * mostly through tables of inputs and expected results. Expressions are written as text and turned
 * into trees by a small reader, so that a row stays on one line. The single-scan substitution is
 * also compared with a plain key-by-key replacement on random strings. Captured output is checked
 * along with results, which shows that messages appear when due and that operands that do not
 * decide are left unevaluated. The condition tests share a fixture that writes a sample game and
 * two plain files into a temporary directory.
 */
#include "installer/var.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "core/util_failure.h"
#include "core/util_regex.h"
#include "dialogues/dc.h"
#include "dialogues/dlg.h"
#include "fixtures/sample_game.h"
#include "fixtures/test_run.h"
#include "installer/var_state.h"
#include "resources/load_state.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;
using namespace tp2;

// Reads the dump form of an expression back ("(+ 1 (* 2 3))", literals bare
// or between tildes), so that the tables below can write expressions
// compactly. Test inputs are small; recursion is fine here.
class DumpReader {
 public:
  // Keeps a view, so the text must outlive the reader.
  explicit DumpReader(std::string_view text) : text_(text) {}
  // Reads one expression and leaves the position just after it, which is what lets operands be
  // read by calling it again. The input must be well formed.
  ValueExpr read() {
    skip();
    // Between tildes a literal may hold spaces or be empty, as in ~1 ~ and ~~, which the bare form
    // cannot express.
    if (text_[i_] == '~') {
      size_t end = text_.find('~', i_ + 1);
      ValueExpr v = value_literal(std::string(text_.substr(i_ + 1, end - i_ - 1)));
      i_ = end + 1;
      return v;
    }
    // A bare literal stops before a ")" without consuming it, so that close still finds it. A
    // minus sign here is part of the literal; as an operator it comes right after "(".
    if (text_[i_] != '(') {
      size_t start = i_;
      while (i_ < text_.size() && text_[i_] != ' ' && text_[i_] != ')') ++i_;
      return value_literal(std::string(text_.substr(start, i_ - start)));
    }
    ++i_;
    size_t start = i_;
    while (text_[i_] != ' ') ++i_;
    std::string op(text_.substr(start, i_ - start));
    ValueExpr a = read();
    // NOT has one operand, so it must return before the second read.
    if (op == "NOT") return close(value_not(std::move(a)));
    ValueExpr b = read();
    // The order in which the arguments are evaluated does not matter: the first two operands are
    // already read, and read() here touches only the reader's position.
    if (op == "?") return close(value_conditional(std::move(a), std::move(b), read()));
    if (op == "+") return close(value_binary<value::Add>(std::move(a), std::move(b)));
    if (op == "-") return close(value_binary<value::Subtract>(std::move(a), std::move(b)));
    if (op == "*") return close(value_binary<value::Multiply>(std::move(a), std::move(b)));
    if (op == "/") return close(value_binary<value::Divide>(std::move(a), std::move(b)));
    if (op == "=") return close(value_binary<value::Equal>(std::move(a), std::move(b)));
    if (op == "AND") return close(value_binary<value::And>(std::move(a), std::move(b)));
    if (op == "OR") return close(value_binary<value::Or>(std::move(a), std::move(b)));
    if (op == ">") return close(value_binary<value::Greater>(std::move(a), std::move(b)));
    if (op == ">=") return close(value_binary<value::GreaterEqual>(std::move(a), std::move(b)));
    if (op == "<") return close(value_binary<value::Less>(std::move(a), std::move(b)));
    if (op == "<=") return close(value_binary<value::LessEqual>(std::move(a), std::move(b)));
    // An unknown operator fails the test but still returns a tree, so the remaining rows run.
    ADD_FAILURE() << "bad operator " << op;
    return a;
  }

 private:
  void skip() {
    while (text_[i_] == ' ') ++i_;
  }
  // The operands have been read by the time this runs, so the next character other than a space
  // must be the ")" of this expression. Consuming it puts the caller at its next operand.
  ValueExpr close(ValueExpr v) {
    skip();
    EXPECT_EQ(text_[i_], ')');
    ++i_;
    return v;
  }
  std::string_view text_;
  size_t i_ = 0;
};

ValueExpr expr(std::string_view text) { return DumpReader(text).read(); }

TEST(Predefined, TheNamesAndTheirValues) {
  struct Case { const char* name; int32_t value; };
  // Includes names that share a value, such as NAME2 with STORE_NAME and BIO with EXISTANCE5.
  const Case cases[] = {
      {"NAME1", 8},           {"NAME2", 12},          {"STORE_NAME", 12},
      {"UNIDENTIFIED_DESC", 80}, {"DESC", 84},        {"IDENTIFIED_DESC", 84},
      {"INITIAL_MEETING", 164}, {"BIO", 460},         {"EXISTANCE5", 460},
      {"EXISTANCE1", 444},    {"HIDDEN_IN_SHADOWS", 444}, {"SET_A_TRAP", 452},
      {"AREA_FOREST", 248},   {"RESPONSE_TO_COMPLIMENT2", 388}, {"SELECT_RARE2", 420},
  };
  for (const auto& c : cases) EXPECT_EQ(predefined_value(c.name), c.value) << c.name;
  // Near misses: one character too many, wrong case, a bare prefix, another spelling, nothing at
  // all and a trailing space. A lookup that accepted the nearest row would fail here.
  for (const char* other : {"NAME10", "name1", "NAME", "EXISTENCE1", "", "AREA_CITY "}) {
    EXPECT_EQ(predefined_value(other), std::nullopt) << other;
  }
}

TEST(Substitution, Table) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> variables;
    std::string text;
    std::string variables_only;  // substitute_variables
    std::string all;             // substitute_all
  };
  // One expected text below is split into two literals because the 8 would otherwise be read as a
  // further digit of the hex escape before it.
  const Case cases[] = {
      {{{"x", "5"}}, "%x%", "5", "5"},
      {{{"x", "5"}}, "%x%%x% x %y%", "55 x %y%", "55 x %y%"},
      {{}, "NAME1", "NAME1", "8"},
      {{}, "NAME10 xNAME1 _NAME1 NAME1_ 1NAME1 name1", "NAME10 xNAME1 _NAME1 NAME1_ 1NAME1 name1",
       "NAME10 xNAME1 _NAME1 NAME1_ 1NAME1 name1"},
      {{}, "(NAME1),\"BIO\".DESC-HURT", "(NAME1),\"BIO\".DESC-HURT", "(8),\"460\".84-244"},
      // Bytes above 127 are not word characters.
      {{}, "\xe9NAME1\xe9", "\xe9NAME1\xe9", "\xe9" "8\xe9"},
      // A variable's value is substituted for predefined names too.
      {{{"where", "NAME2"}}, "%where%", "NAME2", "12"},
      // Overlapping keys: the leftmost wins.
      {{{"a", "1"}, {"b", "2"}}, "%a%b%", "1b%", "1b%"},
      // Values are inserted as they are, never scanned again.
      {{{"a", "%b%"}, {"b", "2"}}, "%a%", "%b%", "%b%"},
      {{{"a", "1"}}, "100% of %a%%", "100% of 1%", "100% of 1%"},
      // A name may hold a percent sign, or be empty.
      {{{"a%b", "Z"}}, "%a%b% %a%", "Z %a%", "Z %a%"},
      {{{"", "E"}}, "%%x%%", "ExE", "ExE"},
      {{{"SOURCE_DIRECTORY", "mymod/data"}}, "%SOURCE_DIRECTORY%/a.itm", "mymod/data/a.itm",
       "mymod/data/a.itm"},
  };
  for (const auto& c : cases) {
    // A new run for each row keeps the variables of one row out of the next.
    TestRun t;
    for (const auto& [name, value] : c.variables) set_variable(*t, name, value);
    EXPECT_EQ(substitute_variables(*t, c.text), c.variables_only) << c.text;
    EXPECT_EQ(substitute_all(*t, c.text), c.all) << c.text;
  }
}

// The single scan against the one-after-the-other replacement (each key by
// plain search, each predefined name by a \b...\b regular expression), on
// random strings whose keys do not overlap and whose values hold no key.
TEST(Substitution, SameAsReplacingOneKeyAfterTheOther) {
  // The values cover an empty one, a lone "%", and two holding predefined names, which
  // substitute_all must then replace.
  const std::vector<std::pair<std::string, std::string>> variables = {
      {"x", "5"}, {"long_name", "value with NAME1"}, {"k9", ""}, {"T", "%"}, {"u", "BIO"}};
  // Besides real keys and names there are near misses: an unset variable, a lone "%", and NAME10
  // and BIO_, which merely contain a predefined name.
  const std::vector<std::string> tokens = {
      "%x%", "%long_name%", "%k9%", "%T%", "%u%", "%unset%", "NAME1", "NAME10", "BIO", "DESC",
      "STORE_NAME", "x", "name1", "12", "_", "\xe9", "%", "SELECT_RARE1", "BIO_"};
  // One of these follows each token. None is a "%" or a word character, so neighbouring tokens
  // cannot join into a new key or a longer word.
  const std::string separators[] = {" ", "(", ")", ",", "-", ".", "\"", "\xff", "\t"};
  TestRun t;
  for (const auto& [name, value] : variables) set_variable(*t, name, value);
  std::vector<Regex> names;
  std::vector<std::string> values;
  // These are the predefined names that the tokens and the variable values can bring into a
  // string; the reference needs no others.
  for (const char* name : {"NAME1", "BIO", "DESC", "STORE_NAME", "SELECT_RARE1"}) {
    names.emplace_back(std::string("\\b") + name + "\\b", Regex::kCaseSensitive);
    values.push_back(std::to_string(*predefined_value(name)));
  }
  // The fixed seed gives the same strings on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // From 0 to 7 tokens, so the empty string is tried too.
    int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
      text += tokens[random() % tokens.size()];
      text += separators[random() % std::size(separators)];
    }
    std::string expected = text;
    for (const auto& [name, value] : variables) {
      std::string key = "%" + name + "%";
      std::string replaced;
      size_t from = 0;
      // `from` moves past the key just replaced, and the value goes to a separate string, so it is
      // not searched again for the same key. For "a%x%b" the key is found at 1, "a5" is collected,
      // `from` becomes 4 and the final "b" is added after the loop.
      for (size_t at; (at = expected.find(key, from)) != std::string::npos; from = at + key.size()) {
        replaced += expected.substr(from, at - from) + value;
      }
      expected = replaced + expected.substr(from);
    }
    EXPECT_EQ(substitute_variables(*t, text), expected) << text;
    // Goes on from the text with variables already replaced, the same order as in substitute_all.
    for (size_t i = 0; i < names.size(); ++i) expected = names[i].replace_all(expected, values[i]);
    EXPECT_EQ(substitute_all(*t, text), expected) << text;
  }
}

TEST(SetVariable, ReplacesAndTracesWithDebugAssign) {
  TestRun t;
  set_variable(*t, "x", "1");
  set_variable(*t, "x", "2");
  EXPECT_EQ(variable_value(*t, "x"), "2");
  EXPECT_EQ(variable_value(*t, "y"), std::nullopt);
  // Without the setting neither assignment prints anything.
  EXPECT_EQ(t.take_out(), "");

  // The setting is read at each assignment, so it takes effect in the middle of a run.
  t->settings().debug_assign = true;
  set_variable(*t, "SOURCE_DIRECTORY", "mymod/data");
  EXPECT_EQ(t.take_out(), "Processing SET ~SOURCE_DIRECTORY~ = ~mymod/data~\n");
}

TEST(SetVariable, DialogueScriptTextsGetTheVariables) {
  TestRun t;
  // Called before any variable exists: the reference stays, while trailing spaces and the carriage
  // return are dropped regardless.
  EXPECT_EQ(display_script_text(*t, "Kit(Player1,%MYKIT%)  \r\nTrue()"),
            "Kit(Player1,%MYKIT%)\nTrue()");
  // The first variable of the run, and so the call that connects the dialogue tools to the table.
  set_variable(*t, "MYKIT", "38");
  EXPECT_EQ(display_script_text(*t, "Kit(Player1,%MYKIT%)  \r\nTrue()"), "Kit(Player1,38)\nTrue()");
  // The D compiler's texts too.
  EXPECT_EQ(substitute_script_text(*t, "SetGlobal(\"%MYKIT%\",\"GLOBAL\",%MYKIT%)"),
            "SetGlobal(\"38\",\"GLOBAL\",38)");
  // Predefined names are words of the scripts too (MORALE is a stat).
  EXPECT_EQ(display_script_text(*t, "CheckStatGT(Myself,10,MORALE)"),
            "CheckStatGT(Myself,10,MORALE)");
  // NAME1 would become 8 under substitute_all, so this fails if scripts are ever given the full
  // substitution.
  EXPECT_EQ(substitute_script_text(*t, "See(NAME1)"), "See(NAME1)");
}

TEST(EvalExpr, Table) {
  struct Case {
    const char* expression;  // dump form
    int32_t value;
  };
  // Some rows worked out: 4294967296 is 2^32 and wraps to 0; ~-%x%~ becomes "-5" before it is
  // parsed; in (= 2 (= 3 3)) the inner comparison gives 1, and 2 is not 1.
  const Case cases[] = {
      // Literals: the integer forms, variables and predefined names.
      {"1_000", 1000}, {"~-0x10~", -16}, {"0b101", 5}, {"0o17", 15}, {"0XfF", 255},
      {"0xFFFFFFFF", -1}, {"4294967296", 0}, {"%x%", 5}, {"NAME1", 8}, {"~%x%%x%~", 55},
      {"~-%x%~", -5},
      // Wrap-around, division.
      {"(+ 2147483647 1)", INT_MIN}, {"(- -2147483648 1)", INT_MAX}, {"(* 65536 65536)", 0},
      {"(* -1 -2147483648)", INT_MIN}, {"(/ 7 0)", 0}, {"(/ -7 2)", -3}, {"(/ 7 -2)", -3},
      {"(/ -2147483648 -1)", INT_MIN}, {"(/ -2147483648 1)", INT_MIN},
      // Comparisons are signed and give 0 or 1.
      {"(< -1 0)", 1}, {"(> 0xFFFFFFFF 0)", 0}, {"(= 0xFFFFFFFF -1)", 1}, {"(>= 3 3)", 1},
      {"(<= 4 3)", 0}, {"(= 2 (= 3 3))", 0},
      // Logic gives 0 or 1; ?: gives the branch.
      {"(AND 5 7)", 1}, {"(AND 5 0)", 0}, {"(OR 0 9)", 1}, {"(OR 0 0)", 0}, {"(NOT 0)", 1},
      {"(NOT 5)", 0}, {"(? 2 10 20)", 10}, {"(? 0 10 20)", 20},
      // Short-circuits: the side that does not decide is never read.
      {"(AND 0 %undefined%)", 0}, {"(OR 1 %undefined%)", 1}, {"(? 1 5 %undefined%)", 5},
      {"(? 0 %undefined% 6)", 6}, {"(AND (OR 0 1) (? 0 %u% (NOT 0)))", 1},
  };
  for (const auto& c : cases) {
    TestRun t;
    set_variable(*t, "x", "5");
    EXPECT_EQ(eval_expr(*t, expr(c.expression)), c.value) << c.expression;
    // Evaluating an undefined literal would print an error and throw, so silence confirms that the
    // operands that do not decide were skipped.
    EXPECT_EQ(t.take_out(), "") << c.expression;
  }
}

TEST(EvalExpr, NotAnIntegerNamesTheLiteralBeforeAndAfterSubstitution) {
  struct Case { const char* expression; const char* message; };
  // Covers text that substitution leaves unchanged, text it changes ("%x%a" becomes "5a"), a plus
  // sign, an empty literal and a trailing space. The last two rows show that the message names the
  // failing literal and not the whole expression.
  const Case cases[] = {
      {"%y%", "ERROR: cannot convert ~%y%~ (or ~%y%~) to an integer\n"},
      {"NAME10", "ERROR: cannot convert ~NAME10~ (or ~NAME10~) to an integer\n"},
      {"~+5~", "ERROR: cannot convert ~+5~ (or ~+5~) to an integer\n"},
      {"~%x%a~", "ERROR: cannot convert ~%x%a~ (or ~5a~) to an integer\n"},
      {"~~", "ERROR: cannot convert ~~ (or ~~) to an integer\n"},
      {"(AND 1 %y%)", "ERROR: cannot convert ~%y%~ (or ~%y%~) to an integer\n"},
      {"(+ NAME1 ~1 ~)", "ERROR: cannot convert ~1 ~ (or ~1 ~) to an integer\n"},
  };
  for (const auto& c : cases) {
    TestRun t;
    set_variable(*t, "x", "5");
    try {
      eval_expr(*t, expr(c.expression));
      // Reached only when no exception was thrown.
      ADD_FAILURE() << c.expression;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "Not An Integer");
    }
    // The message is logged before the throw, so it can still be read after the catch.
    EXPECT_EQ(t.take_out(), c.message) << c.expression;
  }
}

TEST(EvalExpr, DeepTreesEvaluateWithoutRecursion) {
  TestRun t;
  // The two leanings load the evaluator differently. Leaning right, all 100000 left operands wait
  // at once for their right sides; leaning left, at most one waits at a time.
  const int depth = 100000;
  // 1 + (1 + (1 + ...)) leaning right, and ((1 - 1) - 1) - ... leaning left.
  ValueExpr right = value_literal("1");
  ValueExpr left = value_literal("0");
  ValueExpr nots = value_literal("7");
  for (int i = 0; i < depth; ++i) {
    // Each round wraps the tree built so far in a new root; the moves avoid copying a tree that
    // keeps growing.
    right = value_binary<value::Add>(value_literal("1"), std::move(right));
    left = value_binary<value::Subtract>(std::move(left), value_literal("1"));
    nots = value_not(std::move(nots));
  }
  EXPECT_EQ(eval_expr(*t, right), depth + 1);
  EXPECT_EQ(eval_expr(*t, left), -depth);
  EXPECT_EQ(eval_expr(*t, nots), 1);  // an even number of NOTs over a true value
  // Each round adds an operator and a literal to the single literal at the start.
  EXPECT_EQ(right.size(), 2u * depth + 1);
  std::string text = dump(nots);
  // Each level adds the five characters "(NOT " and a ")", and the innermost 7 adds one more. This
  // also takes dump through the full depth.
  EXPECT_EQ(text.size(), 6u * depth + 1);
  EXPECT_EQ(text.substr(0, 12), "(NOT (NOT (N");
}

class EvalConditionTest : public ::testing::Test {
 protected:
  // Both plain files and the directory candidates must be in place before the tests run, and the
  // candidates before load_game is called.
  void SetUp() override {
    testing::make_sample_game().write(dir.path());
    dir.write("mod/readme.txt", "This Mod Adds A Sword.\nSecond line\n");
    dir.write("mod/empty.txt", "");
    load_state(*t).game_directory_candidates = {"."};
    game = std::make_unique<LoadedGame>(load_game(*t));
    // Drops whatever loading the game printed, so that a test sees its own output alone.
    t.take_out();
  }
  bool eval(const ActionCondition& c) { return eval_condition(*t, *game, c); }

  // Members are destroyed in reverse order, so the game goes before the run it was loaded with,
  // and the directory goes last.
  TempDir dir;
  TestRun t;
  std::unique_ptr<LoadedGame> game;
};

ActionCondition exists(const char* f) { return condition_leaf(condition::FileExists{f}); }
ActionCondition contains(const char* f, const char* p) {
  return condition_leaf(condition::FileContains{f, p});
}

TEST_F(EvalConditionTest, PlainFiles) {
  EXPECT_TRUE(eval(exists("mod/readme.txt")));
  // Case and the kind of slash do not matter for plain files.
  EXPECT_TRUE(eval(exists("MOD\\README.TXT")));
  EXPECT_FALSE(eval(exists("mod/empty.txt")));
  EXPECT_FALSE(eval(exists("mod/none.txt")));
  // The first line is 23 bytes with its newline and the second 12, together 35.
  EXPECT_TRUE(eval(condition_leaf(condition::FileSize{"mod/readme.txt", 35})));
  EXPECT_FALSE(eval(condition_leaf(condition::FileSize{"mod/readme.txt", 34})));
  // A missing file has size 0, so FILE_SIZE with 0 holds for it.
  EXPECT_TRUE(eval(condition_leaf(condition::FileSize{"mod/none.txt", 0})));
  EXPECT_TRUE(eval(contains("mod/readme.txt", "adds a s[wx]ord")));
  // "^" matches at the start of a later line, not just at the start of the file.
  EXPECT_TRUE(eval(contains("mod/readme.txt", "^second")));
  EXPECT_FALSE(eval(contains("mod/readme.txt", "armour")));
  EXPECT_EQ(t.take_out(), "");
  // Unlike the existence and size questions, searching a missing file is an error, both printed
  // and thrown.
  EXPECT_THROW(eval(contains("mod/none.txt", "x")), Failure);
  EXPECT_NE(t.take_out().find("ERROR: error loading [mod/none.txt]"), std::string::npos);
}

TEST_F(EvalConditionTest, LogicShortCircuits) {
  // The right side would fail: it is not evaluated when the left decides.
  EXPECT_FALSE(eval(condition_and(exists("mod/none.txt"), contains("mod/none.txt", "x"))));
  EXPECT_TRUE(eval(condition_or(exists("mod/readme.txt"), contains("mod/none.txt", "x"))));
  EXPECT_TRUE(eval(condition_not(exists("mod/empty.txt"))));
  EXPECT_TRUE(eval(condition_and(exists("mod/readme.txt"), condition_not(exists("mod/none")))));
  EXPECT_FALSE(eval(condition_or(exists("mod/none"), exists("mod/empty.txt"))));
  EXPECT_EQ(t.take_out(), "");
  // The counterpart of the checks above: here the left side does not decide, so the right one is
  // read and fails. This shows that the operand skipped earlier really would have thrown.
  EXPECT_THROW(eval(condition_or(exists("mod/none"), contains("mod/none.txt", "x"))), Failure);

  ActionCondition deep = exists("mod/readme.txt");
  // An odd number of NOTs over a true leaf gives false, so the result differs from the leaf's own
  // value.
  for (int i = 0; i < 100001; ++i) deep = condition_not(std::move(deep));
  EXPECT_FALSE(eval(deep));
}

TEST_F(EvalConditionTest, GameResourcesAndTheAllowedMissingList) {
  auto in_game = [&](const char* r) {
    return eval(condition_leaf(condition::FileExistsInGame{r}));
  };
  EXPECT_TRUE(in_game("SW1H01.ITM"));   // override and archive
  EXPECT_TRUE(in_game("ring95.itm"));   // override only
  EXPECT_TRUE(in_game("POTN08.ITM"));   // archive only
  EXPECT_FALSE(in_game("NOPE.ITM"));
  // The name exists under another extension, so this shows that the extension takes part in the
  // lookup.
  EXPECT_FALSE(in_game("POTN08.SPL"));
  // A missing resource is an answer, not an error.
  EXPECT_EQ(t.take_out().find("ERROR"), std::string::npos);
  // The same resource was absent a moment ago, so the change of answer comes from this list. The
  // next check uses lower case and still matches the entry.
  load_state(*t).allowed_missing = {"NOPE.ITM"};
  EXPECT_TRUE(in_game("nope.itm"));
}

}  // namespace
}  // namespace orvex
