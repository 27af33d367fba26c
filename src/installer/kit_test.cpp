// Tests of kit.h: ADD_KIT and ADD_MUSIC on a game whose rule tables are
// shaped like the games' own, every table after the install compared with
// bytes the test computes from the original tables.
#include "installer/kit.h"

#include <gtest/gtest.h>

#include "core/util_backup.h"
#include "core/util_log.h"
#include "fixtures/installer_game.h"
#include "fixtures/kit_tables.h"
#include "installer/uninstall.h"
#include "installer/var.h"
#include "resources/load_state.h"

namespace orvex {
namespace {

using testing::crlf_lines;
using testing::InstallerGame;
using testing::kit_tables;
using testing::table_edit_messages;

// Builds the sample game with the kit tables, minus those named in leave_out, so a test can play a
// game that lacks some of them. The two mod files are the sources ADD_KIT and ADD_MUSIC copy from.
testing::SampleGame kit_game(const std::vector<std::string>& leave_out = {}) {
  testing::SampleGame sample = testing::make_sample_game();
  testing::add_kit_tables(sample, leave_out);
  sample.add_file("mymod/clabmy01.2da", "2DA V1.0\r\n****\r\n  1\r\nABILITY1 ****\r\n");
  sample.add_file("mymod/mysong.mus", "SONG\r\nBD1\r\n");
  // Puts a music folder in the game, since add_music copies the song to "music/" plus its base
  // name.
  sample.add_file("music/.keep", "");
  return sample;
}

// The fields of an ADD_KIT, in the order they are written.
struct KitFields {
  std::string name = "MYKIT";
  std::string clasweap = "MYKIT         1 1 0 1";
  // One word for the heading and one for each of the four weapon rows. add_kit puts two empty
  // entries in front, which makes 7 for the 7 lines of WEAPPROF.2DA; any other count makes the
  // column step fail.
  std::string weapprof = "MYKIT 1 2 3 0";
  std::string abclasrq = "MYKIT 15 0 0 0 0 0";
  std::string abclsmod = "MYKIT 0 1 0 0 0 0";
  std::string abdcdsrq = "MYKIT 17 0 0 0 0 0";
  std::string abdcscrq = "MYKIT 15 0 0 0 0 0";
  std::string alignmnt = "MYKIT 1 1 1 0 0 0 0 0 0";
  std::string dualclas = "MYKIT 0 1 1 1 1 0";
  // Lower case on purpose: add_kit upper-cases the base name, so the copy lands in
  // override/CLABMY01.2DA and the kit list gets CLABMY01 without its extension.
  std::string abilities = "mymod/clabmy01.2da";
  std::string kit_tables = "K_F_H K_F_D";
  std::string kitlist_tail = "0x00004000 2";
  std::string abbreviation = "Myk";
  // Four words for the four style rows; behind two empty entries and the kit's name they fill the
  // 7 lines of 25STWEAP.2DA. The $ comes out as a blank cell.
  std::string weapons = "2 $ 1 **";
  std::string texts = "SAY ~my kit~ SAY ~My Kit~ SAY ~The kit's help text.~";

