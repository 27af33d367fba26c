#include "scripts/bafparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util_log.h"
#include "core/util_parsing.h"
#include "fixtures/sample_game.h"
#include "fixtures/script_formats.h"
#include "fixtures/script_game.h"
#include "fixtures/test_run.h"
#include "resources/load.h"
#include "resources/load_state.h"
#include "scripts/baflexer.h"
#include "scripts/bcsparser.h"
#include "texts/translations.h"

// Expected records are written with designated initializers, naming only
// the fields that matter; the others keep their defaults.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace orvex {
namespace {

using testing::ScriptGame;
using testing::TestRun;

// Small tables of their own: entries for every argument type, the
// scope-and-name numbers, an entry spelled in two cases, an argument whose
// table is missing; the object tables of both bracket layouts.
struct CompilerGame : ScriptGame {
  explicit CompilerGame(bool has_subrace = false) : ScriptGame(has_subrace) {
    add_table("TRIGGER",
              "0x4089 OR(I:OrCount*)\n0x400F Global(S:Name*,S:Area*,I:Value*)\n0x4023 True()\n"
              "0x401C See(O:Object*)\n0x400C Class(O:Object*,I:Class*Class)\n"
              "0x4051 Dead(S:Name*)\n0x4101 Foo()\n0x4102 FOO()\n0x4104 Counted(I:Number*)\n");
    add_table("ACTION",
              "1 ActionOverride(O:Actor*,A:Action*)\n2 AddWayPoint(P:WayPoint*)\n"
              "3 Attack(O:Target*)\n7 CreateCreature(S:NewObject*,P:Location*,I:Face*)\n"
              "30 SetGlobal(S:Name*,S:Area*,I:Value*)\n31 Spell(O:Target*,I:Spell*Spell)\n"
              "82 CreateItem(S:ResRef*,I:Usage1*,I:Usage2*,I:Usage3*)\n"
              "151 DisplayString(O:Object*,I:StrRef*)\n200 TwoObjects(O:A*,O:B*)\n"
              "201 TakesAction(A:Action*)\n202 Missing(I:Value*Nowhere)\n"
              "203 ThreeStrings(S:A*,S:B*,S:C*)\n"
              "246 CreateCreatureAtLocation(S:GLOBAL*,S:Area*,S:ResRef*)\n");
    add_table("OBJECT", "0 Nothing\n1 Myself\n12 NearestEnemyOf\n18 LastSeenBy\n21 Player1\n");
    add_table("EA", "2 PC\n255 ENEMY\n");
    add_table("GENERAL", "1 HUMANOID\n");
    add_table("RACE", "2 ELF\n");
    add_table("SUBRACE", "1 DROW\n");
    add_table("CLASS", "1 MAGE\n2 FIGHTER\n");
    add_table("SPECIFIC", "1 NORMAL\n");
    add_table("GENDER", "1 MALE\n2 FEMALE\n");
    add_table("ALIGN", "0x11 LAWFUL_GOOD\n");
    add_table("ALIGNMNT", "0x12 LAWFUL_NEUTRAL\n");
    add_table("SPELL", "2112 WIZARD_MAGIC_MISSILE\n");
    add_string("<NO TEXT>");
    add_string("Hello");
    add_string("Bye", "BYE01");
    game.text_index = build_text_index(game.male);
  }
};

// A compiler game whose texts are resolved against it.
struct Fixture {
  explicit Fixture(bool has_subrace = false) : g(has_subrace) {
    set_next_free_strref(*t, static_cast<int32_t>(g.game.male.size()));
    set_resolution_target(*t, &g.game);
  }
  CompilerGame g;
  TestRun t;

  std::vector<Trigger> triggers(const std::string& text) {
    return compile_trigger_list(*t, g.game, "TEXT", text);
  }
  std::vector<Action> actions(const std::string& text) {
    return compile_action_list(*t, g.game, "TEXT", text);
  }
};

Object with_identifiers(std::array<int32_t, 5> identifiers) {
  Object o;
  o.identifiers = identifiers;
  return o;
}
Object named(const std::string& name) {
  Object o;
  o.name = name;
  return o;
}

// The output without the lines that tell of IDS tables being read.
std::string without_tables(const std::string& out) {
  std::string kept;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    end = end == std::string::npos ? out.size() : end + 1;
    std::string_view line(out.data() + start, end - start);
    if (line.find(".IDS] parsed\n") == std::string_view::npos) kept.append(line);
    start = end;
  }
  return kept;
}

// The message of each positioned report printed, in order.
std::vector<std::string> reports(const std::string& out) {
  std::vector<std::string> messages;
  for (size_t at = out.find("\nNear Text: "); at != std::string::npos;
       at = out.find("\nNear Text: ", at + 1)) {
    size_t start = out.find("\n\t", at + 1) + 2;
    // A message may hold "\n\t" itself (a type mismatch): it ends at the
    // line feed before the next report or the next line that is not part
    // of it.
    size_t end = out.find('\n', start);
    while (end != std::string::npos && out.compare(end, 2, "\n\t") == 0) end = out.find('\n', end + 1);
    messages.push_back(out.substr(start, end - start));
  }
  return messages;
}

// --- Lexer ------------------------------------------------------------------------

