// Tests of twoda.h: 2DA lines and words, row and column numbers,
// SET_2DA_ENTRY, APPEND, APPEND_COL and the column step, on tables shaped
// like the games' own, the files after each edit compared byte for byte.
#include "installer/twoda.h"

#include <gtest/gtest.h>

#include "core/util_backup.h"
#include "core/util_log.h"
#include "fixtures/installer_game.h"
#include "fixtures/kit_tables.h"
#include "resources/load_state.h"

namespace orvex {
namespace {

using testing::crlf_lines;
using testing::InstallerGame;
using testing::table_edit_messages;

// Copies the views into strings of their own, so that they compare with the expected vectors of
// strings.
std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

// A game with the kit tables in its archive.
testing::SampleGame kit_game(const std::vector<std::string>& leave_out = {}) {
  testing::SampleGame sample = testing::make_sample_game();
  testing::add_kit_tables(sample, leave_out);
  return sample;
}

// The one action of `source`, of kind T.
template <class T>
T only_action(InstallerGame& g, const std::string& source) {
  std::vector<tp2::Action> actions = g.actions(source);
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. If the count is
  // wrong the next line still fails cleanly: at throws on an empty vector, and std::get throws on
  // an action of another kind.
  EXPECT_EQ(actions.size(), 1u) << source;
  return std::get<T>(actions.at(0).kind);
}

// Turns a failure into its text so that a test can compare it. Other exceptions pass through and
// fail the test themselves.
std::string failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure.what();
  }
  // A step that succeeds gives this text, which matches none of the expected messages, so a
  // missing failure shows up as a mismatch.
  return "(no failure)";
}

// The cases cover both kinds of line end, breaks before the first line, a last line without a
// break, and indentation, which stays in the line. The words are checked apart, since there the
// blanks are dropped.
TEST(TwodaText, LinesAndWords) {
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"2DA V1.0\r\n*\r\n  A B\r\n", {"2DA V1.0", "*", "  A B"}},
      {"2DA V1.0\r*\r\r  A B\r", {"2DA V1.0", "*", "  A B"}},            // CR only
      {"\n\n2DA V1.0\n\r\n\n*\nROW", {"2DA V1.0", "*", "ROW"}},          // blank lines
      {"A\r\n \t \r\nB\r\n\t\r\n", {"A", "B"}},                          // blanks only
      {"", {}},
  };
  // The views point into the case's own contents, which outlive the comparison.
  for (const Case& c : cases) EXPECT_EQ(strings(twoda_lines(c.contents)), c.lines) << c.contents;
  EXPECT_EQ(strings(twoda_words("  ROW1\t\t10 \t 20  ")),
            (std::vector<std::string>{"ROW1", "10", "20"}));
  // Blanks alone must give no word at all, not one empty word.
  EXPECT_TRUE(twoda_words(" \t ").empty());
}

