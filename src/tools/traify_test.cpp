/*
 * Runs the conversions on a small sample game and compares what they write with literals. A
 * typical test writes its sources through dir, loads the game into a run of its own with game_run
 * and calls one tool on it; the printed output, the string queue or the tables of that run are
 * then checked beside the files. The traify round trip goes further and compiles both the source
 * and its converted form, whose dialogue bytes must be equal. Runs are kept apart because a tool
 * can change the tables and queue of the run it is given.
 */
#include "tools/traify.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/util_parsing.h"
#include "dialogues/d_parser.h"
#include "dialogues/dc.h"
#include "dialogues/dlg.h"
#include "fixtures/sample_game.h"
#include "fixtures/test_run.h"
#include "resources/load.h"
#include "resources/load_state.h"
#include "texts/tra.h"
#include "texts/translations.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

// The fields are male text, male sound, female text, female sound, so the [SND1] written after
// ~Hi~ belongs to the female pair. A new text added to kSource belongs here too: one left out
// would take its strref from the order in which each compilation meets it.
const LocalString kNewTexts[] = {
    {"Hello", "", "Hi", "SND1"}, {"Say ~hi~", "", "Say ~hi~", ""}, {"Hello", "", "Hello", ""},
    {"Forced", "", "Forced", ""}, {"", "", "", ""}, {"Twelve", "", "Twelve", ""}};

// GoogleTest builds a new fixture for each test, so files written by one test are not found in the
// dir of the next.
class TraifyTest : public ::testing::Test {
 protected:
  TraifyTest() { testing::make_sample_game().write(dir.path()); }

  // A run on the sample game, as the driver loads it.
  static std::unique_ptr<TestRun> game_run() {
    auto t = std::make_unique<TestRun>();
    load_state(**t).game_directory_candidates = {"."};
    load_state(**t).current_game = std::make_unique<LoadedGame>(load_game(**t));
    // New strings are numbered after the last entry: the sample table holds entries 0 to 16, so
    // the first string queued gets strref 17.
    set_next_free_strref(**t, static_cast<int32_t>(current_game(**t).male.size()));
    return t;
  }

  // The DLG bytes of dialogue `name` compiled from D text, the TRA text
  // (when given) loaded first, in a run of its own.
  static std::string compiled(const std::string& d, const std::string& tra, const std::string& name) {
    auto t = game_run();
    orvex::Run& run = **t;
    LoadedGame& game = current_game(run);
    set_resolution_target(run, &game);
    // New texts are numbered in the order they are met; queued first, in
    // one order, they get the same strrefs from either source.
    for (const LocalString& text : kNewTexts) resolve_text(run, game, text);
    // Both kSource and kTraified refer to @12, but kTraifiedTra has no line for it, so it is
    // defined here for either compilation.
    add_translations(run, {{12, LocalString{"Twelve", "", "Twelve", ""}}});
    if (!tra.empty()) {
      add_translations(run, parse_text(run, "X.TRA", tra, "parsing .tra files",
                                       [&](LexBuffer& b) { return parse_tra_file(run, b); }));
    }
    compile_d(run, game, parse_text(run, "X.D", d, "parsing .d files",
                                    [&](LexBuffer& b) { return parse_d_file(run, game, b); }));
    return dlg_bytes(run, processed_dialogues(run).at(name));
  }

  TempDir dir;
};

// Only the texts move: the dialogue's name, trigger strings and a text that
// only looks like one stay; a text with a female variant goes whole; a text
// holding a tilde is written in double quotes; translation references and
// forced strrefs keep what they are.
constexpr const char* kSource =
    "BEGIN ~Hello~\r\n"
    "IF ~Global(\"Hello\",\"GLOBAL\",1)~ THEN BEGIN a SAY ~Hello~ ~Hi~ [SND1]\r\n"
    "  IF ~~ THEN REPLY \"Say ~hi~\" GOTO b\r\n"
    "END\r\n"
    "IF ~~ THEN BEGIN b SAY ~Hello~ ~Hi~ [SND1] = ~Hello~\r\n"
    "  IF ~~ THEN REPLY @12 EXIT\r\n"
    "  IF ~~ THEN REPLY !3 ~Forced~ EXIT\r\n"
    "  IF ~~ THEN REPLY ~~ DO ~DisplayStringHead(Myself,\"Hello\")~ EXIT\r\n"
    "END\r\n";