std::string describe(BafLexer& lexer, const BafToken& token) {
  switch (token.kind) {
    case BafTokenKind::If: return "IF";
    case BafTokenKind::Then: return "THEN";
    case BafTokenKind::End: return "END";
    case BafTokenKind::Response: return "RESPONSE";
    case BafTokenKind::Anyone: return "ANYONE";
    case BafTokenKind::ActionOverride: return "ACTIONOVERRIDE";
    case BafTokenKind::Symbol: return "S:" + std::string(lexer.text(token));
    case BafTokenKind::Integer: return "I:" + std::to_string(token.number);
    case BafTokenKind::String: return "Q:" + std::string(lexer.text(token));
    case BafTokenKind::TildeString: return "T:" + std::string(lexer.text(token));
    case BafTokenKind::TransRef: return "@" + std::to_string(token.number);
    case BafTokenKind::LeftParen: return "(";
    case BafTokenKind::RightParen: return ")";
    case BafTokenKind::LeftBracket: return "[";
    case BafTokenKind::RightBracket: return "]";
    case BafTokenKind::Dot: return ".";
    case BafTokenKind::Comma: return ",";
    case BafTokenKind::Hash: return "#";
    case BafTokenKind::Bang: return "!";
    case BafTokenKind::Eof: return "EOF";
  }
  return "?";
}

// The tokens of a text, blank-separated; on a failure its text after "|".
std::string tokens(const std::string& text) {
  TestRun t;
  auto buffer = open_lexer_on_string(*t, "L", text);
  BafLexer lexer(*t, *buffer);
  std::string out;
  try {
    for (BafToken token = lexer.next();; token = lexer.next()) {
      if (!out.empty()) out += ' ';
      out += describe(lexer, token);
      if (token.kind == BafTokenKind::Eof) break;
    }
  } catch (const Failure& failure) {
    out += std::string("|") + failure.what();
  }
  pop_context(*t);
  return out;
}

TEST(BafLexer, Tokens) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"if IF If tHeN end Response anyone ActionOverride",
       "IF IF IF THEN END RESPONSE ANYONE ACTIONOVERRIDE EOF"},
      {"IFF Ends actionoverrides", "S:IFF S:Ends S:actionoverrides EOF"},
      {"ab#1-c_d X9", "S:ab#1-c_d S:X9 EOF"},
      {"0x10 0x1F 0x 0x9", "I:16 I:1 S:F I:0 S:x I:9 EOF"},
      {"12 -7 3RD -0x10", "I:12 I:-7 I:3 S:RD I:0 S:x10 EOF"},
      {"4294967295 2147483648 0x100000000", "I:-1 I:-2147483648 I:0 EOF"},
      {"\"a b\" ~c\nd~ \"\" ~~ @12 @0", "Q:a b T:c\nd Q: T: @12 @0 EOF"},
      {"\"~\" ~\"~", "Q:~ T:\" EOF"},
      {"()[].,#!", "( ) [ ] . , # ! EOF"},
      {"a /* x /* y */ z */ b // c ) \n d\t\r\f", "S:a S:b S:d EOF"},
      {"", "EOF"},
      // Nothing matches these.
      {"a %", "S:a|lexing: empty token"},
      {"$", "|lexing: empty token"},
      {"- 1", "|lexing: empty token"},
      {"@x", "|lexing: empty token"},
      {"_a", "|lexing: empty token"},
      {"a / b", "S:a|lexing: empty token"},
      {"\"abc", "|lexing: empty token"},
      {"~abc", "|lexing: empty token"},
      {"\xe9t\xe9", "|lexing: empty token"},
      {"a /* /* */", "S:a|unterminated comment"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tokens(text), expected) << text;
}

