/*
 * Runs IDS texts through the whole reading chain and checks each stage: characters to tokens,
 * tokens to entries, and entries to lookups by number or name. The lexer tests open a buffer on a
 * string and call the lexer directly, while the parser tests go through read_ids_table, which
 * takes a whole text with its header line. The lookup tests add tables to a ScriptGame and pass
 * its game object to the lookup functions together with a TestRun. The table cache and the
 * captured output belong to that run, so a test that needs a fresh state makes a new TestRun.
 */
#include "scripts/ids.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/util_parsing.h"
#include "fixtures/script_game.h"
#include "fixtures/test_run.h"
#include "scripts/bcs.h"
#include "scripts/ids_state.h"
#include "scripts/idslexer.h"
#include "scripts/idslexer2.h"

namespace orvex {
namespace {

using testing::ScriptGame;
using testing::TestRun;

// The tokens of a text as "N16 W<RD> ( ..."; a lexer error ends the dump
// with "error: <message>".
std::string tokens(const std::string& text, bool prototype) {
  TestRun t;
  auto buffer = open_lexer_on_string(*t, "T", text);
  IdsLexer lexer = prototype ? prototype_ids_lexer(*t, *buffer) : plain_ids_lexer(*t, *buffer);
  std::string dump;
  // A lexer error is caught here rather than in the caller, so that the context opened above is
  // still popped and the tokens read before the error stay in the dump.
  try {
    for (;;) {
      IdsToken token = lexer.next();
      // The end is tested before the switch because a break inside the switch would leave only the
      // switch and the loop would go on.
      if (token.kind == IdsTokenKind::End) break;
      if (!dump.empty()) dump += ' ';
      switch (token.kind) {
        case IdsTokenKind::Number: dump += "N" + std::to_string(token.number); break;
        case IdsTokenKind::Word: dump += "W<" + token.text + ">"; break;
        case IdsTokenKind::LeftParen: dump += "("; break;
        case IdsTokenKind::RightParen: dump += ")"; break;
        case IdsTokenKind::Colon: dump += ":"; break;
        case IdsTokenKind::Star: dump += "*"; break;
        case IdsTokenKind::Comma: dump += ","; break;
        case IdsTokenKind::End: break;
      }
    }
  } catch (const SyntaxError& error) {
    dump += std::string(dump.empty() ? "" : " ") + "error: " + error.what();
  }
  pop_context(*t);
  return dump;
}

TEST(IdsLexer, TokensOfBothTokenisers) {
  struct Case {
    const char* text;
    const char* prototype;
    const char* plain;  // nullptr: as the prototype tokeniser
  };
  // 0xFFFFFFFF fills all 32 bits and so reads as -1, and 4294967297 is 2^32 + 1 and so reads as 1.
  // A hex number needs a lower-case "x" and a hex digit after it; without them the 0 is a number
  // of its own and the x starts a word.
  const Case cases[] = {
      {"3RD", "N3 W<RD>", nullptr},
      {"0x400F -5 007", "N16399 N-5 N7", nullptr},
      {"0xFFFFFFFF 0x80000000", "N-1 N-2147483648", nullptr},
      {"4294967297 -4294967295", "N1 N1", nullptr},  // wraps without error
      {"0X10", "N0 W<X10>", nullptr},
      {"0x\n0xg", "N0 W<x> N0 W<xg>", nullptr},
      {"ELF 3 DWARF", "W<ELF 3 DWARF>", nullptr},  // a blank goes on with the word
      {"FIGHTER MAGE   \n", "W<FIGHTER MAGE>", nullptr},
      {"FIGHTER\tMAGE", "W<FIGHTER> W<MAGE>", nullptr},
      {"_a-b.c/d#e'f", "W<_a-b.c/d#e'f>", nullptr},
      {"HasItem(S:Item*,O:Object*)",
       "W<HasItem> ( W<S> : W<Item> * , W<O> : W<Object> * )",
       "W<HasItem(S> : W<Item> * , W<O> : W<Object> * )"},
      {"Bob(NPC),A", "W<Bob> ( W<NPC> ) , W<A>", "W<Bob(NPC),A>"},
      {"Hey!", "W<Hey!>", "W<Hey> error: invalid character [!]"},
      {"1\r\n\f2 // to the end\n3", "N1 N2 N3", nullptr},
      {"1 /* a /* nested */ b */ 2", "N1 N2", nullptr},
      {"1 /* a /* nested */ b", "N1 error: unterminated comment", nullptr},
      {"% 1", "error: invalid character [%]", nullptr},
      {"- 1", "error: invalid character [-]", nullptr},
      {"/x", "error: invalid character [/]", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokens(c.text, true), c.prototype) << c.text;
    EXPECT_EQ(tokens(c.text, false), c.plain ? c.plain : c.prototype) << c.text;
  }
}

TEST(IdsLexer, ErrorReportShowsLineAndColumn) {
  TestRun t;
  auto buffer = open_lexer_on_string(*t, "EA", "1 ELF\n  %");
  IdsLexer lexer = prototype_ids_lexer(*t, *buffer);
  lexer.next();
  lexer.next();
  EXPECT_THROW(lexer.next(), SyntaxError);
  // The line feed sets the column to 1 and the two blanks move it to 3, where the one-character
  // token both starts and ends.
  EXPECT_EQ(t.take_out(),
            "\n[EA] LEXER ERROR at line 2 column 3-3\nNear Text: %\n\tinvalid character [%]\n");

  // A tab moves the column to the next multiple of 8.
  buffer = open_lexer_on_string(*t, "EA", "\t%");
  IdsLexer tabbed = prototype_ids_lexer(*t, *buffer);
  EXPECT_THROW(tabbed.next(), SyntaxError);
  EXPECT_EQ(t.take_out(),
            "\n[EA] LEXER ERROR at line 1 column 8-8\nNear Text: %\n\tinvalid character [%]\n");
}

// "number name(T:name*table,...)" per entry, one a line.
std::string dump(const IdsTable& table) {
  static constexpr const char* kLetters = "OAPSI";  // in the order of IdsArgType
  std::string text;
  for (const IdsEntry& entry : table.entries()) {
    text += std::to_string(entry.number) + " " + entry.name;
    if (!entry.args.empty()) {
      text += "(";
      for (size_t i = 0; i < entry.args.size(); ++i) {
        const IdsArg& arg = entry.args[i];
        if (i > 0) text += ",";
        text += kLetters[static_cast<int>(arg.type)];
        // The star is printed even where the text left it out: "S:Name" comes out as "S:Name*".
        text += ":" + arg.name + "*" + arg.ids_file;
      }
      text += ")";
    }
    text += "\n";
  }
  return text;
}

TEST(IdsParser, Grammar) {
  struct Case {
    const char* text;  // after the header line
    const char* entries;
    bool prototypes = true;
  };
  const Case cases[] = {
      {"0x400F Global(S:Name*,S:Area*,I:Value*)", "16399 Global(S:Name*,S:Area*,I:Value*)\n"},
      {"2 ELF\n3 DWARF\n", "2 ELF\n3 DWARF\n"},
      {"1 F(I:Spell*Spell)", "1 F(I:Spell*Spell)\n"},
      {"1 F(I:A*I:B*)", "1 F(I:A*,I:B*)\n"},  // commas are optional
      {"1 F(0:Object*,7:Other*)", "1 F(O:Object*,O:Other*)\n"},
      {"1 F(S:Name,I:Value)", "1 F(S:Name*,I:Value*)\n"},
      {"1 F() 2 G", "1 F\n2 G\n"},
      {"1 F(P:Where*,A:What*,O:Who*)", "1 F(P:Where*,A:What*,O:Who*)\n"},
      {"1 Attacked(I:Style*AStyles,I:Order ID*)", "1 Attacked(I:Style*AStyles,I:Order ID*)\n"},
      {"1 A\tB\n2 FIGHTER MAGE  \n", "1 AB\n2 FIGHTER MAGE\n"},
      {"1\n2 TWO", "1 \n2 TWO\n"},  // an empty name
      {"V1.0\n1 ONE", "1 ONE\n"},    // one leading word is ignored
      {"", ""},
      {"5 Bob(NPC),A", "5 Bob(NPC),A\n", false},
      {"1 F\r\n2 G\r\n", "1 F\n2 G\n", false},
  };
  for (const auto& c : cases) {
    TestRun t;
    IdsTable table = read_ids_table(*t, "T", std::string("IDS V1.0\n") + c.text, c.prototypes);
    EXPECT_EQ(dump(table), c.entries) << c.text;
    // The parsing context made for the table must be gone after a successful read, or it would be
    // taken as the current one by whatever is parsed next in the run.
    EXPECT_TRUE(t->util.contexts.empty());
  }
}

TEST(IdsParser, Errors) {
  struct Case {
    const char* text;
    const char* message;
    bool prototypes = true;
  };
  // In "1 F(I A:B)" the blank continues the word, so the type is the whole "I A". "1 F(I:A" ends
  // inside the list, and the missing ")" shows as an argument without a type. The plain tokeniser
  // reads "F(S" as one word, which leaves the ":" where a number or the end must come.
  const Case cases[] = {
      {"1 F(X:Y*)", "unknown argument type [X]"},
      {"1 F(i:Y*)", "unknown argument type [i]"},
      {"5 Bob(NPC),A", "unknown argument type [NPC]"},
      {"1 F(I:A", "syntax error"},
      {"1 F(I*A)", "syntax error"},
      {"1 F(I A:B)", "unknown argument type [I A]"},
      {"1 A\n)", "syntax error"},
      {"A\tB", "syntax error"},  // a second leading word
      {"1 F(S:X*)", "syntax error", false},  // the plain tokeniser cannot read prototypes
      {"1 Hey!", "invalid character [!]", false},
  };
  for (const auto& c : cases) {
    TestRun t;
    try {
      read_ids_table(*t, "T", std::string("IDS V1.0\n") + c.text, c.prototypes);
      ADD_FAILURE() << c.text;
    } catch (const SyntaxError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.text;
    }
    EXPECT_TRUE(t->util.contexts.empty()) << c.text;
  }

  // The header line counts as line 1.
  TestRun t;
  EXPECT_THROW(read_ids_table(*t, "ACTION", "IDS V1.0\r\n1 F(X:Y*)", true), SyntaxError);
  // The type is checked before the lexer moves on, so the report still points at X: "1 F(" takes
  // columns 1 to 4 and X stands at 5.
  EXPECT_EQ(t.take_out(), "\n[ACTION] PARSE ERROR at line 2 column 5-5\nNear Text: X\n"
                          "\tunknown argument type [X]\n");
}

TEST(IdsParser, TextWithoutLineFeedHasNoTable) {
  TestRun t;
  // The missing table has an exception type of its own, apart from SyntaxError, and the lookups
  // treat such a text as one without entries.
  EXPECT_THROW(read_ids_table(*t, "T", "IDS V1.0 1 A", true), NoIdsTable);
}

// Every line after the header of the games' own tables is one entry.
TEST(IdsParser, ReadsTheGamesTables) {
  struct Case {
    const char* set;
    bool has_subrace;
  };
  for (const Case& c : {Case{"bg2", false}, Case{"iwd2", true}}) {
    for (const auto& file : std::filesystem::directory_iterator(ScriptGame::fixture_tables(c.set))) {
      std::string name = file.path().stem().string();
      std::string text = testing::read_bytes(file.path());
      size_t lines = 0;
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);) lines += !line.empty();
      TestRun t;
      // With a SUBRACE table only ACTION and TRIGGER need the prototype tokeniser; names in the
      // other tables may hold parentheses and commas, which it would take as an argument list.
      bool prototypes = !c.has_subrace || name == "ACTION" || name == "TRIGGER";
      IdsTable table = read_ids_table(*t, name, text, prototypes);
      EXPECT_EQ(table.entries().size(), lines - 1) << c.set << "/" << name;
    }
  }
  TestRun t;
  IdsTable trigger = read_ids_table(
      *t, "TRIGGER", testing::read_bytes(ScriptGame::fixture_tables("bg2") / "TRIGGER.IDS"), true);
  // The chosen entries are copied into a new table so that dump prints just these three, in the
  // order given; 0x4061 is 16481.
  EXPECT_EQ(dump(IdsTable({*trigger.by_number(0x4061), *trigger.by_number(6),
                           *trigger.by_number(2)})),
            "16481 HasItem(S:ResRef*,O:Object*)\n6 ReceivedOrder(O:Object*,I:Order ID*)\n"
            "2 AttackedBy(O:Object*,I:Style*AStyles)\n");
}

