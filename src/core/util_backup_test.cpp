#include "core/util_backup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/util_files.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(Backups, OncePerDirectoryWithCaseAndSlashFolding) {
  TempDir dir;
  dir.write("override/SW1H01.ITM", "old item");
  std::filesystem::create_directory("backup");
  TestRun t;
  set_backup_directory(*t, "backup", 7);
  EXPECT_TRUE(is_directory(*t, "backup/7"));

  auto first = open_for_writing(*t, "override/SW1H01.ITM", FileFormat::kBinary);
  first->stream() << "new item";
  first->close();
  // The same file under other spellings is not backed up again.
  for (const char* name : {"override\\sw1h01.itm", "OVERRIDE/SW1H01.ITM"}) {
    auto again = open_for_writing(*t, name, FileFormat::kBinary);
    again->stream() << "newer item";
    again->close();
  }
  // A file that did not exist is listed but has no backup copy.
  auto created = open_for_writing(*t, "override/NEW.ITM", FileFormat::kBinary);
  created->close();

  EXPECT_EQ(dir.read("backup/7/SW1H01.ITM"), "old item");
  EXPECT_FALSE(dir.exists("backup/7/NEW.ITM"));
  EXPECT_EQ(dir.read("override/SW1H01.ITM"), "newer item");
  EXPECT_EQ(t.take_out(), "[override/SW1H01.ITM] backed up to [backup/7/SW1H01.ITM]\n");
  clear_backup_directory(*t);
  EXPECT_EQ(dir.read("backup/7/UNINSTALL.7"), "override/SW1H01.ITM\noverride/NEW.ITM\n");
}

TEST(Backups, ANewBackupWhileSyncsAreDeferredIsDurableBeforeItsFileIsReplaced) {
  TempDir dir;
  dir.write("override/SW1H01.ITM", "old item");
  std::filesystem::create_directory("backup");
  TestRun t;
  set_backup_directory(*t, "backup", 0);
  t->fs.set_deferring_syncs(true);
  // A file that existed (a copy and a line), one that did not (a line), the
  // first again (nothing new).
  for (const std::string file : {"override/SW1H01.ITM", "override/NEW.ITM", "override/SW1H01.ITM"}) {
    auto out = open_for_writing(*t, file, FileFormat::kBinary);
    // Nothing the backup made is left for a barrier when the file is opened
    // for replacing.
    const uint64_t before = t->fs.operation_count();
    t->fs.complete_deferred_syncs();
    EXPECT_EQ(t->fs.operation_count(), before) << file;
    out->stream() << "new";
    out->close();
  }
  t->fs.set_deferring_syncs(false);
  t->fs.complete_deferred_syncs();
  clear_backup_directory(*t);
  EXPECT_EQ(dir.read("backup/0/SW1H01.ITM"), "old item");
}

TEST(Backups, ACopyThatFailsListsNothingAndIsTriedAgain) {
  // A file listed without a copy counts as one the installation created:
  // removing the component would delete it.
  TempDir dir;
  dir.write("override/SW1H01.ITM", "old item");
  std::filesystem::create_directory("backup");
  TestRun t;
  set_backup_directory(*t, "backup", 7);
  std::filesystem::create_directory("backup/7/SW1H01.ITM");  // in the copy's way
  EXPECT_ANY_THROW(open_for_writing(*t, "override/SW1H01.ITM", FileFormat::kBinary));
  EXPECT_EQ(dir.read("override/SW1H01.ITM"), "old item");
  std::filesystem::remove("backup/7/SW1H01.ITM");
  auto out = open_for_writing(*t, "override/SW1H01.ITM", FileFormat::kBinary);
  out->stream() << "new item";
  out->close();
  EXPECT_EQ(dir.read("backup/7/SW1H01.ITM"), "old item");
  clear_backup_directory(*t);
  EXPECT_EQ(dir.read("backup/7/UNINSTALL.7"), "override/SW1H01.ITM\n");
}

// A run stopped between a copy and its list line leaves a copy no list
// names; when the file it saved is gone by the next installation, that copy
// must not be restored as the new file's original.
TEST(Backups, ACopyNoListNamesIsNotTakenForANewFilesOriginal) {
  TempDir dir;
  std::filesystem::create_directories("backup/7");
  std::filesystem::create_directory("override");
  dir.write("backup/7/NEW.ITM", "another mod's item, saved by a killed run");
  TestRun t;
  set_backup_directory(*t, "backup", 7);
  auto created = open_for_writing(*t, "override/NEW.ITM", FileFormat::kBinary);
  created->stream() << "new item";
  created->close();
  EXPECT_FALSE(dir.exists("backup/7/NEW.ITM"));
  clear_backup_directory(*t);
  EXPECT_EQ(dir.read("backup/7/UNINSTALL.7"), "override/NEW.ITM\n");
}

TEST(Backups, TwoFilesOfOneNameCannotShareTheBackupDirectory) {
  // Copies are named by the final component only: the second file would
  // take the first one's copy.
  TempDir dir;
  dir.write("override/X.ITM", "first");
  dir.write("other/x.itm", "second");
  std::filesystem::create_directory("backup");
  TestRun t;
  set_backup_directory(*t, "backup", 1);
  open_for_writing(*t, "override/X.ITM", FileFormat::kBinary)->close();
  // Another spelling of the same file is the same file.
  open_for_writing(*t, "./override/X.ITM", FileFormat::kBinary)->close();
  try {
    open_for_writing(*t, "other/x.itm", FileFormat::kBinary);
    ADD_FAILURE() << "a second file of one name was backed up";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(),
                 "[other/x.itm] cannot be backed up beside [override/X.ITM]: their copies would "
                 "have the same name");
  }
  EXPECT_EQ(dir.read("other/x.itm"), "second");
  EXPECT_EQ(dir.read("backup/1/X.ITM"), "first");
  clear_backup_directory(*t);
  EXPECT_EQ(dir.read("backup/1/UNINSTALL.1"), "override/X.ITM\n");
}

}  // namespace
}  // namespace orvex