// Where the report puts a failure: tabs, line feeds inside strings and
// comments are counted, and a character no rule matches is shown itself.
TEST(BafLexer, ReportPositions) {
  struct Case {
    std::string text;
    std::string where;
  };
  const std::vector<Case> cases = {
      {"True()\n\tb %", "at line 2 column 10-10\nNear Text: %\n"},
      {"See(~a\nb~ %", "at line 2 column 4-4\nNear Text: %\n"},
      {"/* a\n\n */ See(  $", "at line 3 column 11-11\nNear Text: $\n"},
      {"See(Myself", "at line 1 column 11-10\nNear Text: \n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_THROW(f.triggers(c.text), Failure);
    EXPECT_NE(f.t.out.str().find(c.where), std::string::npos) << c.text << "\n" << f.t.out.str();
    EXPECT_TRUE(f.t->util.contexts.empty());
  }
}

// --- Triggers, actions and their arguments ------------------------------------------

TEST(BafCompiler, Triggers) {
  struct Case {
    std::string text;
    Trigger expected;
  };
  const Object myself = with_identifiers({1});
  const std::vector<Case> cases = {
      {"See([PC])", {.id = 0x401C, .object = Object{.ea = 2}}},
      {"!See(Myself)", {.id = 0x401C, .negated = true, .object = myself}},
      {"See(myself)", {.id = 0x401C, .object = myself}},
      {"see(MYSELF)", {.id = 0x401C, .object = myself}},
      {"See(\"Bob\")", {.id = 0x401C, .object = named("Bob")}},
      {"See([0.0.0.MAGE])", {.id = 0x401C, .object = Object{.class_ = 1}}},
      {"See([ENEMY.HUMANOID.ELF.FIGHTER.NORMAL.FEMALE.LAWFUL_GOOD])",
       {.id = 0x401C,
        .object = Object{.ea = 255, .general = 1, .race = 2, .class_ = 2, .specific = 1,
                         .gender = 2, .alignment = 0x11}}},
      {"See([255.-1.ANYONE.0x10])", {.id = 0x401C, .object = Object{.ea = 255, .general = -1, .class_ = 16}}},
      {"See([ANYONE])", {.id = 0x401C}},
      {"See([])", {.id = 0x401C}},
      // Functions fill identifiers from the inside out.
      {"See(NearestEnemyOf(LastSeenBy(Player1)))",
       {.id = 0x401C, .object = with_identifiers({21, 18, 12})}},
      {"See(NearestEnemyOf([PC]))", {.id = 0x401C, .object = Object{.ea = 2, .identifiers = {12}}}},
      {"See(NearestEnemyOf(\"Bob\"))",
       {.id = 0x401C, .object = Object{.identifiers = {12}, .name = "Bob"}}},
      {"See(NearestEnemyOf())", {.id = 0x401C, .object = with_identifiers({1, 12})}},
      {"See(NearestEnemyOf(NearestEnemyOf(NearestEnemyOf(NearestEnemyOf(Myself)))))",
       {.id = 0x401C, .object = with_identifiers({1, 12, 12, 12, 12})}},
      {"See(Player1(Player1(Player1(Player1(Player1([PC]))))))",
       {.id = 0x401C, .object = Object{.ea = 2, .identifiers = {21, 21, 21, 21, 21}}}},
      // A scope-and-name trigger: scope + name in str1.
      {"Global(\"count\",\"LOCALS\",1)", {.id = 0x400F, .int1 = 1, .str1 = "LOCALScount"}},
      // Integers: a number, a name of the argument's table, a string read
      // through it or as a number, a bracket holding one name.
      {"Class(Myself,MAGE)", {.id = 0x400C, .int1 = 1, .object = myself}},
      {"Class(Myself,\"fighter\")", {.id = 0x400C, .int1 = 2, .object = myself}},
      {"Class(Myself,\"0x7\")", {.id = 0x400C, .int1 = 7, .object = myself}},
      {"Class(Myself,[MAGE])", {.id = 0x400C, .int1 = 1, .object = myself}},
      {"Class(Myself,-3)", {.id = 0x400C, .int1 = -3, .object = myself}},
      {"Class(Myself,~Bye~[BYE01])", {.id = 0x400C, .int1 = 2, .object = myself}},
      {"Counted(\"12\")", {.id = 0x4104, .int1 = 12}},
      {"Counted(\"twelve\")", {.id = 0x4104, .int1 = 0}},
      {"Dead(\"GUARD01\")", {.id = 0x4051, .str1 = "GUARD01"}},
      {"OR(2)", {.id = 0x4089, .int1 = 2}},
      {"true()", {.id = 0x4023}},
      // The exact spelling first, then any case (the last entry of that
      // upper-case name).
      {"Foo()", {.id = 0x4101}},
      {"FOO()", {.id = 0x4102}},
      {"foo()", {.id = 0x4102}},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::vector<Trigger> compiled = f.triggers(c.text);
    ASSERT_EQ(compiled.size(), 1u) << c.text;
    EXPECT_EQ(compiled[0], c.expected) << c.text;
    EXPECT_EQ(without_tables(f.t.out.str()), "") << c.text;
  }
}

TEST(BafCompiler, SubraceBracketLayout) {
  struct Case {
    std::string text;
    Object expected;
  };
  const std::vector<Case> cases = {
      {"See([0.0.0.DROW])", Object{.subrace = 1}},
      {"See([0.0.0.0.MAGE])", Object{.class_ = 1}},
      {"See([PC.HUMANOID.ELF.DROW.FIGHTER.NORMAL.MALE.LAWFUL_NEUTRAL])",
       Object{.ea = 2, .general = 1, .race = 2, .subrace = 1, .class_ = 2, .specific = 1,
              .gender = 1, .alignment = 0x12}},
      {"See([0.0.0.0.0.0.0.5])", Object{.alignment = 5}},
  };
  for (const Case& c : cases) {
    Fixture f(/*has_subrace=*/true);
    std::vector<Trigger> compiled = f.triggers(c.text);
    ASSERT_EQ(compiled.size(), 1u) << c.text;
    EXPECT_EQ(compiled[0].object, c.expected) << c.text;
  }
}

TEST(BafCompiler, Actions) {
  struct Case {
    std::string text;
    Action expected;
  };
  const Object myself = with_identifiers({1});
  const Object player1 = with_identifiers({21});
  const std::vector<Case> cases = {
      {"Attack(Player1)", {.id = 3, .obj2 = player1}},
      {"AddWayPoint([10.20])", {.id = 2, .point = {10, 20}}},
      {"AddWayPoint([-1.0x10])", {.id = 2, .point = {-1, 16}}},
      {"CreateCreature(\"GUARD01\",[320.240],4)",
       {.id = 7, .int1 = 4, .point = {320, 240}, .str1 = "GUARD01"}},
      {"SetGlobal(\"count\",\"LOCALS\",2)", {.id = 30, .int1 = 2, .str1 = "LOCALScount"}},
      // The third string of a scope-and-name action takes str2; of another
      // action it has no slot.
      {"CreateCreatureAtLocation(\"var\",\"GLOBAL\",\"GUARD01\")",
       {.id = 246, .str1 = "GLOBALvar", .str2 = "GUARD01"}},
      {"ThreeStrings(\"a\",\"b\",\"c\")", {.id = 203, .str1 = "a", .str2 = "b"}},
      {"Spell(NearestEnemyOf(Myself),WIZARD_MAGIC_MISSILE)",
       {.id = 31, .obj2 = with_identifiers({1, 12}), .int1 = 2112}},
      {"CreateItem(\"RING95\",1,2,3)", {.id = 82, .int1 = 1, .int2 = 2, .int3 = 3, .str1 = "RING95"}},
      {"DisplayString(Myself,5)", {.id = 151, .obj2 = myself, .int1 = 5}},
      {"DisplayString(Myself,~Hello~)", {.id = 151, .obj2 = myself, .int1 = 1}},
      {"DisplayString(Myself,~Bye~ [BYE01])", {.id = 151, .obj2 = myself, .int1 = 2}},
      {"TwoObjects([PC],\"Bob\")", {.id = 200, .obj2 = Object{.ea = 2}, .obj3 = named("Bob")}},
      {"ActionOverride(Player1,Attack(Myself))", {.id = 3, .actor = player1, .obj2 = myself}},
      {"actionoverride(\"Bob\",Attack([PC]))", {.id = 3, .actor = named("Bob"), .obj2 = Object{.ea = 2}}},
      // The closing parenthesis of an override may be left out.
      {"ActionOverride(NearestEnemyOf(Player1),Attack(Myself)",
       {.id = 3, .actor = with_identifiers({21, 12}), .obj2 = myself}},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::vector<Action> compiled = f.actions(c.text);
    ASSERT_EQ(compiled.size(), 1u) << c.text;
    EXPECT_EQ(compiled[0], c.expected) << c.text;
    EXPECT_EQ(without_tables(f.t.out.str()), "") << c.text;
  }
}

TEST(BafCompiler, ListsAndScripts) {
  Fixture f;
  std::vector<Action> actions =
      f.actions("ActionOverride(Player1,Attack(Myself)\nAttack(Player1) /* c */ Attack(Myself)");
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[1].obj2, with_identifiers({21}));
  EXPECT_TRUE(object_is_empty(actions[1].actor));
  EXPECT_EQ(f.actions(""), std::vector<Action>{});
  EXPECT_EQ(f.triggers("True() !True() OR(1)").size(), 3u);

  // Keywords in any case; blocks, responses and their weights in order.
  const std::string lower =
      "if See([PC]) !True() then response #60 Attack(Player1) Attack(Myself) "
      "RESPONSE #-40 END IF THEN END";
  Script script = compile_baf(*f.t, f.g.game, lower, "LOWER.BAF");
  ASSERT_EQ(script.size(), 2u);
  ASSERT_EQ(script[0].conditions.size(), 2u);
  EXPECT_TRUE(script[0].conditions[1].negated);
  ASSERT_EQ(script[0].responses.size(), 2u);
  EXPECT_EQ(script[0].responses[0].weight, 60);
  EXPECT_EQ(script[0].responses[0].actions.size(), 2u);
  EXPECT_EQ(script[0].responses[1].weight, -40);
  EXPECT_EQ(script[1], Block{});
  EXPECT_EQ(without_tables(f.t.take_out()), "[LOWER.BAF] parsed\n");
  EXPECT_EQ(compile_baf(*f.t, f.g.game, " // nothing\n", "EMPTY.BAF"), Script{});
}