TEST(IdsLookups, LaterLinesShadowAndNamesFallBackToUpperCase) {
  ScriptGame g;
  g.add_table("T", "1 ONE\n1 UNO\n2 myself\n3 MYSELF\n0xFFFFFFFF MINUS\n");
  TestRun t;
  EXPECT_EQ(ids_of_int(*t, g.game, "T", 1).name, "UNO");
  EXPECT_EQ(name_of_int(*t, g.game, "T", 1), "UNO");
  EXPECT_EQ(name_of_int(*t, g.game, "T", -1), "MINUS");
  std::vector<const IdsEntry*> both = all_ids_of_int(*t, g.game, "T", 1);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0]->name, "UNO");
  EXPECT_EQ(both[1]->name, "ONE");
  EXPECT_TRUE(all_ids_of_int(*t, g.game, "T", 9).empty());
  EXPECT_THROW(ids_of_int(*t, g.game, "T", 9), NotFound);
  // An unknown number is no error here: it comes back as its decimal text, where ids_of_int
  // throws.
  EXPECT_EQ(name_of_int(*t, g.game, "T", 9), "9");

  EXPECT_EQ(int_of_sym(*t, g.game, "T", "myself"), 2);  // exact spelling first
  EXPECT_EQ(int_of_sym(*t, g.game, "T", "Myself"), 3);  // then the last upper-case match
  EXPECT_EQ(int_of_sym(*t, g.game, "T", "one"), 1);
  EXPECT_THROW(int_of_sym(*t, g.game, "T", "nobody"), NotFound);
}