TEST(TwodaNumbers, NextRowNumber) {
  InstallerGame g(kit_game());
  struct Case {
    const char* file;
    std::string contents;
    int32_t next;
  };
  // The search comes from the end: in the first table "END" starts with a letter and is passed
  // over, so 37 gives 38. The third skips its trailing breaks to reach 12. The last shows that a
  // hexadecimal number is read as one: 0x1F is 31, so 32 follows.
  const Case cases[] = {
      {"LAST37.2DA", crlf_lines({"2DA V1.0", "*", "   ROWNAME", "36  A", "37  B", "END  x"}), 38},
      {"CRONLY.2DA", "2DA V1.0\r0\r  X\r7 A\r", 8},
      {"TABS.2DA", "2DA V1.0\n0\n\tX\n12\tA\n\n\n", 13},
      {"NOEND.2DA", "2DA V1.0\r\n0\r\n  X\r\n0x1F A", 32},
  };
  for (const Case& c : cases) g.dir.write(std::string("override/") + c.file, c.contents);
  // The only digit that opens a line here is the 2 of "2DA", and it has no line break before it,
  // so there is no row number to find.
  g.dir.write("override/NODIGIT.2DA", crlf_lines({"2DA V1.0", "*", "  X", "A  B"}));
  // The last word that starts with a digit is "1x". It must be refused as a whole, without falling
  // back to the 1.
  g.dir.write("override/BADNUM.2DA", crlf_lines({"2DA V1.0", "*", "  X", "1x  B"}));

  // These two tables come from the game's archive, while the cases above were written to the
  // override folder.
  EXPECT_EQ(next_row_number(*g.t, g.context, "KITLIST.2DA"), 6);
  EXPECT_EQ(next_row_number(*g.t, g.context, "SONGLIST.2DA"), 5);
  for (const Case& c : cases) EXPECT_EQ(next_row_number(*g.t, g.context, c.file), c.next) << c.file;
  // Empties the captured output, so that each round below sees only its own message.
  g.take_out();
  // Three different causes, no numbered line, a word that is no integer and a table that cannot be
  // read, must all print the same line and still throw.
  for (const char* bad : {"NODIGIT.2DA", "BADNUM.2DA", "MISSING.2DA"}) {
    EXPECT_THROW(next_row_number(*g.t, g.context, bad), Failure) << bad;
    std::string out = g.take_out();
    EXPECT_NE(out.find(std::string("ERROR: cannot find line numbers in ") + bad + "\n"),
              std::string::npos)
        << out;
  }
}

TEST(TwodaNumbers, ColumnCount) {
  InstallerGame g(kit_game());
  std::string thirty = "ROW3";
  // Adds 29 values to the row's name, 30 words in all, so the count must come out as 29. The other
  // lines of the table are far narrower, which shows that only the sixth counts.
  for (int i = 1; i < 30; ++i) thirty += " " + std::to_string(i);
  g.dir.write("override/WIDE.2DA", crlf_lines({"2DA V1.0", "0", "  A B", "ROW1 1", "ROW2 2", thirty}));
  // Blank lines do not count: this table has five lines.
  g.dir.write("override/SHORT.2DA", "2DA V1.0\r\n\r\n0\r\n  A\r\n\r\nR1 1\r\nR2 2\r\n\r\n");
  // The sixth line is the SHORTSWORD row: its name and four values, five words less one.
  EXPECT_EQ(column_count(*g.t, g.context, "WEAPPROF.2DA"), 4);
  EXPECT_EQ(column_count(*g.t, g.context, "WIDE.2DA"), 29);
  g.take_out();
  EXPECT_THROW(column_count(*g.t, g.context, "SHORT.2DA"), Failure);
  // Only the general message is printed. The reason, too few lines, travels in the exception.
  EXPECT_EQ(table_edit_messages(g.take_out()), "ERROR: cannot find col numbers in SHORT.2DA\n");
}

// In the first case three words are required, so "2DA V1.0", "*" and "A B" are passed over and row
// 0 is "X 1 2", whose word 1 becomes Z. The longest word is V1.0, so each field is four characters
// and a tab.
TEST(Set2daEntry, RewritesThePaddedTable) {
  struct Case {
    std::string contents;
    int32_t row, column, required;
    std::string entry;
    std::string expected;
  };
  const Case cases[] = {
      // Lines with fewer words than required are not counted as rows.
      {"2DA V1.0\r\n*\r\n  A B\r\nX 1 2\r\nY 3 4\r\n", 0, 1, 3, "Z",
       "2DA \tV1.0\t\n*   \t\nA   \tB   \t\nX   \tZ   \t2   \t\nY   \t3   \t4   \t\n"},
      {"H1 H2 H3\nshort\nR1 a b\n", 1, 2, 3, "x",
       "H1   \tH2   \tH3   \t\nshort\t\nR1   \ta    \tx    \t\n"},
      // CR-only line ends, blank lines and tabs are not kept.
      {"2DA V1.0\r\r\n\n0\rCOL1\tCOL2\r\rROW1\t\t10   20\r", 0, 2, 3, "300",
       "2DA \tV1.0\t\n0   \t\nCOL1\tCOL2\t\nROW1\t10  \t300 \t\n"},
      // The entry widens every field.
      {"A B\nC D\n", 1, 0, 2, "LONGER", "A     \tB     \t\nLONGER\tD     \t\n"},
      {"A  \n   \n\tB", 0, 0, 1, "C", "C\t\nB\t\n"},
  };
  for (const Case& c : cases) {
    testing::TestRun t;
    std::string contents = c.contents;
    // The function edits its argument in place, so it works on a copy and the case keeps its
    // original text for the failure message.
    set_2da_entry(*t, contents, c.row, c.column, c.required, c.entry);
    EXPECT_EQ(contents, c.expected) << c.contents;
  }
}