// Reports that let the compile go on, and what it then gives.
TEST(BafCompiler, RecoverableReports) {
  struct Case {
    std::string text;
    std::vector<std::string> messages;
    Trigger expected;
  };
  const std::vector<Case> cases = {
      {"See(Myself,Player1,[PC])", {"Too many arguments to [See]. Recovering."},
       {.id = 0x401C, .object = with_identifiers({1})}},
      {"See()", {"Not enough arguments to [See]. Recovering."}, {.id = 0x401C}},
      {"Global(\"count\")", {"Not enough arguments to [Global]. Recovering."},
       {.id = 0x400F, .str1 = "count"}},
      {"Dead(GUARD01)",
       {"Type mismatch in \"Name\" argument of [Dead].\n\tExpecting type \"string\". Recovering."},
       {.id = 0x4051, .str1 = "GUARD01"}},
      {"Class(Myself,PRIEST)", {"[Class] argument [PRIEST] not found in [Class.IDS]"},
       {.id = 0x400C, .int1 = 0, .object = with_identifiers({1})}},
      {"Class(Myself,\"PRIEST\",1)",
       {"[Class] argument [PRIEST] not found in [Class.IDS]",
        "Too many arguments to [Class]. Recovering."},
       {.id = 0x400C, .int1 = 0, .object = with_identifiers({1})}},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::vector<Trigger> compiled = f.triggers(c.text);
    ASSERT_EQ(compiled.size(), 1u) << c.text;
    EXPECT_EQ(compiled[0], c.expected) << c.text;
    const std::string out = f.t.out.str();
    EXPECT_EQ(reports(out), c.messages) << c.text << "\n" << out;
    EXPECT_NE(out.find("[TEXT] PARSE ERROR at line 1"), std::string::npos) << out;
  }

  // An argument whose table cannot be read counts as a missing name.
  Fixture f;
  std::vector<Action> missing = f.actions("Missing(FOO)");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].int1, 0);
  EXPECT_NE(f.t.out.str().find("\t[Missing] argument [FOO] not found in [Nowhere.IDS]\n"),
            std::string::npos);

  // Inside another source the reports are warnings.
  Fixture w;
  auto outer = open_lexer_on_string(*w.t, "OUTER", "~See()~");
  auto buffer = open_lexer_on_inner_string(*w.t, "OUTER", "See()");
  compile_trigger_list(*w.t, w.g.game, *buffer);
  pop_context(*w.t);
  pop_context(*w.t);
  EXPECT_NE(w.t.out.str().find("[OUTER] PARSE WARNING"), std::string::npos) << w.t.out.str();
}