TEST(IdsLookups, TablesAreParsedOncePerGameAndName) {
  ScriptGame g;
  g.add_table("EA", "255 ENEMY\n");
  TestRun t;
  // name_of_int upper-cases the table name; the cache keeps names as asked.
  EXPECT_EQ(name_of_int(*t, g.game, "ea", 255), "ENEMY");
  EXPECT_EQ(t.take_out(), "[EA.IDS] parsed\n");
  g.add_table("EA", "255 CHANGED\n");
  // The file now says CHANGED, yet "Ea" becomes "EA" and finds the stored table, so nothing is
  // read and nothing is logged.
  EXPECT_EQ(name_of_int(*t, g.game, "Ea", 255), "ENEMY");
  EXPECT_EQ(t.take_out(), "");
  EXPECT_EQ(ids_state(*t).tables.at("game").count("EA"), 1u);
  EXPECT_EQ(ids_state(*t).tables.at("game").size(), 1u);

  // Another game directory has its own tables.
  LoadedGame other;
  other.key = empty_key();
  // The game directory is the outer key of the cache, so this game finds no table there and reads
  // the changed file in the same run.
  other.game_directory = "other";
  other.search_directories = {"res"};
  EXPECT_EQ(name_of_int(*t, other, "EA", 255), "CHANGED");
}