// The first three cases find no row, the last two find the row but not the column. The two
// failures differ in what is printed and in the text of the exception.
TEST(Set2daEntry, MissingRowsAndColumnsFail) {
  struct Case {
    std::string contents;
    int32_t row, column, required;
    std::string printed;
    std::string failure;
  };
  const Case cases[] = {
      {"A B\nC D\n", 2, 0, 2, "ERROR: Cannot find 2 rows with at least 2 columns.",
       "Cannot Set 2DA Entry"},
      {"A B\nC D\n", -1, 0, 0, "ERROR: Cannot find -1 rows with at least 0 columns.",
       "Cannot Set 2DA Entry"},
      // Row 0 when no line is wide enough: nothing could be set, so it fails too.
      {"A B\n", 0, 0, 3, "ERROR: Cannot find 0 rows with at least 3 columns.",
       "Cannot Set 2DA Entry"},
      {"A B C\nD E\n", 1, 2, 2,
       "ERROR: Cannot set 2DA entry: row 1 (with at least 2 columns) has no column 2, it has 2\n",
       "Cannot Set 2DA Entry: row 1 has no column 2"},
      {"A B C\n", 0, -1, 0,
       "ERROR: Cannot set 2DA entry: row 0 (with at least 0 columns) has no column -1, it has 3\n",
       "Cannot Set 2DA Entry: row 0 has no column -1"},
  };
  for (const Case& c : cases) {
    testing::TestRun t;
    std::string contents = c.contents;
    EXPECT_EQ(failure_of([&] { set_2da_entry(*t, contents, c.row, c.column, c.required, "X"); }),
              c.failure);
    // The whole output is compared, so the missing line break at the end of the first message is
    // part of what is checked.
    EXPECT_EQ(t.take_out(), c.printed);
    // A failure must leave the text as it was, because the caller's contents are edited directly.
    EXPECT_EQ(contents, c.contents);
  }
}

TEST(Set2daEntry, OneLongWordCannotBlowTheTableUp) {
  // 50,000 words padded to 100,000 characters would be 5 GB.
  std::string contents(100000, 'x');
  // Everything is on one line: the long word and then 50,000 short ones.
  for (int i = 0; i < 50000; ++i) contents += " a";
  testing::TestRun t;
  std::string before = contents;
  // Row 0 and column 1 exist and no width is required, so neither the row nor the column can be
  // the reason for the failure. Only the budget is left.
  EXPECT_THROW(set_2da_entry(*t, contents, 0, 1, 0, "b"), Failure);
  EXPECT_EQ(contents, before);
}

