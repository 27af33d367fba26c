// Tests of copy.h on the sample game: which files each copy writes, what it
// prints and logs, its conditions, its refusals, and the backups that let a
// component be taken out again byte for byte.
#include "installer/copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "core/util_backup.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "fixtures/installer_game.h"
#include "installer/game_files.h"
#include "installer/uninstall.h"
#include "installer/var.h"

namespace orvex {
namespace {

using testing::InstallerGame;

// The mod's own files, beside the sample game.
void write_mod(InstallerGame& g) {
  g.dir.write("mymod/a.itm", "AAAA");
  g.dir.write("mymod/b.itm", "BBBB");
  g.dir.write("mymod/t.txt", "ax.y");
  g.dir.write("mymod/dir/c.itm", "CCCC");
  g.dir.write("mymod/dir/d.itm", "DDDD");
  g.dir.write("mymod/dir/sub/e.itm", "EEEE");
  g.dir.write("mymod/data/f.itm", "FFFF");
}

// Runs every action of the component, as the action runner will.
void run_copies(InstallerGame& g, const std::string& source) {
  for (const tp2::Action& action : g.actions(source)) {
    std::visit(tp2::Overloaded{
                   [&](const tp2::CopySpec& copy) { copy_action(*g.t, g.context, copy); },
                   [&](const tp2::action::CopyRandom& copy) {
                     copy_random_action(*g.t, g.context, copy);
                   },
                   [&](const tp2::action::RandomSeed& seed) { random_seed(*g.t, seed.seed); },
                   [&](const auto&) { FAIL() << "not a copy: " << source; },
               },
               action.kind);
  }
}

std::optional<std::string> file(InstallerGame& g, const std::string& path) {
  if (!g.dir.exists(path)) return std::nullopt;
  return g.dir.read(path);
}

struct Case {
  const char* component;
  bool ok;
  std::map<std::string, std::optional<std::string>> after;  // nullopt: absent
  const char* out = "";                                     // part of the console output
  const char* log = "";                                     // part of the log
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    InstallerGame g;
    write_mod(g);
    open_log(*g.t, "test.log");
    set_variable(*g.t, "dir", "override");
    bool ok = true;
    try {
      run_copies(g, c.component);
    } catch (const Failure&) {
      ok = false;
    }
    EXPECT_EQ(ok, c.ok) << c.component;
    for (const auto& [path, contents] : c.after) {
      EXPECT_EQ(file(g, path), contents) << c.component << ": " << path;
    }
    std::string out = g.take_out();
    EXPECT_NE(out.find(c.out), std::string::npos) << c.component << " printed:\n" << out;
    std::string log = g.dir.read_text("test.log");
    EXPECT_NE(log.find(c.log), std::string::npos) << c.component << " logged:\n" << log;
    EXPECT_FALSE(g.dir.exists("../a.itm"));
  }
}

TEST(Copy, FilesGoWhereTheDestinationSays) {
  const std::nullopt_t absent = std::nullopt;
  check_cases({
      {"COPY ~mymod/a.itm~ ~override~", true, {{"override/a.itm", "AAAA"}},
       "Copying 1 file(s) ...\n", "Copied [mymod/a.itm] to [override/a.itm]\n"},
      {"COPY ~mymod/a.itm~ ~override/b.itm~", true,
       {{"override/b.itm", "AAAA"}, {"override/a.itm", absent}}},
      {"COPY ~mymod/a.itm~ ~override/~", true, {{"override/a.itm", "AAAA"}}, "",
       "Copied [mymod/a.itm] to [override/a.itm]\n"},
      {"COPY ~mymod/a.itm~ ~override/x.itm~ ~mymod/b.itm~ ~override~", true,
       {{"override/x.itm", "AAAA"}, {"override/b.itm", "BBBB"}}, "Copying 2 file(s) ...\n"},
      {"COPY ~mymod/a.itm~ ~%dir%/v.itm~", true, {{"override/v.itm", "AAAA"}}},
      // A directory: its plain files, not its subdirectories.
      {"COPY ~mymod/dir~ ~override~", true,
       {{"override/c.itm", "CCCC"}, {"override/d.itm", "DDDD"}, {"override/e.itm", absent},
        {"override/sub/e.itm", absent}},
       "Copying 1 file(s) ...\n", "Copied [mymod/dir/c.itm] to [override/c.itm]\n"},
      {"COPY + ~mymod/a.itm~ ~override~", true, {{"override/a.itm", "AAAA"}}, "",
       "Copied [mymod/a.itm] to [override/a.itm] (NO BACKUP MADE!)\n"},
      {"COPY ~mymod/a.itm~ ~override~ WRITE_ASCII 1 ~xy~ WRITE_BYTE 3 0x41", true,
       {{"override/a.itm", "AxyA"}}},
      // Sources from anywhere, targets inside the game folder only.
      {"COPY ~mymod/a.itm~ ~../a.itm~", false, {}, "ERROR: COPY ~mymod/a.itm~ ~../a.itm~ FAILED: cannot open target\n"},
      {"COPY ~mymod/a.itm~ ~/tmp/orvex-copy-test.itm~", false, {},
       "ERROR: COPY ~mymod/a.itm~ ~/tmp/orvex-copy-test.itm~ FAILED: cannot open target\n"},
      {"COPY ~mymod/a.itm~ ~override/CON~", false, {}, "FAILED: cannot open target\n"},
      {"COPY ~mymod/missing.itm~ ~override~", false, {{"override/missing.itm", absent}},
       "ERROR: error loading [mymod/missing.itm]\n"},
      // A failing patch writes nothing.
      {"COPY ~mymod/a.itm~ ~override/p.itm~ WRITE_LONG 2 0", false, {{"override/p.itm", absent}},
       "ERROR: [mymod/a.itm] -> [override/p.itm] Patching Failed (COPY) (WRITE_LONG at offset 2: "
       "4 byte(s) outside the 4 bytes of the contents)\n"},
      {"COPY ~mymod/a.itm~ ~override/p.itm~ READ_LONG 2 v", false, {{"override/p.itm", absent}},
       "ERROR: [mymod/a.itm] -> [override/p.itm] Patching Failed (COPY) (READ_LONG at offset 2"},
  });
}

TEST(Copy, GameResourcesOverrideFirst) {
  InstallerGame g;
  const std::string override_sword = g.dir.read("override/SW1H01.ITM");
  const std::string potion = load_resource(*g.t, g.game, false, "POTN08", "ITM").contents;
  check_cases({
      // An earlier mod's copy in the override folder is what is read.
      {"COPY_EXISTING ~sw1h01.itm~ ~override/copy.itm~", true, {{"override/copy.itm", override_sword}}},
      {"COPY_EXISTING ~POTN08.ITM~ ~override~", true, {{"override/POTN08.ITM", potion}}, "",
       "Copied [POTN08.ITM] to [override/POTN08.ITM]\n"},
      {"COPY_EXISTING ~POTN08.ITM~ ~override~ WRITE_ASCII 0 ~XY~", true,
       {{"override/POTN08.ITM", "XY" + potion.substr(2)}}},
      {"COPY_EXISTING ~NOSUCH.ITM~ ~override~", false, {{"override/NOSUCH.ITM", std::nullopt}},
       "ERROR locating resource"},
      {"COPY_EXISTING_REGEXP ~potn~ ~override~ WRITE_ASCII 0 ~RX~", true,
       {{"override/POTN08.ITM", "RX" + potion.substr(2)}}, "Copying 1 file(s) ...\n",
       "Copied [POTN08.ITM] to [override/POTN08.ITM]\n"},
      // Matched at the start only: "OTN" does not match POTN08.ITM, so the
      // pair stays as written and names no resource.
      {"COPY_EXISTING_REGEXP ~otn~ ~override~", false, {{"override/POTN08.ITM", std::nullopt}}},
  });
}

// Patterns and matches are processed last found first.
TEST(Copy, GlobAndRegexpExpansionOrder) {
  InstallerGame g;
  write_mod(g);
  open_log(*g.t, "test.log");
  run_copies(g, "COPY GLOB ~mymod/*.itm~ ~override~");
  EXPECT_EQ(g.dir.read("override/a.itm"), "AAAA");
  EXPECT_EQ(g.dir.read("override/b.itm"), "BBBB");
  std::string log = g.dir.read_text("test.log");
  size_t found_a = log.find("Callback from Arch.glob: mymod\\a.itm\n");
  size_t found_b = log.find("Callback from Arch.glob: mymod\\b.itm\n");
  size_t copied_a = log.find("Copied [mymod\\a.itm] to [override/a.itm]\n");
  size_t copied_b = log.find("Copied [mymod\\b.itm] to [override/b.itm]\n");
  ASSERT_NE(copied_a, std::string::npos) << log;
  EXPECT_LT(log.find("Calling Arch.glob: mymod/*.itm\n"), found_a);
  EXPECT_LT(found_a, found_b);
  EXPECT_LT(found_b, log.find("Arch.glob returned.\n"));
  EXPECT_LT(copied_b, copied_a);

  // Nothing found is no failure.
  g.take_out();
  run_copies(g, "COPY GLOB ~mymod/*.none~ ~override~");
  EXPECT_EQ(g.take_out(), "Copying 1 file(s) ...\n");

  // Every resource of the KEY matched, the last one of the index first.
  run_copies(g, "COPY_EXISTING_REGEXP ~.*\\.ITM~ ~override~ READ_BYTE 0 first");
  log = g.dir.read_text("test.log");
  size_t sword = log.find("Copied [SW1H01.ITM] to [override/SW1H01.ITM]\n");
  size_t potion = log.find("Copied [POTN08.ITM] to [override/POTN08.ITM]\n");
  ASSERT_NE(sword, std::string::npos);
  ASSERT_NE(potion, std::string::npos);
  const auto& names = game_resource_names(*g.t, g.game);
  auto index = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_EQ(index("SW1H01.ITM") > index("POTN08.ITM"), sword < potion);
}

// A glob whose paths grow too long fails the copy and does not end the run.
TEST(Copy, GlobFailuresFailTheCopy) {
  InstallerGame g;
  const std::string deep = "mymod/" + std::string(190, 'd');
  g.dir.write(deep + "/long-enough.itm", "x");
  EXPECT_THROW(run_copies(g, "COPY GLOB ~" + deep + "/*.itm~ ~override~"), Failure);
}

TEST(Copy, ConditionsDecideAndSayWhy) {
  check_cases({
      // IF searches the text literally: "x.y" is no pattern.
      {"COPY ~mymod/t.txt~ ~override~ IF ~x.y~", true, {{"override/t.txt", "ax.y"}}},
      {"COPY ~mymod/a.itm~ ~override~ IF ~x.y~", true, {{"override/a.itm", std::nullopt}}, "",
       "Not copying [mymod/a.itm] to [override] because it does NOT contain [x.y]\n"},
      {"COPY ~mymod/t.txt~ ~override~ IF ~X.Y~", true, {{"override/t.txt", std::nullopt}}},
      {"COPY ~mymod/a.itm~ ~override~ UNLESS ~B~", true, {{"override/a.itm", "AAAA"}}},
      {"COPY ~mymod/a.itm~ ~override~ UNLESS ~AA~", true, {{"override/a.itm", std::nullopt}}, "",
       "Not copying [mymod/a.itm] to [override] because it DOES contain [AA]\n"},
      {"COPY ~mymod/a.itm~ ~override~ IF_SIZE_IS 4", true, {{"override/a.itm", "AAAA"}}},
      {"COPY ~mymod/a.itm~ ~override~ IF_SIZE_IS 3", true, {{"override/a.itm", std::nullopt}}, "",
       "Not copying [mymod/a.itm] to [override] because size is 4, NOT 3\n"},
      // READ_* values reach the conditions.
      {"COPY ~mymod/a.itm~ ~override~ READ_BYTE 0 b IF_EVAL ~%b%~ = 65", true,
       {{"override/a.itm", "AAAA"}}},
      {"COPY ~mymod/a.itm~ ~override~ READ_BYTE 0 b IF_EVAL ~%b%~ = 66", true,
       {{"override/a.itm", std::nullopt}}, "",
       "Not copying [mymod/a.itm] to [override] because condition evaluates to 0\n"},
      {"COPY ~mymod/a.itm~ ~override~ IF_EVAL 0 AND ~%undefined%~", true,
       {{"override/a.itm", std::nullopt}}},
      // The first failing condition ends the evaluation; the patches never run.
      {"COPY ~mymod/a.itm~ ~override~ WRITE_LONG 9 0 UNLESS ~A~ IF_EVAL ~%undefined%~", true,
       {{"override/a.itm", std::nullopt}}},
      {"COPY ~mymod/a.itm~ ~override~ IF ~A~ IF_EVAL ~%undefined%~", false,
       {{"override/a.itm", std::nullopt}}, "ERROR: cannot convert ~%undefined%~"},
  });
}

TEST(Copy, SourceDirectoryIsSetForEveryFile) {
  InstallerGame g;
  write_mod(g);
  run_copies(g, "COPY ~mymod/data/f.itm~ ~override~");
  EXPECT_EQ(variable_value(*g.t, "SOURCE_DIRECTORY"), "mymod/data");
  run_copies(g, "COPY_EXISTING ~POTN08.ITM~ ~override~");
  EXPECT_EQ(variable_value(*g.t, "SOURCE_DIRECTORY"), ".");
  run_copies(g, "COPY ~mymod/data/f.itm~ ~%SOURCE_DIRECTORY%~ WRITE_ASCII 0 ~G~");
  EXPECT_EQ(g.dir.read("mymod/data/f.itm"), "GFFF");
}

// What a component writes is listed once and saved before its first write,
// except COPY +; restoring the list puts every file back byte for byte, also
// after a copy that failed half-way.
TEST(Copy, BackupsUndoEveryWrite) {
  InstallerGame g;
  write_mod(g);
  g.dir.write("backup/.keep", "");
  const std::string sword = g.dir.read("override/SW1H01.ITM");
  set_backup_directory(*g.t, "backup", 0);
  run_copies(g, "COPY ~mymod/a.itm~ ~override/SW1H01.ITM~ "
                "COPY ~mymod/b.itm~ ~override/SW1H01.ITM~ "
                "COPY ~mymod/a.itm~ ~override~ "
                "COPY + ~mymod/b.itm~ ~override~");
  clear_backup_directory(*g.t);
  EXPECT_EQ(g.dir.read("override/SW1H01.ITM"), "BBBB");
  EXPECT_EQ(g.dir.read("backup/0/UNINSTALL.0"), "override/SW1H01.ITM\noverride/a.itm\n");
  EXPECT_EQ(g.dir.read("backup/0/SW1H01.ITM"), sword);

  std::vector<std::string> names = read_uninstall_list(*g.t, "backup", 0);
  EXPECT_TRUE(restore_files(*g.t, "backup", 0, names));
  EXPECT_EQ(g.dir.read("override/SW1H01.ITM"), sword);
  EXPECT_FALSE(g.dir.exists("override/a.itm"));
  EXPECT_EQ(g.dir.read("override/b.itm"), "BBBB");  // COPY +: not the component's to undo
}

TEST(Copy, BackupsAfterAFailedPatchRestoreTheFirstPairs) {
  InstallerGame g;
  write_mod(g);
  g.dir.write("backup/.keep", "");
  const std::string ring = g.dir.read("override/Ring95.Itm");
  set_backup_directory(*g.t, "backup", 0);
  EXPECT_THROW(run_copies(g, "COPY ~mymod/a.itm~ ~override/Ring95.Itm~ "
                             "~mymod/t.txt~ ~override/late.itm~ READ_BYTE 0 b WRITE_BYTE 0 ~%b%~ + 190"),
               Failure);
  clear_backup_directory(*g.t);
  EXPECT_EQ(g.dir.read("override/Ring95.Itm"), "\xFF" "AAA");
  EXPECT_NE(g.take_out().find("Patching Failed (COPY) (WRITE_BYTE at offset 0: 287 is not a byte"),
            std::string::npos);
  EXPECT_FALSE(g.dir.exists("override/late.itm"));
  EXPECT_TRUE(restore_files(*g.t, "backup", 0, read_uninstall_list(*g.t, "backup", 0)));
  EXPECT_EQ(g.dir.read("override/Ring95.Itm"), ring);
}

TEST(Copy, RandomCopiesShuffleTheTargetsRepeatably) {
  InstallerGame g;
  const std::string sword = load_resource(*g.t, g.game, true, "SW1H01", "ITM").contents;
  const std::string potion = load_resource(*g.t, g.game, true, "POTN08", "ITM").contents;
  std::map<std::string, int> orders;
  std::map<int, std::string> by_seed;
  for (int seed = 0; seed < 16; ++seed) {
    run_copies(g, "RANDOM_SEED " + std::to_string(seed % 8) +
                      " COPY_RANDOM ~SW1H01.ITM~ ~POTN08.ITM~");
    std::string a = g.dir.read("override/SW1H01.ITM");
    std::string b = g.dir.read("override/POTN08.ITM");
    EXPECT_TRUE((a == sword && b == potion) || (a == potion && b == sword)) << seed;
    std::string order = a == sword ? "kept" : "swapped";
    ++orders[order];
    // Put the game back for the next round.
    write_game_file(*g.t, "override/SW1H01.ITM", sword, Backup::kNo);
    write_game_file(*g.t, "override/POTN08.ITM", potion, Backup::kNo);
    if (seed < 8) {
      by_seed[seed] = order;
    } else {
      EXPECT_EQ(by_seed[seed % 8], order) << "seed " << seed % 8 << " did not repeat";
    }
  }
  EXPECT_EQ(orders.size(), 2u) << "eight seeds never gave both orders";
  EXPECT_NE(g.take_out().find("Randomizing 2 file(s) ...\n"), std::string::npos);

  EXPECT_THROW(run_copies(g, "COPY_RANDOM ~SW1H01.ITM~ ~POTN08.ITM~ WRITE_LONG 0x7FFFFFFF 0"),
               Failure);
  EXPECT_NE(g.take_out().find("Patching Failed (COPY_RANDOM) (WRITE_LONG at offset 2147483647"),
            std::string::npos);
}

// The files of one copy are written together, after their backups: what
// a pair reads must still be what the pairs before it wrote.
TEST(Copy, TheFilesOfOneCopyAreWrittenTogetherAsIfOneByOne) {
  struct Together {
    const char* component;
    std::map<std::string, std::string> after;  // relative to the game
  };
  const std::vector<Together> cases{
      // The same file twice: the second pair patches what the first wrote.
      {"COPY ~mymod/a.itm~ ~override/x.itm~ ~override/x.itm~ ~override/x.itm~ "
       "READ_BYTE 0 b WRITE_BYTE 0 ~%b%~ + 1",
       {{"override/x.itm", "CAAA"}}},
      // Two sources to one target in other spellings: the last one wins.
      {"COPY ~mymod/a.itm~ ~override/y.itm~ ~mymod/b.itm~ ~override/./Y.ITM~",
       {{"override/y.itm", "BBBB"}}},
      // More files than wait in memory at once: 600 of them.
      {"COPY ~mymod/many~ ~override~", {{"override/m0.itm", "0"}, {"override/m599.itm", "599"}}},
  };
  for (const Together& c : cases) {
    InstallerGame g;
    write_mod(g);
    for (int i = 0; i < 600; ++i) g.dir.write("mymod/many/m" + std::to_string(i) + ".itm", std::to_string(i));
    g.dir.write("backup/.keep", "");
    set_backup_directory(*g.t, "backup", 0);
    run_copies(g, c.component);
    clear_backup_directory(*g.t);
    for (const auto& [path, contents] : c.after) {
      EXPECT_EQ(g.dir.read(path), contents) << c.component << ": " << path;
    }
    // Each file listed once, and taken out again.
    std::vector<std::string> names = read_uninstall_list(*g.t, "backup", 0);
    std::vector<std::string> unique = names;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    EXPECT_EQ(unique.size(), names.size()) << c.component;
    EXPECT_TRUE(restore_files(*g.t, "backup", 0, names));
    for (const auto& [path, contents] : c.after) EXPECT_FALSE(g.dir.exists(path)) << path;
  }
}

// A failure at a later file still writes the files before it (as written
// one by one), and their backups take the whole copy out again.
TEST(Copy, AFailedCopyWritesWhatCameBeforeTheFailureAndUndoesIt) {
  InstallerGame g;
  write_mod(g);
  g.dir.write("backup/.keep", "");
  const std::string sword = g.dir.read("override/SW1H01.ITM");
  set_backup_directory(*g.t, "backup", 0);
  EXPECT_THROW(run_copies(g, "COPY ~mymod/a.itm~ ~override/SW1H01.ITM~ ~mymod/b.itm~ ~override~ "
                             "~mymod/missing.itm~ ~override~"),
               Failure);
  clear_backup_directory(*g.t);
  EXPECT_EQ(g.dir.read("override/SW1H01.ITM"), "AAAA");
  EXPECT_EQ(g.dir.read("override/b.itm"), "BBBB");
  EXPECT_TRUE(restore_files(*g.t, "backup", 0, read_uninstall_list(*g.t, "backup", 0)));
  EXPECT_EQ(g.dir.read("override/SW1H01.ITM"), sword);
  EXPECT_FALSE(g.dir.exists("override/b.itm"));
}

}  // namespace
}  // namespace orvex
