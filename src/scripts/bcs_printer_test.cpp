/*
 * Prints hand-built scripts, bare lists and objects and compares the resulting text with literals,
 * down to blanks and line feeds. PrinterGame holds small IDS tables, two strings and a few
 * resources that make each printing rule visible; ObjectForms and part of the round trip use the
 * fixture tables of two games instead. Small helpers build the records, and print() collects the
 * source while the TestRun collects console output, which the failure tests check separately. The
 * round trip starts from fixture BCS text, reads it, prints it, compiles the print and writes it
 * again, and must end with the starting bytes.
 */
#include "scripts/bcs_printer.h"

#include <gtest/gtest.h>

#include "core/util_failure.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/script_formats.h"
#include "fixtures/script_game.h"
#include "fixtures/test_run.h"
#include "resources/load_state.h"
#include "scripts/bafparser.h"
#include "scripts/bcsparser.h"

namespace orvex {
namespace {

using testing::ScriptGame;
using testing::TestRun;

// A game without SUBRACE.IDS with small tables of its own, two strings and
// a creature, an item and a spell whose names are those strings.
struct PrinterGame : ScriptGame {
  PrinterGame() {
    // The numbers 0x30 and 0x31 are defined twice on purpose, with prototypes that take different
    // counts of strings. Their order matters to ChoosesTheEntryWhoseStringsFit, where the last
    // entry wins if no prototype fits.
    add_table("TRIGGER",
              "0x4089 OR(I:OrCount*)\n0x400F Global(S:Name*,S:Area*,I:Value*)\n0x4023 True()\n"
              "0x401C See(O:Object*)\n0x4051 Dead(S:Name*)\n0x4061 HasItem(S:ResRef*,O:Object*)\n"
              "0x4042 PartyHasItem(S:Item*)\n0x30 NoString()\n0x30 WithString(S:Name*)\n"
              "0x31 One(S:A*)\n0x31 Two(S:A*,S:B*)\n");
    // ActionOverride must be in this table because an action with an actor is printed wrapped in
    // it. Entry 200 asks for three objects where an action has two slots, and 201 asks for an
    // Action, for which there is no slot; both exist for the Failures test.
    add_table("ACTION",
              "1 ActionOverride(O:Actor*,A:Action*)\n2 AddWayPoint(P:WayPoint*)\n"
              "3 Attack(O:Target*)\n7 CreateCreature(S:NewObject*,P:Location*,I:Face*)\n"
              "30 SetGlobal(S:Name*,S:Area*,I:Value*)\n31 Spell(O:Target*,I:Spell*Spell)\n"
              "82 CreateItem(S:ResRef*,I:Usage1*,I:Usage2*,I:Usage3*)\n"
              "113 ForceSpellRES(S:RES*,O:Target*)\n151 DisplayString(O:Object*,I:StrRef*)\n"
              "200 ThreeObjects(O:A*,O:B*,O:C*)\n201 TakesAction(A:Action*)\n"
              "202 LateStrref(I:Other*,I:StringRef*)\n"
              "321 MarkSpellAndObject(S:Spells*,O:Object*,I:Flags*)\n");
    // The numbers are those the tests put into identifiers: 1 for Myself and 12 for
    // NearestEnemyOf. Player1 is a function here, while a test also uses it as a plain object
    // name, which must still be printed in quotes.
    add_table("OBJECT", "0 Nothing\n1 Myself\n12 NearestEnemyOf\n18 LastSeenBy\n21 Player1\n");
    add_table("EA", "2 PC\n255 ENEMY\n");
    add_table("SPELL", "2112 WIZARD_MAGIC_MISSILE\n2113 WIZARD_PROTECTION_FROM_EVIL\n");
    // This string takes reference 0, so that guard becomes 1, the number that the expected text of
    // the Comments test spells out.
    add_string("<NO TEXT>");
    guard = add_string("City Guard", "GUARD1");
    // The line break inside the name must be gone in a comment, which shows it as LongSword.
    sword = add_string("Long\r\nSword");
    // The comment for a creature shows the second of these names, City Guard, so a printer that
    // took the other one would show LongSword and fail.
    add("BOB.CRE", testing::cre_bytes(sword, guard));
    // Two references follow the eight-byte header. The comment shows the second one, LongSword;
    // the first is set to another string so that a mix-up is seen.
    add("SW1H01.ITM", "ITM V1  " + testing::le32s(guard) + testing::le32s(sword));
    add("SPWI112.SPL", "SPL V1  " + testing::le32s(sword));
    // The second reference would take bytes 12 to 15, and byte 15 is not there. The comment then
    // falls back to the resource name.
    add("SHORT.ITM", "ITM V1  " + testing::le32s(guard) + "abc");  // 15 bytes
  }
  // String references handed out by add_string in the constructor; they are valid only in the game
  // that made them.
  int32_t guard = 0;
  int32_t sword = 0;
};

// Identifiers are stored from the innermost function outwards, so index 0 is the argument of
// whatever stands at a higher index.
Object myself() {
  Object o;
  o.identifiers[0] = 1;
  return o;
}
// With no identifier and no specifier set, the quoted name is the form that gets printed.
Object named(const std::string& name) {
  Object o;
  o.name = name;
  return o;
}
// The object comes before the second string, so a case that needs only str2 has to pass {} in
// between.
Trigger trigger(int32_t id, int32_t int1 = 0, const std::string& str1 = "",
                Object object = {}, const std::string& str2 = "") {
  Trigger t;
  t.id = id, t.int1 = int1, t.str1 = str1, t.str2 = str2, t.object = std::move(object);
  return t;
}
// Fills the first object slot, obj2, and leaves the actor empty, so no ActionOverride is printed
// unless the test sets an actor. Points, int2 and int3 are set by the caller afterwards.
Action action(int32_t id, Object obj2 = {}, int32_t int1 = 0, const std::string& str1 = "") {
  Action a;
  a.id = id, a.obj2 = std::move(obj2), a.int1 = int1, a.str1 = str1;
  return a;
}
// The one response is made even for an empty action list, which is why the expected texts show
// RESPONSE #100 with nothing under it.
Block block(std::vector<Trigger> triggers, std::vector<Action> actions) {
  return Block{std::move(triggers), {Response{100, std::move(actions)}}};
}

// Returns only the source text. What the printer reports on the console stays in the TestRun until
// take_out() fetches it.
std::string print(TestRun& t, LoadedGame& game, const Script& script, bool comments = true,
                  const StrrefPrinter& strref_printer = nullptr) {
  std::string text;
  print_script_text(*t, game, text, script, comments, strref_printer);
  return text;
}

TEST(BcsPrinter, LayoutAndOrIndentation) {
  PrinterGame g;
  TestRun t;
  const Trigger yes = trigger(0x4023);
  // OR(2) itself stands at two blanks, the two triggers after it at four, and the third True() is
  // back at two because the count is used up.
  Block first = block({trigger(0x4089, 2), yes, yes, yes}, {action(3, myself())});
  // A response without actions still prints its header, and weight 0 is printed like any other.
  first.responses.push_back(Response{0, {}});
  // An OR inside an OR adds its own count to what is pending.
  Block nested = block({trigger(0x4089, 2), trigger(0x4089, 2), yes, yes, yes, yes}, {});
  // A negative count (a damaged script) indents nothing and leaves the
  // enclosing OR and later ones as they are.
  Block negative = block({trigger(0x4089, 2), trigger(0x4089, -5), yes, yes,
                          trigger(0x4089, 1), yes, yes}, {});
  // In the nested block the second OR uses one of the two pending places and adds two, so 2 - 1 +
  // 2 = 3 triggers follow at four blanks. In the negative block OR(-5) uses one place and adds
  // nothing, which leaves one; the later OR(1) starts afresh. The empty block prints its three
  // keywords and no RESPONSE.
  EXPECT_EQ(print(t, g.game, {first, nested, negative, Block{}}),
            "IF\n  OR(2)\n    True()\n    True()\n  True()\nTHEN\n"
            "  RESPONSE #100\n    Attack(Myself)\n  RESPONSE #0\nEND\n\n"
            "IF\n  OR(2)\n    OR(2)\n    True()\n    True()\n    True()\n  True()\nTHEN\n"
            "  RESPONSE #100\nEND\n\n"
            "IF\n  OR(2)\n    OR(-5)\n    True()\n  True()\n  OR(1)\n    True()\n  True()\nTHEN\n"
            "  RESPONSE #100\nEND\n\n"
            "IF\nTHEN\nEND\n\n");

  // Bare lists: no indentation and no OR handling.
  std::string text;
  print_script_text(*t, g.game, text, std::vector<Trigger>{trigger(0x4089, 1), yes, yes}, true);
  EXPECT_EQ(text, "OR(1)\nTrue()\nTrue()\n");
  text.clear();
  print_script_text(*t, g.game, text, std::vector<Action>{action(3, myself())}, true);
  EXPECT_EQ(text, "Attack(Myself)\n");
}

// Prototype order decides the order of the printed arguments, and each argument takes the next
// unused field of its type. CreateCreature shows this with a string, a point and a number,
// although the record keeps them in another order.
TEST(BcsPrinter, ArgumentsFollowThePrototype) {
  PrinterGame g;
  TestRun t;
  Action way = action(2);
  // A point is printed as x and y with a dot between them, and the minus sign belongs to the
  // number: [10.-20].
  way.point = {10, -20};
  Action create = action(7, {}, 3, "GUARD01");
  create.point = {1, 2};
  Action item = action(82, {}, 1, "RING95");
  // Three Integer arguments in one prototype take int1, int2 and int3 in turn, so three different
  // values prove the order.
  item.int2 = 2, item.int3 = 3;
  Action override = action(3, named("Player1"));
  // Identifier 1 lies inside identifier 12, which gives NearestEnemyOf(Myself) as the first
  // argument of the wrapper. The zeros after them add no function.
  override.actor.identifiers = {1, 12, 0, 0, 0};
  Action actor_only = action(3, myself());
  // A single specifier is enough to make the actor count as set, so this action is wrapped too.
  actor_only.actor.ea = 255;
  // Global and SetGlobal keep the area in front of the name in one string. The first six
  // characters are the area, so LOCALScount becomes "count","LOCALS", while MYAR is shorter than
  // six and leaves an empty name. Spell 2112 is found in the SPELL table; 77 is not and stays a
  // number.
  EXPECT_EQ(print(t, g.game,
                  {block({trigger(0x400F, 1, "LOCALScount"), trigger(0x400F, 0, "MYAR")},
                         {action(30, {}, 2, "GLOBALx"), way, create, item,
                          action(31, myself(), 2112), action(31, myself(), 77), override,
                          actor_only})},
                  false),
            "IF\n"
            "  Global(\"count\",\"LOCALS\",1)\n"
            "  Global(\"\",\"MYAR\",0)\n"
            "THEN\n  RESPONSE #100\n"
            "    SetGlobal(\"x\",\"GLOBAL\",2)\n"
            "    AddWayPoint([10.-20])\n"
            "    CreateCreature(\"GUARD01\",[1.2],3)\n"
            "    CreateItem(\"RING95\",1,2,3)\n"
            "    Spell(Myself,WIZARD_MAGIC_MISSILE)\n"
            "    Spell(Myself,77)\n"
            "    ActionOverride(NearestEnemyOf(Myself),Attack(\"Player1\"))\n"
            "    ActionOverride([ENEMY],Attack(Myself))\n"
            "END\n\n");
}

// When several entries share a number, the printer compares the strings a prototype takes with
// those the record has filled in. Choosing wrongly would drop a string or print one that was not
// there.
TEST(BcsPrinter, ChoosesTheEntryWhoseStringsFit) {
  PrinterGame g;
  TestRun t;
  struct Case {
    int32_t id;
    const char* str1;
    const char* str2;
    const char* printed;
  };
  // For 0x31 with only "a", One takes one string and fits, although Two is defined later. With
  // both strings empty neither One nor Two fits, and the later one is printed with two empty
  // strings.
  const Case cases[] = {
      {0x30, "", "", "NoString()"},        // the last line has a string, this one none
      {0x30, "x", "", "WithString(\"x\")"},
      {0x31, "a", "", "One(\"a\")"},
      {0x31, "a", "b", "Two(\"a\",\"b\")"},
      {0x31, "", "", "Two(\"\",\"\")"},    // nothing fits: the last defined
  };
  for (const auto& c : cases) {
    std::string text;
    print_script_text(*t, g.game, text, std::vector<Trigger>{trigger(c.id, 0, c.str1, {}, c.str2)},
                      false);
    EXPECT_EQ(text, std::string(c.printed) + "\n") << c.id << " " << c.str1 << c.str2;
  }
}

// Names are looked up without regard to letter case: "Bob" and "bob" both find BOB.CRE. An object
// name gets a creature comment just as a string argument does, and a name with a path in it is not
// resolved to that file but shown as it stands.
TEST(BcsPrinter, Comments) {
  PrinterGame g;
  TestRun t;
  Action late = action(202, {}, g.guard);
  late.int2 = 4;
  const Script script = {block(
      {trigger(0x4051, 0, "BOB"), trigger(0x4061, 0, "SW1H01", myself()),
       trigger(0x4042, 0, "SHORT"), trigger(0x401C, 0, "", named("Bob")),
       trigger(0x401C, 0, "", named("Nobody")), trigger(0x401C, 0, "", named("../BOB"))},
      {action(151, myself(), g.guard), late, action(113, myself(), 0, "SPWI112"),
       action(7, {}, 0, "bob"), action(82, {}, 0, "MISSING"),
       action(321, myself(), 0, "211221139"), action(321, myself(), 0, "abcd9999"),
       action(321, myself(), 0, "211")})};
  EXPECT_EQ(print(t, g.game, script),
            "IF\n"
            "  Dead(\"BOB\")  // ~City Guard~ [GUARD1]\n"
            "  HasItem(\"SW1H01\",Myself)  // ~LongSword~\n"
            "  PartyHasItem(\"SHORT\")  // SHORT\n"
            "  See(\"Bob\")  // ~City Guard~ [GUARD1]\n"
            "  See(\"Nobody\")  // Nobody\n"
            "  See(\"../BOB\")  // ../BOB\n"
            "THEN\n  RESPONSE #100\n"
            "    DisplayString(Myself,1)  // ~City Guard~ [GUARD1]\n"
            "    LateStrref(1,4)  // ~City Guard~ [GUARD1]\n"
            "    ForceSpellRES(\"SPWI112\",Myself)  // ~LongSword~\n"
            "    CreateCreature(\"bob\",[0.0],0)  // ~City Guard~ [GUARD1]\n"
            "    CreateItem(\"MISSING\",0,0,0)  // MISSING\n"
            "    MarkSpellAndObject(\"211221139\",Myself,0)\n"
            "      // WIZARD_MAGIC_MISSILE\n"
            "      // WIZARD_PROTECTION_FROM_EVIL\n"
            "    MarkSpellAndObject(\"abcd9999\",Myself,0)\n"
            "      // ???\n"
            "      // ???\n"
            "    MarkSpellAndObject(\"211\",Myself,0)\n"
            "END\n\n");
  // Missing resources are not reported.
  EXPECT_EQ(t.take_out().find("ERROR"), std::string::npos);

  EXPECT_EQ(print(t, g.game, script, false).find("//"), std::string::npos);
}

TEST(BcsPrinter, CommentsNeverHoldALineBreak) {
  // Names of missing resources are echoed in the comments: their line
  // breaks must not end a comment and put the rest of the name in the code.
  PrinterGame g;
  TestRun t;
  // Only the line break characters disappear from the comment; the backslash in the third name
  // stays. Inside the quotes the name keeps its breaks, because the argument has to compile back
  // to the same string.
  const Script script = {block({trigger(0x4051, 0, "X\nEND"), trigger(0x401C, 0, "", named("a\r\nb")),
                                trigger(0x401C, 0, "", named("..\\\nIF"))},
                               {action(82, {}, 0, "\nItem\r")})};
  EXPECT_EQ(print(t, g.game, script),
            "IF\n"
            "  Dead(\"X\nEND\")  // XEND\n"
            "  See(\"a\r\nb\")  // ab\n"
            "  See(\"..\\\nIF\")  // ..\\IF\n"
            "THEN\n  RESPONSE #100\n"
            "    CreateItem(\"\nItem\r\",0,0,0)  // Item\n"
            "END\n\n");
}

TEST(BcsPrinter, StrrefPrinter) {
  PrinterGame g;
  TestRun t;
  Action late = action(202, {}, 7);
  late.int2 = 8;
  std::string text;
  // The callback's text goes in unquoted. It is called for StrRef and StringRef, wherever they
  // stand in the prototype; the argument Other keeps its plain 7, and the spell number still goes
  // through its own table.
  print_script_text(*t, g.game, text,
                    std::vector<Action>{action(151, myself(), 5), late, action(31, myself(), 2112)},
                    false, [](int32_t strref) { return "#" + std::to_string(strref); });
  EXPECT_EQ(text, "DisplayString(Myself,#5)\nLateStrref(7,#8)\nSpell(Myself,WIZARD_MAGIC_MISSILE)\n");
}

TEST(BcsPrinter, Failures) {
  PrinterGame g;
  TestRun t;
  // Returns the console output of this one print: take_out() also empties the buffer, so each
  // comparison sees only its own messages.
  auto fails = [&](const Script& script) {
    EXPECT_THROW(print(t, g.game, script), NotFound);
    return t.take_out();
  };
  // The line saying that a table was parsed comes only with its first use in this game. Later
  // cases expect no such line, so their order matters.
  EXPECT_EQ(fails({block({trigger(0x9999)}, {})}),
            "[TRIGGER.IDS] parsed\nCannot resolve trigger 0x9999\n");
  // A number is reported by its 32-bit pattern, so -1 reads 0xffffffff.
  EXPECT_EQ(fails({block({}, {action(-1)})}),
            "[ACTION.IDS] parsed\nCannot resolve action 0xffffffff\n");
  // More objects than an action has slots, and an Action argument.
  EXPECT_EQ(fails({block({}, {action(200)})}), "");
  EXPECT_EQ(fails({block({}, {action(201)})}), "");

  // A missing table fails the print.
  std::filesystem::remove("res/OBJECT.IDS");
  // No earlier case printed an object function, so OBJECT.IDS has not been loaded yet and its
  // removal is noticed here. A case with an identifier placed above would keep the loaded table in
  // use.
  std::string out = fails({block({trigger(0x401C, 0, "", myself())}, {})});
  EXPECT_NE(out.find("Resource [OBJECT.IDS] not found"), std::string::npos);
}

// Object forms in both kinds of game, with the games' own tables.
TEST(BcsPrinter, ObjectForms) {
  // The array is read from innermost to outermost: {1, 18, 12, 0, 0} becomes
  // NearestEnemyOf(LastSeenBy(Myself)).
  auto object = [](std::array<int32_t, 5> identifiers, std::string name = "") {
    Object o;
    o.identifiers = identifiers;
    o.name = std::move(name);
    return o;
  };
  struct Case {
    Object object;
    const char* plain;    // game without SUBRACE.IDS
    const char* subrace;  // game with it
  };
  Object ea;
  ea.ea = 255;
  Object cls;
  // Class 1 has another name in each game's table, and it moves one place to the right where
  // subrace stands before it.
  cls.class_ = 1;
  Object sub;
  sub.subrace = 0x10001;
  Object align;
  // Alignment is the last specifier, so every earlier one has to be held by a 0: six of them
  // without subrace, seven with it.
  align.alignment = 0x13;
  Object trailing;
  // The unset general between the two is printed as 0, while the zeros after race are left off.
  trailing.ea = 2, trailing.race = 2;
  Object unknown;
  unknown.ea = 77;
  // Once a specifier is set the bracket is printed and the name is not, although both are in the
  // record.
  Object bracket_and_name = object({12, 0, 0, 0, 0}, "Bob");
  bracket_and_name.ea = 2;
  // Zeros between identifiers are skipped and leave no gap, as {0, 0, 0, 12, 1} shows. A lone
  // function without specifiers or name gets no parentheses.
  const Case cases[] = {
      {Object{}, "[ANYONE]", "[ANYONE]"},
      {ea, "[ENEMY]", "[ENEMY]"},
      {cls, "[0.0.0.MAGE]", "[0.0.0.0.BARBARIAN]"},
      {sub, "[ANYONE]", "[0.0.0.HUMAN_AASIMAR]"},  // subrace exists only with SUBRACE.IDS
      {align, "[0.0.0.0.0.0.LAWFUL_EVIL]", "[0.0.0.0.0.0.0.LAWFUL_EVIL]"},
      {trailing, "[PC.0.ELF]", "[PC.0.ELF]"},
      {unknown, "[77]", "[77]"},
      {object({0, 0, 0, 0, 0}, "Bob"), "\"Bob\"", "\"Bob\""},
      {object({0, 0, 0, 12, 1}, "Bob"), "Myself(NearestEnemyOf(\"Bob\"))",
       "Myself(NearestEnemyOf(\"Bob\"))"},
      {object({0, 0, 0, 0, 12}), "NearestEnemyOf", "NearestEnemyOf"},
      {object({1, 0, 12, 0, 0}), "NearestEnemyOf(Myself)", "NearestEnemyOf(Myself)"},
      {object({1, 18, 12, 0, 0}), "NearestEnemyOf(LastSeenBy(Myself))",
       "NearestEnemyOf(LastSeenBy(Myself))"},
      {bracket_and_name, "NearestEnemyOf([PC])", "NearestEnemyOf([PC])"},
      {object({999, 0, 0, 0, 0}), "999", "999"},
  };
  for (bool has_subrace : {false, true}) {
    ScriptGame g(has_subrace);
    g.add_fixture_tables(has_subrace ? "iwd2" : "bg2");
    TestRun t;
    for (const auto& c : cases) {
      EXPECT_EQ(object_text(*t, g.game, c.object), has_subrace ? c.subrace : c.plain)
          << (has_subrace ? c.subrace : c.plain);
    }
  }
}

// IDS names that the compiler would not read back as the same number, and
// strings that no script string can hold. The BCS text is the fixture
// writer's; printed and compiled back it must give the same bytes.
TEST(BcsPrinter, WhatItPrintsCompilesBack) {
  using testing::BcsObject;
  struct Case {
    const char* set;  // "iwd2" (SUBRACE.IDS), else the tables below
    std::string bcs_trigger;
    const char* printed;
  };
  auto ob = [](BcsObject o, bool subrace) { return testing::bcs_object(o, subrace); };
  auto see = [&](BcsObject o, bool subrace) {
    return testing::bcs_trigger(0x401C, 0, false, 0, 0, "", "", ob(o, subrace));
  };
  // The number under test is in int1 and the object is always Myself, so the same race can be
  // tried as an Integer argument here and as a specifier in see().
  auto race = [&](int32_t value, bool subrace) {
    return testing::bcs_trigger(0x4017, value, false, 0, 0, "", "",
                                ob({.identifiers = {1}}, subrace));
  };
  // Each printed text ends in its own line feed. The iwd2 rows of See end in 0 because that game's
  // prototype has a further number.
  const Case cases[] = {
      // Names holding a blank: the race 181 of the game's own RACE.IDS.
      {"iwd2", see({.race = 181}, true), "See([0.0.181],0)\n"},
      {"iwd2", race(181, true), "Race(Myself,181)\n"},
      {"iwd2", see({.race = 4}, true), "See([0.0.DWARF],0)\n"},  // as before
      {"iwd2", race(4, true), "Race(Myself,DWARF)\n"},
      // A name shared by two numbers reads back as the later one only.
      {"small", see({.race = 132}, false), "See([0.0.132])\n"},
      {"small", see({.race = 149}, false), "See([0.0.SHADOW])\n"},
      {"small", race(132, false), "Race(Myself,132)\n"},
      {"small", race(149, false), "Race(Myself,SHADOW)\n"},
      // Names that are keywords, start with no letter or hold a character
      // a symbol cannot.
      {"small", race(5, false), "Race(Myself,5)\n"},
      {"small", race(6, false), "Race(Myself,6)\n"},
      {"small", race(7, false), "Race(Myself,7)\n"},
      {"small", race(8, false), "Race(Myself,8)\n"},
      {"small", race(9, false), "Race(Myself,9)\n"},
      {"small", race(10, false), "Race(Myself,Ok_#-1)\n"},
      // An object function, which has no number form: the last defined name
      // that reads back.
      {"small", see({.identifiers = {2}}, false), "See(LastTalkedToBy)\n"},
      {"small", see({.identifiers = {1, 2}}, false), "See(LastTalkedToBy(Myself))\n"},
  };
  for (const Case& c : cases) {
    const bool subrace = std::string(c.set) == "iwd2";
    ScriptGame g(subrace);
    if (subrace) {
      g.add_fixture_tables("iwd2");
    } else {
      g.add_table("TRIGGER", "0x401C See(O:Object*)\n0x4017 Race(O:Object*,I:Race*Race)\n");
      // The later name for 2 holds a blank and cannot be one symbol, so the printer has to go back
      // to the earlier one.
      g.add_table("OBJECT", "1 Myself\n2 LastTalkedToBy\n2 LAST TALKER\n");
      g.add_table("RACE",
                  "132 SHADOW\n149 SHADOW\n5 anyone\n6 End\n7 _ELF\n8 ELF.HALF\n9 KI'RIN\n"
                  "10 Ok_#-1\n");
    }
    TestRun t;
    // The expected bytes come from the fixture writer and not from write_bcs, so the final
    // comparison does not rest on the writer alone.
    const std::string bcs = testing::bcs_script({testing::bcs_block({c.bcs_trigger}, {})});
    Script read = read_bcs(*t, bcs, "IN.BCS");
    std::string baf, back;
    print_script_text(*t, g.game, baf, read, false);
    EXPECT_EQ(baf, std::string("IF\n  ") + c.printed + "THEN\nEND\n\n");
    // A print that does not compile is reported together with its text, and the loop goes on to
    // the other cases.
    try {
      write_bcs(g.game, back, compile_baf(*t, g.game, baf, "IN.BAF"));
    } catch (const Failure& failure) {
      ADD_FAILURE() << baf << failure.what();
    }
    EXPECT_EQ(back, bcs) << baf;
  }
}

TEST(BcsPrinter, WhatCannotCompileBackFails) {
  ScriptGame g;
  g.add_table("TRIGGER", "0x401C See(O:Object*)\n0x4051 Dead(S:Name*)\n");
  // Object 3 has only a name with a blank. Twice reads back as 5, the later entry, so nothing is
  // left for 4.
  g.add_table("OBJECT", "1 Myself\n3 ODD ONE\n4 Twice\n5 Twice\n");
  struct Case {
    Trigger trigger;
    const char* message;
  };
  Object odd;
  odd.identifiers[0] = 3;
  Object twice;
  twice.identifiers[0] = 4;
  const Case cases[] = {
      {trigger(0x4051, 0, "a\"b"),
       "the string [a\"b] holds a double quote, which no script string can hold"},
      {trigger(0x401C, 0, "", named("Bo\"b")),
       "the string [Bo\"b] holds a double quote, which no script string can hold"},
      {trigger(0x401C, 0, "", odd),
       "the object function [ODD ONE] (3 in OBJECT.IDS) has no name that compiles back to it, "
       "and no other form"},
      {trigger(0x401C, 0, "", twice),
       "the object function [Twice] (4 in OBJECT.IDS) has no name that compiles back to it, "
       "and no other form"},
  };
  for (const Case& c : cases) {
    TestRun t;
    try {
      // Reaching the next line means that the print succeeded, which is the failure here.
      print(t, g.game, {block({c.trigger}, {})});
      ADD_FAILURE() << c.message;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace orvex