// The three tables start out differently: one from the archive, one with mixed and doubled line
// ends, one with no break after its last line. Each must end with the new line on its own and a
// single CR LF after it.
TEST(Append, NormalisesLineEndsAndIsBackedUp) {
  InstallerGame g(kit_game());
  g.dir.write("override/MESSY.2DA", "2DA V1.0\n\n*\r\rA B\n\n");
  g.dir.write("override/NOEND.2DA", "2DA V1.0\r\n*\r\nA B");
  g.dir.write("backup/.keep", "");
  // The backup directory has to be set before the edits, since the writes that follow are recorded
  // in it.
  set_backup_directory(*g.t, "backup", 0);
  append_action(*g.t, g.context, {"CLASWEAP.2DA", "MYKIT         1 1 0 1", {}});
  append_action(*g.t, g.context, {"MESSY.2DA", "X 1", {}});
  append_action(*g.t, g.context, {"NOEND.2DA", "X 1", {}});
  clear_backup_directory(*g.t);

  // The table's line ends were already single CR LFs, so normalising changes nothing and only the
  // new line is added.
  EXPECT_EQ(g.dir.read("override/CLASWEAP.2DA"),
            testing::kit_tables().at("CLASWEAP.2DA") + "MYKIT         1 1 0 1\r\n");
  // Doubled breaks at the end and no break at all give the same result, because one CR LF is added
  // first and every run is then reduced to one.
  EXPECT_EQ(g.dir.read("override/MESSY.2DA"), "2DA V1.0\r\n*\r\nA B\r\nX 1\r\n");
  EXPECT_EQ(g.dir.read("override/NOEND.2DA"), "2DA V1.0\r\n*\r\nA B\r\nX 1\r\n");
  // The list names the written files in the order of the edits.
  EXPECT_EQ(g.dir.read("backup/0/UNINSTALL.0"),
            "override/CLASWEAP.2DA\noverride/MESSY.2DA\noverride/NOEND.2DA\n");
  // The backup keeps the bytes from before the edit, mixed line ends included, not the normalised
  // text.
  EXPECT_EQ(g.dir.read("backup/0/MESSY.2DA"), "2DA V1.0\n\n*\r\rA B\n\n");
  EXPECT_EQ(table_edit_messages(g.take_out()),
            "Appending game text ...\nAppended text to [CLASWEAP.2DA]\n"
            "Appending game text ...\nAppended text to [MESSY.2DA]\n"
            "Appending game text ...\nAppended text to [NOEND.2DA]\n");
}

// The text is cut to ten characters in the log: of "MYKIT 1 2 3 4" that leaves "MYKIT 1 2 " with
// its trailing blank. The three dots follow in the text conditions but not in IF_EVAL. The odd
// wording is compared as it stands, so a change to it fails here.
TEST(Append, ConditionsDecideAndAreLogged) {
  struct Case {
    std::string conditions;
    bool appended;
    std::string logged;  // empty: nothing is logged
  };
  // The size case below takes its number from this table, so it stays right if the table is
  // changed.
  const std::string table = crlf_lines({"2DA V1.0", "*", "  A B", "BERSERKER 1 2"});
  const Case cases[] = {
      {"IF ~BERSERKER~", true,
       "May append [MYKIT 1 2 ...] to [T.2DA] because it DOES contain [BERSERKER]\n"},
      {"IF ~berserker~", false,
       "Not appending [MYKIT 1 2 ...] to [T.2DA] because it does NOT contain [berserker]\n"},
      {"UNLESS ~MYKIT~", true,
       "May append [MYKIT 1 2 ...] to [T.2DA] because it does NOT contain [MYKIT]\n"},
      {"UNLESS ~BERSERKER 1~", false,
       "Not appending [MYKIT 1 2 ...] to [T.2DA] because it DOES contains [BERSERKER 1]\n"},
      {"IF_SIZE_IS " + std::to_string(table.size()), true, ""},
      {"IF_SIZE_IS 3", false, ""},
      {"IF_EVAL 1 + 1", true,
       "May appending [MYKIT 1 2 ] to [T.2DA] because condition evaluates to 2\n"},
      {"IF_EVAL 0", false, "Not appending [MYKIT 1 2 ] to [T.2DA] because condition evaluates to 0\n"},
      // After the first failing condition the rest are not evaluated.
      {"IF ~zzz~ IF ~BERSERKER~", false,
       "Not appending [MYKIT 1 2 ...] to [T.2DA] because it does NOT contain [zzz]\n"},
  };
  for (const Case& c : cases) {
    // Each case gets a new game, because a case that passes changes the table.
    InstallerGame g;
    open_log(*g.t, "test.log");
    g.dir.write("override/T.2DA", table);
    // Whatever the log holds once it is opened is measured here and cut off below, so only the
    // lines of the action are compared.
    std::string header = g.dir.read_text("test.log");
    // The action is parsed from its source, so the conditions are tested in the form a mod writes
    // them.
    append_action(*g.t, g.context,
                  only_action<tp2::action::Append>(g, "APPEND ~T.2DA~ ~MYKIT 1 2 3 4~ " + c.conditions));
    EXPECT_EQ(g.dir.read("override/T.2DA"), c.appended ? table + "MYKIT 1 2 3 4\r\n" : table)
        << c.conditions;
    std::string log = table_edit_messages(g.dir.read_text("test.log").substr(header.size()));
    // The opening line is logged before the conditions are tested, so it appears even when nothing
    // is appended.
    std::string expected_log = "Appending game text ...\n" + c.logged;
    if (c.appended) expected_log += "Appended text to [T.2DA]\n";
    EXPECT_EQ(log, expected_log) << c.conditions;
  }
}