// Failures that end the compile: the last report is the failure's own.
TEST(BafCompiler, FatalReports) {
  struct Case {
    bool action;
    std::string text;
    std::string message;
  };
  auto type_mismatch = [](const char* arg, const char* name, const char* type) {
    return format("Type mismatch in \"%s\" argument of [%s].\n\tExpecting type \"%s\".", arg, name,
                  type);
  };
  const std::vector<Case> cases = {
      {false, "Nope()", "[Nope] not found in TRIGGER.IDS"},
      {true, "Nope()", "[Nope] not found in ACTION.IDS"},
      {true, "See(Myself)", "[See] not found in ACTION.IDS"},
      {false, "See(5)", type_mismatch("Object", "See", "object")},
      {false, "See(~Hello~)", type_mismatch("Object", "See", "object")},
      {false, "Dead([PC])", type_mismatch("Name", "Dead", "string")},
      {false, "Dead(3)", type_mismatch("Name", "Dead", "string")},
      {false, "Dead(F(X))", type_mismatch("Name", "Dead", "string")},
      {true, "AddWayPoint([10.20.30])", type_mismatch("WayPoint", "AddWayPoint", "point")},
      {true, "AddWayPoint([10.X])", type_mismatch("WayPoint", "AddWayPoint", "point")},
      {true, "AddWayPoint(Myself)", type_mismatch("WayPoint", "AddWayPoint", "point")},
      {true, "AddWayPoint(\"1.2\")", type_mismatch("WayPoint", "AddWayPoint", "point")},
      {true, "TakesAction(Attack(Myself))", type_mismatch("Action", "TakesAction", "action")},
      {true, "TakesAction(1)", type_mismatch("Action", "TakesAction", "action")},
      {false, "Counted(Myself)", type_mismatch("Number", "Counted", "integer")},
      {false, "Counted([1.2])", type_mismatch("Number", "Counted", "integer")},
      {false, "Counted([])", type_mismatch("Number", "Counted", "integer")},
      {false, "Counted([MAGE])", type_mismatch("Number", "Counted", "integer")},
      {false, "Class(Myself,Player1(Myself))", type_mismatch("Class", "Class", "integer")},
      {true, "ActionOverride(5,Attack(Myself))", type_mismatch("Actor", "ActionOverride", "object")},
      {false, "See(Unknown)", "[Unknown] not found in OBJECT.IDS"},
      {false, "See(Unknown(Myself))", "[Unknown] not found in OBJECT.IDS"},
      {false, "See(Player1(Unknown))", "[Unknown] not found in OBJECT.IDS"},
      {false, "See([FOO])", "unknown object EA specifier [FOO]"},
      {false, "See([0.0.0.PC])", "unknown object CLASS specifier [PC]"},
      {false, "See([0.0.0.0.0.0.0.1])", "assign to unknown bracket position"},
      {false, "See([0.0.0.0.0.0.0.X])", "Don't know what to do with the 7th specifier"},
      {false, "See(Player1(5))", "expecting compound object specifier or "
                                 "[bracket.object.specifier], got integer 5"},
      {false, "See(Player1(Player1(Player1(Player1(Player1(Myself))))))",
       "assign to unknown compound position"},
      {false, "See(Player1(Player1(Player1(Player1(Player1(Player1([PC])))))))",
       "assign to unknown compound position"},
      {false, "See(Myself,)", "syntax error"},
      {false, "See(Myself", "syntax error"},
      {false, "See Myself", "syntax error"},
      {false, "See(Myself) IF", "syntax error"},
      {false, "See(~a~ [5])", "syntax error"},
      {false, "See([PC.])", "syntax error"},
      {true, "ActionOverride(Myself)", "syntax error"},
      {true, "ActionOverride(Myself,Attack(Myself)))", "syntax error"},
      {false, "See(@)", "lexing: empty token"},
  };
  for (const Case& c : cases) {
    Fixture f;
    if (c.action) {
      EXPECT_THROW(f.actions(c.text), Failure) << c.text;
    } else {
      EXPECT_THROW(f.triggers(c.text), Failure) << c.text;
    }
    std::vector<std::string> messages = reports(f.t.out.str());
    ASSERT_FALSE(messages.empty()) << c.text;
    EXPECT_EQ(messages.back(), c.message) << c.text;
    EXPECT_TRUE(f.t->util.contexts.empty()) << c.text;
  }

  Fixture s(/*has_subrace=*/true);
  EXPECT_THROW(s.triggers("See([0.0.0.0.0.0.0.0.X])"), Failure);
  EXPECT_EQ(reports(s.t.out.str()).back(), "Don't know what to do with the 8th specifier");
}