  // Each field is wrapped in tildes, so none may contain one. The texts go in bare because they
  // carry their own SAY and delimiters, which lets a test use a reference such as @5 instead of a
  // literal.
  std::string source() const {
    std::string out = "ADD_KIT";
    for (const std::string* field :
         {&name, &clasweap, &weapprof, &abclasrq, &abclsmod, &abdcdsrq, &abdcscrq, &alignmnt,
          &dualclas, &abilities, &kit_tables, &kitlist_tail, &abbreviation, &weapons}) {
      out += " ~" + *field + "~";
    }
    return out + " " + texts;
  }
};

// The result refers into the given vector, so callers keep the parsed actions in a variable for as
// long as they use the kit. It throws when nothing was parsed or the first action is of another
// kind.
const tp2::KitSpec& kit_of(std::vector<tp2::Action>& actions) {
  return *std::get<tp2::Boxed<tp2::KitSpec>>(actions.at(0).kind);
}

// Runs ADD_KIT with the fields; the parser's messages are taken out first.
void add(InstallerGame& g, const KitFields& fields) {
  std::vector<tp2::Action> actions = g.actions(fields.source());
  g.take_out();
  add_kit(*g.t, g.context, kit_of(actions));
}

// A word of 25STWEAP.2DA as the column step prints it.
std::string field(const std::string& word) {
  // Pads to 20 characters and never cuts: MYKIT gets 15 spaces, an empty word becomes 20 of them,
  // and a word of 20 or more gets none.
  return word.size() >= 20 ? word : word + std::string(20 - word.size(), ' ');
}

// Kept in the order add_kit writes them, because one test joins the names and compares them with
// the uninstall list. The two kit tables come last, in the order the kit_tables field names them.
const char* const kKitFiles[] = {"CLASWEAP.2DA", "WEAPPROF.2DA", "ABCLASRQ.2DA", "ABDCDSRQ.2DA",
                                 "ABDCSCRQ.2DA", "ALIGNMNT.2DA", "CLABMY01.2DA", "KITLIST.2DA",
                                 "LUABBR.2DA",   "25STWEAP.2DA", "ABCLSMOD.2DA", "DUALCLAS.2DA",
                                 "K_F_H.2DA",    "K_F_D.2DA"};

// What every table holds after MYKIT was added with the default fields:
// the kit's number is 6 (KITLIST's last row is 5), WEAPPROF has 4 value
// columns, and the three new texts get the strrefs from the game's first
// free one on.
std::map<std::string, std::string> tables_with_mykit(const InstallerGame& g) {
  // Tests call this after the kit was added, so it holds only while g.game.male still has the size
  // it had before the kit's texts got their strrefs.
  const int first = static_cast<int>(g.game.male.size());
  const auto& old = kit_tables();
  std::map<std::string, std::string> t;
  t["CLASWEAP.2DA"] = old.at("CLASWEAP.2DA") + "MYKIT         1 1 0 1\r\n";
  // Written out in full because a column append touches every line. The first two lines take the
  // empty entries and gain just a trailing space; the heading and the rows then take MYKIT, 1, 2,
  // 3 and 0.
  t["WEAPPROF.2DA"] = crlf_lines({"2DA V1.0 ", "0 ",
                                  "                    ID   FIGHTER  BERSERKER  KENSAI MYKIT",
                                  "BASTARDSWORD        89   2        2          2 1",
                                  "LONGSWORD           90   2        2          2 2",
                                  "SHORTSWORD          91   2        2          2 3",
                                  "AXE                 92   2        2          0 0"});
  t["ABCLASRQ.2DA"] = old.at("ABCLASRQ.2DA") + "MYKIT 15 0 0 0 0 0\r\n";
  t["ABDCDSRQ.2DA"] = old.at("ABDCDSRQ.2DA") + "MYKIT 17 0 0 0 0 0\r\n";
  t["ABDCSCRQ.2DA"] = old.at("ABDCSCRQ.2DA") + "MYKIT 15 0 0 0 0 0\r\n";
  t["ALIGNMNT.2DA"] = old.at("ALIGNMNT.2DA") + "MYKIT 1 1 1 0 0 0 0 0 0\r\n";
  t["CLABMY01.2DA"] = "2DA V1.0\r\n****\r\n  1\r\nABILITY1 ****\r\n";
  // After the number and name come the lower, mixed and help strrefs, the abilities table, and the
  // 4 columns counted before MYKIT's own was appended; the kit's tail ends the row.
  t["KITLIST.2DA"] = old.at("KITLIST.2DA") + format("6  MYKIT %d %d %d CLABMY01 4 0x00004000 2\r\n",
                                                   first, first + 1, first + 2);
  t["LUABBR.2DA"] = old.at("LUABBR.2DA") + "MYKIT     Myk\r\n";
  // Column 5 is past the end of every line: the entry follows its last word.
  t["25STWEAP.2DA"] =
      field("2DA") + field("V1.0") + field("") + "\r\n" + field("*") + field("") + "\r\n" +
      field("FIGHTER") + field("BERSERKER") + field("KENSAI") + field("CAVALIER") + field("MYKIT") +
      "\r\n" + field("2HANDED") + field("2") + field("2") + field("0") + field("1") + field("2") +
      "\r\n" + field("SWORDANDSHIELD") + field("2") + field("1") + field("0") + field("2") +
      field("") + "\r\n" + field("SINGLEWEAPON") + field("2") + field("1") + field("2") +
      field("1") + field("1") + "\r\n" + field("TWOWEAPON") + field("2") + field("1") +
      field("1") + field("0") + field("**") + "\r\n";
  t["ABCLSMOD.2DA"] = old.at("ABCLSMOD.2DA") + "MYKIT 0 1 0 0 0 0\r\n";
  t["DUALCLAS.2DA"] = old.at("DUALCLAS.2DA") + "MYKIT 0 1 1 1 1 0\r\n";
  // Each kit table numbers its own rows: the next one is 4 here and 2 in K_F_D, while the second
  // word is the kit's number 6 in both.
  t["K_F_H.2DA"] = old.at("K_F_H.2DA") + "4  6\r\n";
  t["K_F_D.2DA"] = old.at("K_F_D.2DA") + "2  6\r\n";
  return t;
}

// Installs with a backup open, checks the tables, the uninstall list, the variable and the
// messages, then restores the backup and expects the override folder as it was before.
TEST(AddKit, ExtendsEveryTableInOrderAndIsUndone) {
  InstallerGame g(kit_game());
  // One table an earlier mod left in the override folder; the others come
  // from the archive.
  g.dir.write("override/LUABBR.2DA", kit_tables().at("LUABBR.2DA"));
  g.dir.write("backup/.keep", "");
  set_backup_directory(*g.t, "backup", 0);
  add(g, KitFields());
  clear_backup_directory(*g.t);

  for (const auto& [file, expected] : tables_with_mykit(g)) {
    EXPECT_EQ(g.dir.read("override/" + file), expected) << file;
  }
  // The list must name each file once and in writing order, so this also pins the sequence of
  // add_kit's steps.
  std::string listed;
  for (const char* file : kKitFiles) listed += std::string("override/") + file + "\n";
  EXPECT_EQ(g.dir.read("backup/0/UNINSTALL.0"), listed);
  EXPECT_EQ(variable_value(*g.t, "MYKIT"), "6");
  EXPECT_TRUE(load_state(*g.t).allowed_missing.empty());
  std::string out = table_edit_messages(g.take_out());
  // Searching backwards from position 0 can match only there, so this checks how the output
  // begins.
  EXPECT_EQ(out.rfind("Adding MYKIT Kit ...\nAppending game text ...\n", 0), 0u) << out;
  EXPECT_NE(out.find("Setting game text column-wise ...\nSet text in [25STWEAP.2DA] column-wise\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Appended text to [K_F_D.2DA]\nAdded MYKIT Kit\n"), std::string::npos) << out;

  // A file that had no override copy before the install is deleted by the restore. LUABBR.2DA had
  // one, so it must come back with its old bytes.
  ASSERT_TRUE(restore_files(*g.t, "backup", 0, read_uninstall_list(*g.t, "backup", 0)));
  EXPECT_EQ(g.dir.read("override/LUABBR.2DA"), kit_tables().at("LUABBR.2DA"));
  for (const char* file : kKitFiles) {
    if (std::string(file) != "LUABBR.2DA") {
      EXPECT_FALSE(g.dir.exists(std::string("override/") + file)) << file;
    }
  }
}

TEST(AddKit, TheSameKitTwiceChangesNothing) {
  InstallerGame g(kit_game());
  add(g, KitFields());
  // The second spelling shows that the check ignores case, while the message repeats the name as
  // it was given. add() discards earlier output first, so the exact comparison sees only the
  // refusal.
  for (const char* name : {"MYKIT", "mykit"}) {
    KitFields again;
    again.name = name;
    add(g, again);
    EXPECT_EQ(g.take_out(), std::string("Adding ") + name + " Kit ...\n\n\nERROR: Kit [" + name +
                                "] already present! Skipping!\n\n");
  }
  for (const auto& [file, expected] : tables_with_mykit(g)) {
    EXPECT_EQ(g.dir.read("override/" + file), expected) << file;
  }
}

TEST(AddKit, DuplicatesAreWholeKitNames) {
  // The override's kit list: only the kit-name word of a row counts.
  struct Case {
    const char* name;
    bool present;
  };
  // Kensai differs in case only, BERSERK and ERSERKER are parts of a name, and B.RSERKER would
  // match if it were read as a pattern. The last three try words that are no kit's name.
  const Case cases[] = {{"BERSERKER", true}, {"Kensai", true},    {"BERSERK", false},
                        {"B.RSERKER", false}, {"ERSERKER", false}, {"LOWER", false},
                        {"25133", false},    {"CLABFI02", false}};
  for (const Case& c : cases) {
    InstallerGame g(kit_game());
    // kit_present looks only in the override folder, so without this copy no name would count as
    // present.
    g.dir.write("override/KITLIST.2DA", kit_tables().at("KITLIST.2DA"));
    KitFields fields;
    fields.name = c.name;
    try {
      add(g, fields);
    } catch (const Failure&) {
      // Whether a kit that is not present installs is the other tests' job.
    }
    std::string out = g.take_out();
    EXPECT_EQ(out.find("already present") != std::string::npos, c.present) << c.name << out;
    // CLASWEAP.2DA is the first table add_kit writes, so its presence tells whether the run got
    // past the duplicate check, even if a later step failed.
    EXPECT_EQ(g.dir.exists("override/CLASWEAP.2DA"), !c.present) << c.name;
  }
}

TEST(AddKit, GamesWithoutTheAbbreviationAndStyleTables) {
  InstallerGame g(kit_game({"LUABBR.2DA", "25STWEAP.2DA"}));
  // Starting from a list that is not empty shows that add_kit puts back the earlier contents
  // instead of just clearing it.
  load_state(*g.t).allowed_missing = {"OTHER.2DA"};
  add(g, KitFields());
  EXPECT_FALSE(g.dir.exists("override/LUABBR.2DA"));
  EXPECT_FALSE(g.dir.exists("override/25STWEAP.2DA"));
  EXPECT_EQ(g.dir.read("override/KITLIST.2DA"), tables_with_mykit(g).at("KITLIST.2DA"));
  EXPECT_EQ(load_state(*g.t).allowed_missing, std::vector<std::string>{"OTHER.2DA"});
  std::string out = table_edit_messages(g.take_out());
  EXPECT_NE(out.find("[LUABBR.2DA]: empty or does not exist\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Setting game text column-wise ...\n[25STWEAP.2DA]: empty or does not exist\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Added MYKIT Kit\n"), std::string::npos);
}

// add_kit works out its numbers, strrefs and file names before its first action, so each of these
// cases must leave all the kit's files and the variable unwritten.
TEST(AddKit, FailuresBeforeTheFirstWrite) {
  struct Case {
    const char* what;
    std::vector<std::string> leave_out;
    KitFields fields;
    std::string printed;  // part of what is printed
    // Empty when the exact failure text is not compared; the case must still throw.
    std::string failure;
  };
  KitFields untranslated;
  untranslated.texts = "SAY @5 SAY ~My Kit~ SAY ~Help~";
  KitFields bad_help;
  // The first two texts resolve and only the third fails, so the message must name the help
  // string.
  bad_help.texts = "SAY ~my kit~ SAY ~My Kit~ SAY @7";
  KitFields bad_table;
  // The valid K_F_H comes first, to show that it is not written either when a later name is
  // refused.
  bad_table.kit_tables = "K_F_H ../../K_F_D";
  KitFields device;
  // CON is a device name on Windows, reserved even with an extension.
  device.abilities = "mymod/CON.2da";
  const Case cases[] = {
      {"no kit list", {"KITLIST.2DA"}, KitFields(), "ERROR: cannot find line numbers in KITLIST.2DA\n",
       ""},
      {"no WEAPPROF", {"WEAPPROF.2DA"}, KitFields(), "ERROR: cannot find col numbers in WEAPPROF.2DA\n",
       ""},
      {"no kit table", {"K_F_D.2DA"}, KitFields(), "ERROR: cannot find line numbers in K_F_D.2DA\n",
       ""},
      {"lower text", {}, untranslated, "ERROR: cannot resolve KIT lower string\n", "resolve"},
      {"help text", {}, bad_help, "ERROR: cannot resolve KIT help string\n", "resolve"},
      {"kit table path", {}, bad_table, "ERROR: [../../K_F_D.2DA] is not a file of the override folder",
       ""},
      {"abilities device", {}, device, "ERROR: the abilities file [mymod/CON.2da] cannot be a file of the game",
       ""},
  };
  for (const Case& c : cases) {
    InstallerGame g(kit_game(c.leave_out));
    std::vector<tp2::Action> actions = g.actions(c.fields.source());
    g.take_out();
    // A marker no Failure carries, so that a run which throws nothing is told apart from one that
    // fails with any message.
    std::string failure = "(no failure)";
    try {
      add_kit(*g.t, g.context, kit_of(actions));
    } catch (const Failure& f) {
      failure = f.what();
    }
    if (!c.failure.empty()) {
      EXPECT_EQ(failure, c.failure) << c.what;
    }
    EXPECT_NE(failure, "(no failure)") << c.what;
    std::string out = g.take_out();
    EXPECT_NE(out.find(c.printed), std::string::npos) << c.what << ": " << out;
    for (const char* file : kKitFiles) {
      EXPECT_FALSE(g.dir.exists(std::string("override/") + file)) << c.what << " " << file;
    }
    EXPECT_FALSE(variable_value(*g.t, "MYKIT")) << c.what;
  }
}

TEST(AddKit, AFailingStepPutsTheMissingListBack) {
  InstallerGame g(kit_game());
  KitFields fields;
  // Four words plus the two empty entries in front make 6, against 7 lines.
  fields.weapprof = "MYKIT 1 2 3";  // one entry short for WEAPPROF's rows
  std::vector<tp2::Action> actions = g.actions(fields.source());
  g.take_out();
  try {
    add_kit(*g.t, g.context, kit_of(actions));
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()), "cannot append column-wise to WEAPPROF.2DA");
  }
  // The failure leaves add_kit from inside the scope that allows missing tables, so the list is
  // put back while the stack unwinds.
  EXPECT_TRUE(load_state(*g.t).allowed_missing.empty());
  EXPECT_NE(g.take_out().find("Cannot append column-wise because there are 7 lines in WEAPPROF.2DA "
                              "but I was only given 6 things to append\n"),
            std::string::npos);
  // The variable is set only after the last step, so a kit that stopped halfway has none.
  EXPECT_FALSE(variable_value(*g.t, "MYKIT"));
}

// SONGLIST.2DA's next row number, 5, goes into both the new row and the variable. The base name is
// used as given, without the upper-casing that the kit's abilities file gets.
TEST(AddMusic, AppendsTheSongAndCopiesItsFile) {
  InstallerGame g(kit_game());
  std::vector<tp2::Action> actions = g.actions("ADD_MUSIC ~mysong~ ~mymod/mysong.mus~");
  g.take_out();
  add_music(*g.t, g.context, std::get<tp2::action::AddMusic>(actions.at(0).kind));
  EXPECT_EQ(g.dir.read("override/SONGLIST.2DA"),
            kit_tables().at("SONGLIST.2DA") + "5 mysong mysong.mus\r\n");
  EXPECT_EQ(g.dir.read("music/mysong.mus"), "SONG\r\nBD1\r\n");
  EXPECT_EQ(variable_value(*g.t, "mysong"), "5");
  std::string out = table_edit_messages(g.take_out());
  EXPECT_EQ(out.rfind("Adding mysong Music ...\nAppending game text ...\nAppended text to "
                      "[SONGLIST.2DA]\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("Added mysong Music\n"), std::string::npos);
}

}  // namespace
}  // namespace orvex