TEST(Append, NamesMustBeFilesOfTheOverrideFolder) {
  InstallerGame g(kit_game());
  // The file exists, so "sub/T.2DA" must fail because of its name and not because nothing is
  // there.
  g.dir.write("override/sub/T.2DA", "2DA V1.0\r\n");
  for (const char* bad : {"../x.2da", "..\\x.2da", "sub/T.2DA", "sub\\T.2DA", "/tmp/T.2DA",
                          "C:T.2DA", "CON.2DA", "aux", "..", ""}) {
    // The list covers both separators, a drive, device names with and without an extension, the
    // parent folder and the empty name.
    std::string failure = failure_of([&] { append_action(*g.t, g.context, {bad, "X", {}}); });
    EXPECT_NE(failure.find("is not a file of the override folder"), std::string::npos)
        << bad << ": " << failure;
    // The reason must be printed as well as thrown, since both are built from the same text.
    EXPECT_NE(g.take_out().find("ERROR: [" + std::string(bad) + "] is not a file of the override "
                                "folder"),
              std::string::npos)
        << bad;
  }
  EXPECT_EQ(g.dir.read("override/sub/T.2DA"), "2DA V1.0\r\n");
  EXPECT_FALSE(g.dir.exists("../x.2da"));
  // "override/../x.2da" would come out here, beside the override folder, so both places are
  // checked.
  EXPECT_FALSE(g.dir.exists("x.2da"));
}

TEST(Append, MissingTables) {
  InstallerGame g(kit_game());
  // Without permission to be missing, the read fails first, so no file is created.
  EXPECT_THROW(append_action(*g.t, g.context, {"NOWHERE.2DA", "X", {}}), Failure);
  EXPECT_FALSE(g.dir.exists("override/NOWHERE.2DA"));
  // A table allowed to be missing starts with the appended line.
  load_state(*g.t).allowed_missing = {"NOWHERE.2DA"};
  append_action(*g.t, g.context, {"NOWHERE.2DA", "X 1", {}});
  // The text stands alone, with no empty line before it.
  EXPECT_EQ(g.dir.read("override/NOWHERE.2DA"), "X 1\r\n");
}