TEST(BafCompiler, Texts) {
  {
    // A new text is queued once and used twice; a text with both forms (a
    // game without a female table compares only the male form).
    Fixture f;
    std::vector<Action> actions =
        f.actions("DisplayString(Myself,~New~) DisplayString(Myself,~New~) "
                  "DisplayString(Myself,~He~ [HE1] ~She~ [SHE1]) DisplayString(Myself,~Hello~ ~Hi~)");
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0].int1, 3);
    EXPECT_EQ(actions[1].int1, 3);
    EXPECT_EQ(actions[2].int1, 4);
    EXPECT_EQ(actions[3].int1, 1);
    const auto& pending = pending_strings(*f.t);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(same_local(pending[0].first, LocalString{"New", "", "New", ""}));
    EXPECT_TRUE(same_local(pending[1].first, LocalString{"He", "HE1", "She", "SHE1"}));
  }
  {
    // @N through the translation table, to an existing or a new string.
    Fixture f;
    add_translations(*f.t, {{5, LocalString{"Bye", "BYE01", "Bye", "BYE01"}}, {6, TextStrref{1}}});
    std::vector<Action> actions = f.actions("DisplayString(Myself,@5) DisplayString(Myself,@6)");
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].int1, 2);
    EXPECT_EQ(actions[1].int1, 1);
    EXPECT_THROW(f.actions("DisplayString(Myself,@7)"), NotFound);
    EXPECT_NE(f.t.out.str().find("ERROR: No translation provided for @7\n"), std::string::npos);
  }
  {
    // The traify collection sees every local string, once.
    Fixture f;
    set_traify_collection(*f.t, true);
    f.actions("DisplayString(Myself,~Hello~) DisplayString(Myself,~Hello~) DisplayString(Myself,5)");
    ASSERT_EQ(traify_collection(*f.t).size(), 1u);
    EXPECT_TRUE(same_text(traify_collection(*f.t)[0], LocalString{"Hello", "", "Hello", ""}));
  }
  {
    // Without a game for string resolution no text can be compiled.
    Fixture f;
    set_resolution_target(*f.t, nullptr);
    EXPECT_THROW(f.actions("DisplayString(Myself,~Hello~)"), Failure);
    EXPECT_EQ(reports(f.t.out.str()).back(), "unable to resolve TLK string ~Hello~");
    EXPECT_THROW(f.actions("DisplayString(Myself,@12)"), Failure);
    EXPECT_EQ(reports(f.t.out.str()).back(), "unable to resolve translation string @12");
    EXPECT_TRUE(pending_strings(*f.t).empty());
  }
}

// Damaged and hostile texts end in a positioned report, never a crash, deep
// recursion or runaway memory.
TEST(BafCompiler, HostileTexts) {
  std::string deep = "IF See(";
  for (int i = 0; i < 100000; ++i) deep += "Player1(";
  deep += "Myself";
  deep += std::string(100000, ')');
  deep += ") THEN END";
  std::string parens = "IF See(" + std::string(100000, '(') + " THEN END";
  std::string brackets = "IF See([" ;
  for (int i = 0; i < 100000; ++i) brackets += "1.";
  brackets += "1]) THEN END";
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  const std::vector<std::string> texts = {
      deep,
      parens,
      brackets,
      "IF See(\"" + std::string(10 << 20, 'x'),
      "IF See(\"" + std::string(10 << 20, 'x') + "\",~) THEN END",
      binary,
      "IF IF IF THEN",
      "END END",
      "IF True() THEN RESPONSE #1 Attack(Myself) IF",
      "IF True() THEN RESPONSE #1 Attack(Myself)",
      std::string("IF True(\0) THEN END", 19),
  };
  for (const std::string& text : texts) {
    Fixture f;
    EXPECT_THROW(compile_baf(*f.t, f.g.game, text, "BAD.BAF"), Failure) << text.substr(0, 40);
    const std::string out = f.t.out.str();
    EXPECT_NE(out.find("[BAD.BAF]  ERROR at line "), std::string::npos) << text.substr(0, 40);
    EXPECT_NE(out.find("ERROR: parsing [BAD.BAF]: "), std::string::npos);
    EXPECT_TRUE(f.t->util.contexts.empty());
  }

  // A 10 MB name is only long.
  Fixture f;
  Script script =
      compile_baf(*f.t, f.g.game, "IF See(\"" + std::string(10 << 20, 'x') + "\") THEN END", "BIG.BAF");
  ASSERT_EQ(script.size(), 1u);
  EXPECT_EQ(script[0].conditions[0].object.name.size(), size_t{10} << 20);
}

// The report of a failed script: the syntax error's own report, the
// failure's with an empty kind, the file's error line.
TEST(BafCompiler, ScriptFailureReport) {
  Fixture f;
  EXPECT_THROW(compile_baf(*f.t, f.g.game, "IF\n  See(Myself) Nope()\nTHEN END", "X.BAF"), Failure);
  EXPECT_EQ(without_tables(f.t.out.str()),
            "\n[X.BAF] PARSE ERROR at line 2 column 20-20\nNear Text: )\n"
            "\t[Nope] not found in TRIGGER.IDS\n"
            "\n[X.BAF]  ERROR at line 2 column 20-20\nNear Text: )\n"
            "\t[Nope] not found in TRIGGER.IDS\n"
            "ERROR: parsing [X.BAF]: [Nope] not found in TRIGGER.IDS\n");
}

TEST(BafCompiler, NoGameLoaded) {
  Fixture f;
  EXPECT_THROW(compile_baf(*f.t, "IF THEN END", "X.BAF"), Failure);
  EXPECT_NE(f.t.out.str().find("ERROR: parsing [X.BAF]: no game loaded\n"), std::string::npos);
}