// Numbers follow first appearance, starting at 100. ~Hello~ ~Hi~ [SND1] takes @100 and gets it
// again in state b, while the plain ~Hello~ after it differs in its female pair and takes @102.
// The forced text keeps its !3 in front of @103. The empty reply is a text like the others and
// takes @104, whereas the empty triggers stay.
constexpr const char* kTraified =
    "BEGIN ~Hello~\r\n"
    "IF ~Global(\"Hello\",\"GLOBAL\",1)~ THEN BEGIN a SAY @100\r\n"
    "  IF ~~ THEN REPLY @101 GOTO b\r\n"
    "END\r\n"
    "IF ~~ THEN BEGIN b SAY @100 = @102\r\n"
    "  IF ~~ THEN REPLY @12 EXIT\r\n"
    "  IF ~~ THEN REPLY !3 @103 EXIT\r\n"
    "  IF ~~ THEN REPLY @104 DO ~DisplayStringHead(Myself,\"Hello\")~ EXIT\r\n"
    "END\r\n";

// The number is padded to four columns before " = ", hence two spaces after @100. A female pair is
// written only where it differs from the male one, so @100 has two texts and @102 has one.
constexpr const char* kTraifiedTra =
    "@100  = ~Hello~ ~Hi~ [SND1]\n"
    "@101  = \"Say ~hi~\"\n"
    "@102  = ~Hello~\n"
    "@103  = ~Forced~\n"
    "@104  = ~~\n";

TEST_F(TraifyTest, MovesExactlyTheTextsAndCompilesBackToTheSameDialogue) {
  dir.write("in.d", kSource);
  auto t = game_run();
  traify_file(**t, current_game(**t), "in.d", "out.d", 100);
  // The script's string was compiled, and left nothing queued behind.
  EXPECT_TRUE(pending_strings(**t).empty());
  // The \r\n line ends are part of the comparison: the bytes between two texts are copied from the
  // source unchanged.
  EXPECT_EQ(dir.read("out.d"), kTraified);
  EXPECT_EQ(dir.read_text("out.TRA"), kTraifiedTra);
  // Equal bytes show that the numbers lead back to the same texts, sounds and forced strref as the
  // inline forms did.
  EXPECT_EQ(compiled(kTraified, kTraifiedTra, "HELLO"), compiled(kSource, "", "HELLO"));

  // Traifying the result again finds no text left to move.
  traify_file(**t, current_game(**t), "out.d", "again.d", 0);
  // The second pass starts at 0, so a text wrongly taken up again would show as @0. References are
  // passed over, also behind a forced strref as in !3 @103, and the TRA file is created but stays
  // empty.
  EXPECT_EQ(dir.read("again.d"), kTraified);
  EXPECT_EQ(dir.read_text("again.TRA"), "");
}

TEST_F(TraifyTest, LeavesTheQueueOfNewStringsAsItFoundIt) {
  // The script strings compile against the game while the file is read:
  // one already queued before, one new. Only the new one is dropped again.
  dir.write("in.d",
            "BEGIN ~X~\nIF ~~ THEN BEGIN a SAY ~Hi~\n"
            "  IF ~~ THEN REPLY ~~ DO \"DisplayStringHead(Myself,~Queued before~) "
            "DisplayStringHead(Myself,~Queued by the script~)\" EXIT\nEND\n");
  auto t = game_run();
  orvex::Run& run = **t;
  LoadedGame& game = current_game(run);
  const LocalString before{"Queued before", "", "Queued before", ""};
  // This takes strref 17, the first free one. Reading the script then queues its second string as
  // 18, which must be dropped and the counter put back to 18.
  const int32_t strref = resolve_text(run, game, before).strref;
  traify_file(run, game, "in.d", "out.d", 0);
  ASSERT_EQ(pending_strings(run).size(), 1u);
  EXPECT_TRUE(same_local(pending_strings(run)[0].first, before));
  EXPECT_EQ(next_free_strref(run), strref + 1);
  // Both texts still resolve as a queue holding only the first would.
  EXPECT_EQ(resolve_text(run, game, before).strref, strref);
  const LocalString later{"Queued by the script", "", "Queued by the script", ""};
  // The dropped string gets 18 once more; had the counter not been put back, it would come out one
  // higher.
  EXPECT_EQ(resolve_text(run, game, later).strref, strref + 1);
  EXPECT_EQ(pending_strings(run).size(), 2u);
}

// The same word stands in five places, and the grammar decides which are texts: in a TP2 file
// BEGIN takes a text, unlike in a D file, where it names the dialogue. The two texts are equal and
// share @0.
TEST_F(TraifyTest, Tp2TextsMoveAndFileNamesStay) {
  dir.write("mod.tp2",
            "BACKUP ~Hello~\nAUTHOR ~Hello~\nBEGIN ~Hello~\nCOPY ~Hello~ ~override~\n"
            "  SAY 0 ~Hello~\n");
  auto t = game_run();
  traify_file(**t, current_game(**t), "mod.tp2", "new.tp2", 0);
  EXPECT_EQ(dir.read_text("new.tp2"),
            "BACKUP ~Hello~\nAUTHOR ~Hello~\nBEGIN @0\nCOPY ~Hello~ ~override~\n  SAY 0 @0\n");
  EXPECT_EQ(dir.read_text("new.TRA"), "@0    = ~Hello~\n");
}

