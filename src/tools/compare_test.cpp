/*
 * Checks the four comparisons on small files written to a temporary directory, or on the sample
 * game for dialogues. The usual pattern is to run one comparison into a string stream and match
 * the whole result, then take the console text from the test run and check it separately. Since
 * the string stream is not the console, a skipped translation pair must also show up in the
 * result. Exact matches make spacing, line breaks and the order of warnings part of what is
 * tested.
 */
#include "tools/compare.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/util_failure.h"
#include "fixtures/game_formats.h"
#include "fixtures/sample_game.h"
#include "fixtures/test_run.h"
#include "resources/load.h"
#include "resources/load_state.h"
#include "texts/tra.h"
#include "core/util_parsing.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(CompareBytes, WritesOnePatchPerDifferingByte) {
  struct Case {
    std::string a, b;
    std::string out;      // the text output
    std::string console;  // what went to the console
  };
  const std::string header = "\t// patches to turn [a] into [b]\n";
  // In order: equal files, unequal lengths, one printable change, and two changes without a
  // printable form. The last input needs its explicit length of 3, because a string built from the
  // literal alone would stop before the zero byte.
  const Case cases[] = {
      {"same", "same", header, ""},
      {"short", "longer", "", "[a] is 5 bytes while [b] is 6 bytes\n"},
      {"012345678", "01234A678", header + "\tWRITE_BYTE 5 65 // 0x41 == 'A'\n", ""},
      // The comment shows only printable characters: a line break would end it.
      {std::string("ab\0", 3), "\nb\xE9",
       header + "\tWRITE_BYTE 0 10 // 0xa\n\tWRITE_BYTE 2 233 // 0xe9\n", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("a", c.a);
    dir.write("b", c.b);
    TestRun t;
    std::ostringstream out;
    compare_bytes(*t, "a", "b", out);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(t.take_out(), c.console);
  }
}

TEST(CompareBytes, AMissingFileFails) {
  TempDir dir;
  dir.write("a", "x");
  TestRun t;
  std::ostringstream out;
  // Accepts any standard exception, so the test does not depend on which type the file reader
  // throws.
  EXPECT_THROW(compare_bytes(*t, "a", "missing", out), std::exception);
}

// Two tables that agree except at chosen entries, each edit aimed at one rule: entry 2 changes
// text and sound, 3 only the sound, 5 needs the other quote character, and 7 can be quoted with
// neither. The two extra entries bring the second table to 12, which causes the count warning
// although they are not compared.
class CompareTlk : public ::testing::Test {
 protected:
  CompareTlk() {
    std::vector<testing::TlkEntry> a, b;
    for (int i = 0; i < 10; ++i) a.push_back({"text " + std::to_string(i), ""});
    b = a;
    b[2].text = "changed";
    b[2].sound = "SND2";
    b[3].sound = "ONLYSND";  // sounds are not compared
    b[5].text = "a ~tilde";
    b[7].text = "both ~ and \"";
    b.push_back({"extra", ""});
    b.push_back({"extra", ""});
    dir.write("a.tlk", testing::tlk_bytes(a));
    dir.write("b.tlk", testing::tlk_bytes(b));
  }
  TempDir dir;
};

TEST_F(CompareTlk, WritesStringSetsAndTheirTra) {
  const std::string warning_count = "WARNING: a.tlk has 10 entries, b.tlk has 12 entries\n";
  const std::string warning_7 =
      "WARNING: entry 7 of [b.tlk] cannot be written in a TRA file (its text holds both ~ and \", "
      "or its sound a ]): left as a comment\n";
  struct Case {
    std::optional<int> minimum, maximum;
    std::string out;
    std::string console;
  };
  // The ranges cover no bounds, both ends inclusive (3 to 5 reaches entry 5 but not 2 or 7), an
  // upper bound past the tables that leaves an empty range, and a negative lower bound. Entry 7
  // gets its warning only when the range includes it.
  const Case cases[] = {
      {std::nullopt, std::nullopt,
       "// TP2 File\n\tSTRING_SET 2 @1000002\n\tSTRING_SET 5 @1000005\n"
       "\t// STRING_SET 7: its text cannot be written in a TRA file\n"
       "\n// TRA File\n@1000002 = ~changed~ [SND2]\n@1000005 = \"a ~tilde\" []\n"
       "// @1000007: entry 7 cannot be written here\n",
       warning_count + warning_7},
      {3, 5, "// TP2 File\n\tSTRING_SET 5 @1000005\n\n// TRA File\n@1000005 = \"a ~tilde\" []\n",
       warning_count},
      {100, 99, "// TP2 File\n\n// TRA File\n",
       warning_count + "WARNING: --max 99 is past the last entry of the tables: comparing up to 9\n"},
      {-2, 2, "// TP2 File\n\tSTRING_SET 2 @1000002\n\n// TRA File\n@1000002 = ~changed~ [SND2]\n",
       warning_count + "WARNING: --min -2 is below the first entry: comparing from 0\n"},
  };
  for (const Case& c : cases) {
    TestRun t;
    std::ostringstream out;
    compare_string_tables(*t, "a.tlk", "b.tlk", c.minimum, c.maximum, out);
    EXPECT_EQ(out.str(), c.out);
    // The two entry counts come first because both tables are read before any warning about them
    // can be given.
    EXPECT_EQ(t.take_out(), "[a.tlk] 10 string entries\n[b.tlk] 12 string entries\n" + c.console);
  }
}