// A "$" in the source ends up as an empty entry, which is why the first lines gain only a blank.
// The second table has four lines for its four entries, because the one of blanks and tabs does
// not count.
TEST(AppendCol, OneEntryPerLine) {
  InstallerGame g(kit_game());
  g.dir.write("override/THREE.2DA", "2DA V1.0\r\n0\r\n  A\r\n");
  g.dir.write("override/MESSY.2DA", "2DA V1.0\r\r0\r \t \r\tA\tB\r\rR 1 2");
  append_col_action(*g.t, g.context,
                    only_action<tp2::action::AppendCol>(g, "APPEND_COL ~THREE.2DA~ ~$ $ NEW~"));
  append_col_action(*g.t, g.context,
                    only_action<tp2::action::AppendCol>(g, "APPEND_COL ~MESSY.2DA~ ~$ * C 3~"));
  // The action is built directly here, with the empty entries written out. There are seven, one
  // for each line of the table.
  append_col_action(*g.t, g.context,
                    {"WEAPPROF.2DA", {"", "", "MYKIT", "1", "2", "3", "0"}, {}});
  EXPECT_EQ(g.dir.read("override/THREE.2DA"), "2DA V1.0 \r\n0 \r\n  A NEW\r\n");
  // The tabs inside a line stay as they were. Only the line ends and the new last word differ.
  EXPECT_EQ(g.dir.read("override/MESSY.2DA"), "2DA V1.0 \r\n0 *\r\n\tA\tB C\r\nR 1 2 3\r\n");
  EXPECT_EQ(g.dir.read("override/WEAPPROF.2DA"),
            crlf_lines({"2DA V1.0 ", "0 ", "                    ID   FIGHTER  BERSERKER  KENSAI MYKIT",
                        "BASTARDSWORD        89   2        2          2 1",
                        "LONGSWORD           90   2        2          2 2",
                        "SHORTSWORD          91   2        2          2 3",
                        "AXE                 92   2        2          0 0"}));
  EXPECT_EQ(table_edit_messages(g.take_out()),
            "Appending game text column-wise ...\nAppended text to [THREE.2DA] column-wise\n"
            "Appending game text column-wise ...\nAppended text to [MESSY.2DA] column-wise\n"
            "Appending game text column-wise ...\nAppended text to [WEAPPROF.2DA] column-wise\n");
}

TEST(AppendCol, WrongNumberOfEntriesFails) {
  InstallerGame g;
  const std::string table = "2DA V1.0\r\n0\r\n  A\r\n";
  g.dir.write("override/THREE.2DA", table);
  // One entry too few and one too many: the table has three lines, and the entries number two and
  // four. Both must fail, not just the shortage.
  for (const char* entries : {"$ NEW", "$ $ NEW MORE"}) {
    auto append = only_action<tp2::action::AppendCol>(
        g, std::string("APPEND_COL ~THREE.2DA~ ~") + entries + "~");
    EXPECT_EQ(failure_of([&] { append_col_action(*g.t, g.context, append); }),
              "cannot append column-wise to THREE.2DA");
    EXPECT_EQ(table_edit_messages(g.take_out()), format("Appending game text column-wise ...\nCannot append column-wise "
                                   "because there are 3 lines in THREE.2DA but I was only given "
                                   "%d things to append\n",
                                   static_cast<int>(append.entries.size())));
    // The count is tested before the write, so the table is untouched after both attempts.
    EXPECT_EQ(g.dir.read("override/THREE.2DA"), table);
  }
}

TEST(AppendCol, EmptyTablesAndConditions) {
  InstallerGame g;
  open_log(*g.t, "test.log");
  const std::string table = "2DA V1.0\r\n0\r\n  A\r\n";
  g.dir.write("override/THREE.2DA", table);
  g.dir.write("override/EMPTY.2DA", "");
  // With permission to be missing, the table reads as empty instead of failing, and that leads to
  // the early return.
  load_state(*g.t).allowed_missing = {"NONE.2DA"};
  std::string header = g.dir.read_text("test.log");
  // The order matters: the two refused conditions come before the one that passes, so they still
  // see the original table, and only the last action writes.
  for (const char* source :
       {"APPEND_COL ~NONE.2DA~ ~a b c~", "APPEND_COL ~THREE.2DA~ ~a b c~ UNLESS ~A~",
        "APPEND_COL ~THREE.2DA~ ~a b c~ IF_EVAL 0", "APPEND_COL ~THREE.2DA~ ~a b c~ IF ~V1~"}) {
    append_col_action(*g.t, g.context, only_action<tp2::action::AppendCol>(g, source));
  }
  // An empty table is left alone, so no file may appear for it. APPEND differs, as it creates one.
  EXPECT_FALSE(g.dir.exists("override/NONE.2DA"));
  // One write only: had a refused action written too, its entries would be on these lines as well.
  EXPECT_EQ(g.dir.read("override/THREE.2DA"), "2DA V1.0 a\r\n0 b\r\n  A c\r\n");
  EXPECT_EQ(table_edit_messages(g.dir.read_text("test.log").substr(header.size())),
            "Appending game text column-wise ...\n[NONE.2DA]: empty or does not exist\n"
            "Appending game text column-wise ...\n"
            "Not appending cols to [THREE.2DA] because it DOES contains [A]\n"
            "Appending game text column-wise ...\n"
            "Not appending cols to [THREE.2DA] because condition evaluates to 0\n"
            "Appending game text column-wise ...\n"
            "May append cols to [THREE.2DA] because it DOES contain [V1]\n"
            "Appended text to [THREE.2DA] column-wise\n");
}