// In my.mod/out the last dot lies before the slash, so nothing is cut off and .TRA is appended.
// x.TRA maps to itself, which is the case traify_file refuses.
TEST(TraifyTraName, ReplacesTheExtensionOfTheFinalComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"out.d", "out.TRA"}, {"my.mod/out", "my.mod/out.TRA"}, {"a\\b.c\\out.tp2", "a\\b.c\\out.TRA"},
      {"x.TRA", "x.TRA"}};
  for (const auto& [d_file, tra] : cases) EXPECT_EQ(traify_tra_name(d_file), tra);
}

TEST_F(TraifyTest, RefusesWhatItCannotDo) {
  dir.write("in.d", kSource);
  dir.write("in.baf", "IF THEN END");
  struct Case {
    const char* source;
    const char* output;
    const char* failure;
  };
  // The first case differs from its TRA name out.TRA only in case, which the check ignores. The
  // second fails with the bare extension in capitals, after the message has been printed.
  const Case cases[] = {
      {"in.d", "out.tra", "the output [out.tra] would be its own .TRA file: name it .D or .TP2"},
      {"in.baf", "out.d", "BAF"},
  };
  for (const Case& c : cases) {
    auto t = game_run();
    try {
      traify_file(**t, current_game(**t), c.source, c.output, 0);
      ADD_FAILURE() << c.output;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), c.failure);
    }
    // Both refusals come before an output is opened, so no empty file may be left behind.
    EXPECT_FALSE(dir.exists(c.output));
  }
}

TEST_F(TraifyTest, ForceifyPrefixesKnownTextsOnce) {
  // "Long Sword" is entries 1 and 12: the highest is used. A text already
  // forced keeps its strref; a text not in the table is warned about once.
  const std::string source =
      "BEGIN ~Long Sword~\n"
      "IF ~~ THEN BEGIN a SAY ~Long Sword~\n"
      "  IF ~~ THEN REPLY !5 ~Long Sword~ EXIT\n"
      "  IF ~~ THEN REPLY ~Unknown~ EXIT\n"
      "  IF ~~ THEN REPLY ~Unknown~ EXIT\n"
      "  IF ~~ THEN REPLY \"Farewell.\" [BYE01] EXIT\n"
      "END\n";
  // The bytes of a text are copied as written behind the strref, so "Farewell." keeps its double
  // quotes and its sound. The name after BEGIN is not a text and gets no strref, though the table
  // holds the same words.
  const std::string expected =
      "BEGIN ~Long Sword~\n"
      "IF ~~ THEN BEGIN a SAY !12 ~Long Sword~\n"
      "  IF ~~ THEN REPLY !5 ~Long Sword~ EXIT\n"
      "  IF ~~ THEN REPLY ~Unknown~ EXIT\n"
      "  IF ~~ THEN REPLY ~Unknown~ EXIT\n"
      "  IF ~~ THEN REPLY !6 \"Farewell.\" [BYE01] EXIT\n"
      "END\n";
  dir.write("in.d", source);
  auto t = game_run();
  // Drops what loading the game printed, as the comparison below covers the whole output.
  t->take_out();
  forceify_file(**t, current_game(**t), "in.d", "out.d");
  EXPECT_EQ(dir.read_text("out.d"), expected);
  EXPECT_EQ(t->take_out(),
            "[in.d] parsed\n"
            "WARNING: cannot find [Unknown] in dialog.tlk: not --forceifying that string\n");
  // Here !12 ~Long Sword~ is already a forced text and is skipped. The set of texts warned about
  // lives for one call, so this run warns about Unknown again.
  forceify_file(**t, current_game(**t), "out.d", "again.d");
  EXPECT_EQ(dir.read_text("again.d"), expected);
}