TEST(BafCompiler, ReprintTexts) {
  Fixture f;
  EXPECT_EQ(reprint_action_text(*f.t, f.g.game, "A", "DisplayString( myself , 1 )\r\n\tattack(player1)",
                                false, [](int32_t strref) { return "@" + std::to_string(strref); }),
            "DisplayString(Myself,@1)\nAttack(Player1)\n");
  EXPECT_EQ(reprint_trigger_text(*f.t, f.g.game, "T", "!see([pc]) Global(\"x\",\"GLOBAL\",1)", false),
            "!See([PC])\nGlobal(\"x\",\"GLOBAL\",1)\n");
  EXPECT_THROW(reprint_trigger_text(*f.t, f.g.game, "T", "Nope()", false), Failure);
  EXPECT_TRUE(f.t->util.contexts.empty());
}

// One compiler kept for a series of texts gives, text by text, the results,
// failures and reports of a compiler of its own for each: names met in an
// earlier text (whose buffer is gone) are found again, in another case too,
// a failure leaves nothing behind for the next text, and texts resolve alike.
TEST(BafCompiler, ScriptTextCompilerMatchesOneCompilerPerText) {
  // `writes`: whether the text holds a text to resolve, for those that compile.
  struct Case {
    bool trigger;
    std::string text;
    bool writes;
  };
  const std::vector<Case> cases = {
      {true, "!see([pc]) Global(\"x\",\"GLOBAL\",1)", false},
      {false, "DisplayString( myself , ~Hello~ )\r\n\tattack(player1)", true},
      {true, "SEE([PC]) global(\"y\",\"LOCALS\",2)", false},
      {true, "Nope()", false},
      {false, "Attack(LastSeenBy(Myself)) ActionOverride(Player1,Attack(Player1))", false},
      {false, "Attack(NoSuchObject)", false},
      {false, "DisplayString(Myself,~Hello~) DisplayString(Myself,~A new one~)", true},
      {true, "See(Player1)", false},
      {false, "DisplayString(Myself,~A new one~ [SND] ~Female~)", true},
      {false, "DisplayString(Myself,@7)", true},  // no translations: fails
      {false, "DisplayString(Myself,~A new one~)", true},
  };
  Fixture kept;
  Fixture fresh;
  ScriptTextCompiler compiler(*kept.t, kept.g.game);
  const StrrefPrinter printer = [](int32_t strref) { return "@" + std::to_string(strref); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string got, expected;
    try {
      std::string text = c.text;  // gone before the next text
      got = c.trigger ? compiler.reprint_trigger_text("T", std::move(text), false, printer)
                      : compiler.reprint_action_text("T", std::move(text), false, printer);
      EXPECT_EQ(compiler.last_text_wrote_texts(), c.writes);
    } catch (const Failure& failure) {
      got = std::string("failure: ") + failure.what();
    }
    try {
      expected = c.trigger ? reprint_trigger_text(*fresh.t, fresh.g.game, "T", c.text, false, printer)
                           : reprint_action_text(*fresh.t, fresh.g.game, "T", c.text, false, printer);
    } catch (const Failure& failure) {
      expected = std::string("failure: ") + failure.what();
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(without_tables(kept.t.out.str()), without_tables(fresh.t.out.str()));
    EXPECT_TRUE(kept.t->util.contexts.empty());
  }
  const auto& kept_strings = pending_strings(*kept.t);
  const auto& fresh_strings = pending_strings(*fresh.t);
  ASSERT_EQ(kept_strings.size(), 2u);  // "A new one" queued once, then with a female form
  ASSERT_EQ(fresh_strings.size(), 2u);
  EXPECT_EQ(kept_strings[0].first.male_text, fresh_strings[0].first.male_text);
  EXPECT_EQ(kept_strings[0].second, fresh_strings[0].second);
  EXPECT_EQ(kept_strings[1].first.female_text, fresh_strings[1].first.female_text);
}

// --- Round trips: compiled script -> source -> compiled script ------------------------

struct RoundTrip {
  std::string bcs;   // the script as the system writes it
  std::string baf;   // printed
  std::string bcs2;  // the printed source compiled and written
  std::string baf2;  // that printed again
};

RoundTrip round_trip(Run& run, LoadedGame& game, const std::string& bcs_text) {
  RoundTrip r;
  Script read = read_bcs(run, bcs_text, "IN.BCS");
  write_bcs(game, r.bcs, read);
  print_script_text(run, game, r.baf, read, true);
  Script compiled = compile_baf(run, game, r.baf, "IN.BAF");
  write_bcs(game, r.bcs2, compiled);
  print_script_text(run, game, r.baf2, compiled, true);
  return r;
}

TEST(BafRoundTrip, SampleScripts) {
  testing::TempDir dir;
  testing::make_sample_game().write(dir.path());
  TestRun t;
  load_state(*t).game_directory_candidates = {"."};
  LoadedGame game = load_game(*t);

  const std::string sample1 = load_resource(*t, game, true, "SAMPLE1", "BCS").contents;
  RoundTrip one = round_trip(*t, game, sample1);
  EXPECT_EQ(one.bcs2, one.bcs);
  EXPECT_EQ(one.baf2, one.baf);

  // SAMPLE2 holds what the printer does not show: strings an action takes
  // from its objects' names, a name beside specifiers. The printed source is
  // a fixed point from the first compile on.
  const std::string sample2 = load_resource(*t, game, true, "SAMPLE2", "BCS").contents;
  RoundTrip two = round_trip(*t, game, sample2);
  RoundTrip again = round_trip(*t, game, two.bcs2);
  EXPECT_EQ(again.baf, two.baf2);
  EXPECT_EQ(again.bcs2, two.bcs2);
  EXPECT_EQ(again.baf2, two.baf2);
}

// A script that uses every argument type and every object form, written by
// the test-side BCS writer in the layout of each kind of game, comes back
// byte for byte through the printer and the compiler.
TEST(BafRoundTrip, EveryArgumentTypeAndObjectForm) {
  using testing::bcs_action;
  using testing::bcs_block;
  using testing::bcs_response;
  using testing::bcs_script;
  using testing::bcs_trigger;
  using testing::BcsObject;
  for (const std::string set : {"bg2", "iwd2"}) {
    const bool subrace = set == "iwd2";
    ScriptGame g(subrace);
    g.add_fixture_tables(set);
    g.add_table("SPELL", "2112 WIZARD_MAGIC_MISSILE\n");
    TestRun t;
    auto ob = [&](BcsObject o) { return testing::bcs_object(o, subrace); };
    const std::string none = ob({});
    // The numbers below have the same meaning in both sets of tables
    // (OBJECT.IDS 1 Myself to 5 StrongestOf). Identifiers are given from
    // identifier 1 up without gaps: the printer skips zero identifiers, so
    // only such objects come back as they were.
    const std::vector<BcsObject> objects = {
        {},
        {.name = "Bob"},
        {.ea = 255},
        {.general = 1},
        {.race = 2},
        {.class_ = 2},
        {.specific = 1},
        {.gender = 2},
        {.alignment = 0x11},
        {.ea = 2, .general = 1, .race = 1, .class_ = 1, .specific = 1, .gender = 1,
         .alignment = 0x33},
        {.ea = 77, .class_ = 999},  // numbers without names
        {.identifiers = {1}},
        {.identifiers = {1, 2}},
        {.identifiers = {1, 2, 3, 4, 5}},
        {.ea = 255, .identifiers = {2}},
        {.ea = 255, .general = 1, .identifiers = {2, 3, 4, 5, 1}},
        {.identifiers = {2, 3}, .name = "Bob"},
        {.name = "a b/c"},
    };
    std::vector<BcsObject> with_subrace = objects;
    if (subrace) with_subrace.push_back({.race = 1, .subrace = 0x10001});
    std::vector<std::string> triggers, actions;
    for (const BcsObject& o : with_subrace) {
      triggers.push_back(bcs_trigger(0x401C, 0, false, 0, 0, "", "", ob(o)));  // See
      actions.push_back(bcs_action(3, none, ob(o), none, 0, 0, 0, 0, 0, "", ""));  // Attack
      actions.push_back(bcs_action(3, ob(o), ob({.identifiers = {1}}), none, 0, 0, 0, 0, 0, "", ""));
    }
    // Integer arguments with and without tables, a strref, a point,
    // strings, scope-and-name strings, negation and OR.
    triggers.push_back(bcs_trigger(0x4089, 2, false, 0, 0, "", "", none));              // OR(2)
    triggers.push_back(bcs_trigger(0x400F, -7, true, 0, 0, "LOCALScount", "", none));   // !Global
    triggers.push_back(bcs_trigger(0x400F, 3, false, 0, 0, "MYAR", "", none));          // short scope
    if (!subrace) triggers.push_back(bcs_trigger(0x4051, 0, false, 0, 0, "GUARD01", "", none));  // Dead
    triggers.push_back(bcs_trigger(0x400C, 2, false, 0, 0, "", "", ob({.identifiers = {1}})));  // Class
    triggers.push_back(bcs_trigger(0x400C, 12345, false, 0, 0, "", "", ob({.identifiers = {1}})));
    actions.push_back(bcs_action(2, none, none, none, 0, -5, 2147483647, 0, 0, "", ""));   // AddWayPoint
    actions.push_back(bcs_action(7, none, none, none, 4, 320, 240, 0, 0, "GUARD01", ""));  // CreateCreature
    actions.push_back(bcs_action(30, none, none, none, 2, 0, 0, 0, 0, "GLOBALchapter", ""));  // SetGlobal
    actions.push_back(bcs_action(31, none, ob({.identifiers = {1}}), none, 2112, 0, 0, 0, 0, "", ""));  // Spell
    actions.push_back(bcs_action(82, none, none, none, 1, 0, 0, -2, 3, "RING95", ""));  // CreateItem
    actions.push_back(bcs_action(151, none, ob({.identifiers = {1}}), none, 17, 0, 0, 0, 0, "", ""));  // DisplayString
    const std::string bcs = bcs_script(
        {bcs_block(triggers, {bcs_response(100, actions), bcs_response(0, {})}),
         bcs_block({}, {}), bcs_block({bcs_trigger(0x401C, 0, false, 0, 0, "", "", none)}, {})});

    RoundTrip r = round_trip(*t, g.game, bcs);
    EXPECT_EQ(r.bcs, bcs) << set;  // the fixture writer and the system's agree
    EXPECT_EQ(r.bcs2, bcs) << set << "\n" << r.baf;
    EXPECT_EQ(r.baf2, r.baf) << set;
  }
}

}  // namespace
}  // namespace orvex