// A word as the column step prints it: left-justified in 20 characters.
std::string field(const std::string& word) {
  // A second, separate statement of the padding rule, so that the expected text does not come from
  // the code under test.
  return word.size() >= 20 ? word : word + std::string(20 - word.size(), ' ');
}

TEST(SetColumn, ReplacesOrAddsTheWord) {
  InstallerGame g;
  const std::string longest = "AVERYLONGROWNAMEOFMORETHANTWENTY";
  // Five lines count here, the empty ones do not, which matches the five entries given below.
  g.dir.write("override/T.2DA", "2DA V1.0\r\r\n*\n   COLA COLB\r\nROW1\t1  2\r\n\r\n" + longest +
                                    " 3 4 5\r\n");
  g.dir.write("backup/.keep", "");
  set_backup_directory(*g.t, "backup", 0);
  // Column 2 is the third word of each line. In the last line, "3 4 5" after the name, that is the
  // 4, which becomes y while the 5 stays. The empty entries are still written, as a field of 20
  // blanks.
  set_column_action(*g.t, g.context, "T.2DA", 2, {"", "", "NEW", "x", "y"});
  clear_backup_directory(*g.t);
  EXPECT_EQ(g.dir.read("override/T.2DA"),
            field("2DA") + field("V1.0") + field("") + "\r\n" +    // 2 words: added after them
            field("*") + field("") + "\r\n" +                      //
            field("COLA") + field("COLB") + field("NEW") + "\r\n" +  //
            field("ROW1") + field("1") + field("x") + "\r\n" +     // word 2 replaced
            longest + field("3") + field("y") + field("5") + "\r\n");
  // The column step is backed up like the two append actions.
  EXPECT_EQ(g.dir.read("backup/0/UNINSTALL.0"), "override/T.2DA\n");
  EXPECT_EQ(table_edit_messages(g.take_out()), "Setting game text column-wise ...\nSet text in [T.2DA] column-wise\n");
}

TEST(SetColumn, EmptyTablesAndWrongCounts) {
  InstallerGame g;
  load_state(*g.t).allowed_missing = {"NONE.2DA"};
  // The return for an empty table comes before the count is compared, so the single entry causes
  // no failure.
  set_column_action(*g.t, g.context, "NONE.2DA", 1, {"a"});
  EXPECT_FALSE(g.dir.exists("override/NONE.2DA"));
  EXPECT_EQ(table_edit_messages(g.take_out()), "Setting game text column-wise ...\n[NONE.2DA]: empty or does not exist\n");

  g.dir.write("override/T.2DA", "2DA V1.0\r\n*\r\n  A\r\n");
  // Two entries for three lines: the message counts both, and the exception names the table.
  EXPECT_EQ(failure_of([&] { set_column_action(*g.t, g.context, "T.2DA", 1, {"a", "b"}); }),
            "cannot set column-wise to T.2DA");
  EXPECT_EQ(table_edit_messages(g.take_out()), "Setting game text column-wise ...\nCannot set column-wise because there "
                          "are 3 lines in T.2DA but I was only given 2 things to append\n");
  // The failure comes before anything is written, so even the indentation is still there.
  EXPECT_EQ(g.dir.read("override/T.2DA"), "2DA V1.0\r\n*\r\n  A\r\n");
}

}  // namespace
}  // namespace orvex