TEST_F(TraifyTest, TraifyTlkWritesTheRangeAsTra) {
  struct Case {
    std::optional<int> minimum, maximum;
    std::vector<std::string> patterns;
    const char* expected;
  };
  // Numbers fill five columns here, and the female text is written even when it equals the male
  // one. The range 16 to 40 ends at the last entry, 16; -3 is raised to 0; and 10 to 9 is an empty
  // range, not an error.
  const Case cases[] = {
      {5, 5, {}, "@5     = ~Greetings, traveller.~ [GREET01] ~Greetings, traveller.~ [GREET01]\n"},
      {8, 9, {},
       "@8     = ~You are a brave man.~ ~You are a brave woman.~\n"
       "@9     = ~Welcome, sir.~ [WELCOME] ~Welcome, my lady.~ [WELCOME]\n"},
      {std::nullopt, std::nullopt, {"long sw"},
       "@1     = ~Long Sword~ ~Long Sword~\n"
       "@2     = ~Long Sword +1~ ~Long Sword +1~\n"
       "@12    = ~Long Sword~ ~Long Sword~\n"},
      {16, 40, {}, "@16    = ~Halt! Who goes there?~ ~Halt! Who goes there?~\n"},
      {-3, 0, {}, "@0     = ~<NO TEXT>~ ~<NO TEXT>~\n"},
      {10, 9, {}, ""},
  };
  for (const Case& c : cases) {
    auto t = game_run();
    std::ostringstream out;
    traify_tlk(**t, current_game(**t), c.minimum, c.maximum, c.patterns, out);
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST_F(TraifyTest, TraifyTlkWritesUnquotableEntriesByStrref) {
  auto t = game_run();
  LoadedGame& game = current_game(**t);
  // Entry 3 has no quoted form in the male table, which is enough to write it as #3. Entry 4 is
  // changed in both tables, as its line holds both texts and each is quoted by itself.
  game.male[3].text = "both ~ and \"";
  game.male[4].text = "a ~tilde";
  (*game.female)[4].text = "a ~tilde";
  std::ostringstream out;
  traify_tlk(**t, game, 3, 4, {}, out);
  EXPECT_EQ(out.str(), "@3     = #3\n@4     = \"a ~tilde\" \"a ~tilde\"\n");
  // Both read back.
  auto entries = parse_text(**t, "T.TRA", out.str(), "parsing .tra files",
                            [&](LexBuffer& b) { return parse_tra_file(**t, b, TextMode::kKeepAsWritten); });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(same_text(entries[1].second, LocalString{"a ~tilde", "", "a ~tilde", ""}));
}

TEST_F(TraifyTest, MakeTlkBuildsAConsistentGame) {
  dir.write("a.tra", "@2 = ~Two~\n@0 = ~Zero~ [SND] ~Null~\n");
  dir.write("b.tra", "@2 = ~Second two~\n");
  auto t = game_run();
  orvex::Run& run = **t;
  LoadedGame& game = current_game(run);
  make_tlk_file(run, game, {"a.tra", "b.tra"});
  // The highest number is 2, which gives three entries. @1 has no line and stays blank with flags
  // 7, and @2 comes from b.tra, the later file.
  ASSERT_EQ(game.male.size(), 3u);
  EXPECT_EQ(game.male[0].text, "Zero");
  EXPECT_EQ(game.male[0].sound, "SND");
  EXPECT_EQ(game.male[1], (TlkEntry{7, "", 0, 0, ""}));
  EXPECT_EQ(game.male[2].text, "Second two");
  ASSERT_TRUE(game.female);
  EXPECT_EQ(game.female->size(), 3u);
  EXPECT_EQ((*game.female)[0].text, "Null");
  EXPECT_TRUE(game.male_modified);
  // A text compiled afterwards finds the new entries or comes after them.
  EXPECT_EQ(resolve_text(run, game, LocalString{"Second two", "", "Second two", ""}).strref, 2);
  // Long Sword stood in the table that was replaced. With the text index rebuilt it is no longer
  // found, so it is queued as the first strref after entry 2.
  EXPECT_EQ(resolve_text(run, game, LocalString{"Long Sword", "", "Long Sword", ""}).strref, 3);
  EXPECT_NE(t->take_out().find("[b.tra] has 1 translation strings\nNew TLK will have 3 entries\n"),
            std::string::npos);
}

TEST_F(TraifyTest, MakeTlkRefuses) {
  struct Case {
    const char* tra;
    const char* failure;
  };
  // A reference and a forced text are kept as written when the file is read, so neither arrives as
  // a local string. 16777216 is one more than kMaxMakeTlkNumber.
  const Case cases[] = {
      {"@1 = @2\n", "make_tlk"},
      {"@1 = !3 ~Forced~\n", "make_tlk"},
      {"@16777216 = ~Big~\n",
       "[x.tra]: @16777216 is beyond the largest string table entry make-tlk makes (16777215)"},
  };
  for (const Case& c : cases) {
    dir.write("x.tra", c.tra);
    auto t = game_run();
    const size_t before = current_game(**t).male.size();
    try {
      make_tlk_file(**t, current_game(**t), {"x.tra"});
      ADD_FAILURE() << c.tra;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), c.failure);
    }
    // The checks run while the files are read, before the new tables are built, so a refusal
    // leaves the loaded table in place.
    EXPECT_EQ(current_game(**t).male.size(), before);
  }
}

}  // namespace
}  // namespace orvex