TEST(IdsLookups, FailedLoadsCacheNothing) {
  ScriptGame g;
  g.add_table("BAD", "1 F(X:Y*)\n");
  g.add("NOLF.IDS", "1 ONE");
  TestRun t;
  EXPECT_THROW(name_of_int(*t, g.game, "BAD", 1), SyntaxError);
  // The second attempt throws again, so the first left no empty table behind; after the text is
  // corrected the same run can read it.
  EXPECT_THROW(get_ids_table(*t, g.game, "BAD"), SyntaxError);
  g.add_table("BAD", "1 FIXED\n");
  EXPECT_EQ(name_of_int(*t, g.game, "BAD", 1), "FIXED");

  // Without a line feed there are no entries: a missing number.
  EXPECT_EQ(name_of_int(*t, g.game, "NOLF", 1), "1");
  EXPECT_TRUE(all_ids_of_int(*t, g.game, "NOLF", 1).empty());
  EXPECT_THROW(ids_of_int(*t, g.game, "NOLF", 1), NotFound);
  EXPECT_THROW(ids_of_sym(*t, g.game, "NOLF", "ONE"), NotFound);
  EXPECT_EQ(ids_state(*t).tables.at("game").count("NOLF"), 0u);

  // A missing table is the resource lookup's failure, also for name_of_int.
  t.take_out();
  EXPECT_THROW(name_of_int(*t, g.game, "MISSING", 1), NotFound);
  EXPECT_NE(t.take_out().find("Resource [MISSING.IDS] not found"), std::string::npos);
}

