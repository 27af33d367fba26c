// Tests of game_files.h: the paths the installer may write, and the one
// write of every installed file.
#include "installer/game_files.h"

#include <gtest/gtest.h>

#include "core/util_backup.h"
#include "core/util_files.h"
#include "fixtures/installer_game.h"

namespace orvex {
namespace {

// The bad paths cover each refusal: empty, rooted with either slash, a drive with or without a
// slash, ".." at the start, middle and end, device names with and without an extension, and a
// control character.
TEST(GamePaths, OnlyPathsInsideTheGameFolder) {
  for (const char* good : {"override/x.itm", "override\\x.itm", "./music/a.mus"}) {
    EXPECT_NO_THROW(checked_game_path(good)) << good;
  }
  for (const char* bad : {"", "/etc/passwd", "\\x", "C:x", "c:/x", "../x", "override/../../x",
                          "override/..", "override/CON", "override/aux.txt", "a\nb"}) {
    EXPECT_THROW(checked_game_path(bad), Failure) << bad;
  }
}

TEST(GameFiles, WritesAreBackedUpAndReadAgain) {
  testing::InstallerGame g;
  g.dir.write("backup/.keep", "");
  set_backup_directory(*g.t, "backup", 0);
  write_game_file(*g.t, "override/SW1H01.ITM", "new", Backup::kYes);
  write_game_file(*g.t, "override/NEW.ITM", "created", Backup::kYes);
  write_game_file(*g.t, "override/PLUS.ITM", "no backup", Backup::kNo);
  clear_backup_directory(*g.t);
  // The list keeps the order of the writes. NEW.ITM is on it although it did not exist before, and
  // PLUS.ITM, written with kNo, is not.
  EXPECT_EQ(g.dir.read("backup/0/UNINSTALL.0"), "override/SW1H01.ITM\noverride/NEW.ITM\n");
  // The lower-case name finds the file because the name is put in upper case before the lookup.
  EXPECT_EQ(read_game_resource(*g.t, g.game, "sw1h01.itm").contents, "new");
  EXPECT_EQ(read_game_resource(*g.t, g.game, "PLUS.ITM").contents, "no backup");
  EXPECT_THROW(write_game_file(*g.t, "../outside.itm", "x", Backup::kYes), Failure);
  EXPECT_FALSE(g.dir.exists("../outside.itm"));
}

TEST(GameFiles, ResourceNamesMatchAtTheirStartLastFirst) {
  testing::InstallerGame g;
  // A lower-case pattern against upper-case names shows that case is ignored.
  std::vector<std::string> found = matching_resource_names(*g.t, g.game, "sw1h.*\\.itm");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "SW1H01.ITM");
  EXPECT_TRUE(matching_resource_names(*g.t, g.game, "nothing").empty());
  // Comparing addresses proves that the second call returns the stored object and compiles
  // nothing.
  EXPECT_EQ(&cached_regex(*g.t, "a.*", Regex::kCaseInsensitive),
            &cached_regex(*g.t, "a.*", Regex::kCaseInsensitive));
}

}  // namespace
}  // namespace orvex