// Feeds the TRA part back to the parser. The heading and the line for entry 7 are comments to it,
// so three differing entries come back as two translations.
TEST_F(CompareTlk, TheTraPartReadsBack) {
  TestRun t;
  std::ostringstream out;
  compare_string_tables(*t, "a.tlk", "b.tlk", std::nullopt, std::nullopt, out);
  const std::string text = out.str();
  const std::string tra = text.substr(text.find("// TRA File"));
  auto entries = parse_text(*t, "T.TRA", tra, "parsing .tra files", [&](LexBuffer& b) {
    return parse_tra_file(*t, b, TextMode::kKeepAsWritten);
  });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, 1000002);
  EXPECT_TRUE(same_text(entries[0].second, LocalString{"changed", "SND2", "changed", "SND2"}));
  EXPECT_TRUE(same_text(entries[1].second, LocalString{"a ~tilde", "", "a ~tilde", ""}));
}

// The old A.TRA has six entries with the numbers 1, 30, 2, 2, 4 and 5; the new one has 1 and 4.
// That leaves 2, 2, 5 and 30, sorted and with the duplicate kept. X.TRA has no counterpart and is
// skipped, yet the files before it are still reported in full.
TEST(CompareTra, ListsMissingNumbersFileByFile) {
  TempDir dir;
  dir.write("old/A.TRA", "@1 = ~a~\n@30 = ~b~\n@2 = ~c~\n@2 = ~d~\n@4 = @7\n@5 = !3 ~x~\n");
  dir.write("old/B.TRA", "@1 = ~a~\n");
  dir.write("old/X.TRA", "@1 = ~a~\n");
  dir.write("old/sub/C.TRA", "@1 = ~a~\n");
  dir.write("new/A.TRA", "@1 = ~changed~\n@4 = ~e~\n");
  dir.write("new/B.TRA", "@1 = ~a~\n@9 = ~z~\n");
  dir.write("new/sub/C.TRA", "");

  TestRun t;
  std::ostringstream out;
  compare_translations(*t, "old", "new", out);
  const std::string skipped_reason = t->item_failed ? "" : "(not set)";
  EXPECT_TRUE(t->item_failed);
  EXPECT_EQ(out.str(),
            "\nStrings in [old/A.TRA] that are not in [new/A.TRA]:\n"
            "       2       2       5      30\n\n"
            "\nAll Strings in [old/B.TRA] are also in [new/B.TRA]\n"
            "\n// Skipping [old/X.TRA] and [new/X.TRA] : new/X.TRA: No such file or directory\n");
  const std::string console = t.take_out();
  EXPECT_NE(console.find("[old/A.TRA] parsed (6 translation strings)\n"), std::string::npos);
  EXPECT_NE(console.find("[new/B.TRA] parsed (2 translation strings)\n"), std::string::npos);
  EXPECT_NE(console.find("Skipping [old/X.TRA] and [new/X.TRA] : "), std::string::npos);
  // No console line may mention the subdirectory, which shows that its file was not even parsed,
  // though both sides have one.
  EXPECT_EQ(console.find("sub"), std::string::npos);
}

TEST(CompareTra, AFileComparedWithItself) {
  TempDir dir;
  dir.write("A.TRA", "@1 = ~a~\n");
  TestRun t;
  std::ostringstream out;
  compare_translations(*t, "A.TRA", "A.TRA", out);
  EXPECT_EQ(out.str(), "\nAll Strings in [A.TRA] are also in [A.TRA]\n");
  EXPECT_FALSE(t->item_failed);
  // A source that is neither file nor directory throws to the caller, unlike a failed pair, which
  // is caught and reported.
  EXPECT_THROW(compare_translations(*t, "nothing", "A.TRA", out), Failure);
}

TEST(CompareDialogues, StateCountsMustAgree) {
  TempDir dir;
  testing::make_sample_game().write(dir.path());
  TestRun t;
  load_state(*t).game_directory_candidates = {"."};
  LoadedGame game = load_game(*t);
  std::ostringstream same;
  // The two names differ in the case of the extension but lead to the same dialogue, so no state
  // may be written out.
  compare_dialogues(*t, game, "GUARD.DLG", "GUARD.dlg", same);
  EXPECT_EQ(same.str().find("SAY"), std::string::npos) << same.str();
  std::ostringstream out;
  try {
    compare_dialogues(*t, game, "GUARD.DLG", "INNKEEP.DLG", out);
    // Reached only if nothing was thrown. The explicit try block is there so that the message can
    // be checked as well as the type.
    ADD_FAILURE();
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "different number of states");
  }
}

}  // namespace
}  // namespace orvex