TEST(IdsLookups, TokeniserDependsOnTheGameAndTable) {
  // The same line is read in both games: one name for the plain tokeniser, a prototype with the
  // unknown type NPC for the other.
  const std::string line = "5 Bob(NPC),A\n";
  {
    ScriptGame g(/*has_subrace=*/true);
    g.add_table("NPC", line);
    g.add_table("ACTION", "7 F(I:X*Spell)\n");
    TestRun t;
    EXPECT_EQ(name_of_int(*t, g.game, "NPC", 5), "Bob(NPC),A");
    const IdsEntry& action = ids_of_int(*t, g.game, "ACTION", 7);
    ASSERT_EQ(action.args.size(), 1u);
    EXPECT_EQ(action.args[0].ids_file, "Spell");
  }
  {
    ScriptGame g(/*has_subrace=*/false);
    g.add_table("NPC", line);
    TestRun t;
    EXPECT_THROW(name_of_int(*t, g.game, "NPC", 5), SyntaxError);
    EXPECT_NE(t.take_out().find("unknown argument type [NPC]"), std::string::npos);
  }
}

TEST(Ids, SpecifierTablesAndArgumentKinds) {
  const char* plain[] = {"EA", "GENERAL", "RACE", "CLASS", "SPECIFIC", "GENDER", "ALIGN"};
  const char* subrace[] = {"EA",       "GENERAL", "RACE",   "SUBRACE",
                           "CLASS",    "SPECIFIC", "GENDER", "ALIGNMNT"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(specifier_ids_file(false, i), plain[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(specifier_ids_file(true, i), subrace[i]);
  try {
    specifier_ids_file(false, 7);
    FAIL();
  } catch (const Failure& failure) {
    // The message carries the position itself, counted from 0, so the first one past the end is
    // called the 7th.
    EXPECT_STREQ(failure.what(), "Don't know what to do with the 7th specifier");
  }
  EXPECT_THROW(specifier_ids_file(true, 8), Failure);

  EXPECT_TRUE(is_strref_arg({IdsArgType::Integer, "StrRef", ""}));
  EXPECT_TRUE(is_strref_arg({IdsArgType::Integer, "STRINGREF", ""}));
  EXPECT_TRUE(is_strref_arg({IdsArgType::Integer, "strref", ""}));
  // The whole name is compared without regard to case, so a longer name that begins alike does not
  // count.
  EXPECT_FALSE(is_strref_arg({IdsArgType::Integer, "StrRef2", ""}));
  EXPECT_STREQ(arg_type_name(IdsArgType::Object), "object");
  EXPECT_STREQ(arg_type_name(IdsArgType::Integer), "integer");
}

}  // namespace
}  // namespace orvex
