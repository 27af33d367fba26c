/*
 * Runs the file services on real files in a temporary directory and checks both what is left on
 * disk and the exact text printed. Many names differ from those on disk in case or in the
 * direction of the slash, and the services must find the files all the same. The writing tests
 * turn on the moment of close: before it the target must be unchanged or absent, after it
 * complete.
 */
#include "core/util_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(LoadFile, EmptyMissingAndPresent) {
  TempDir dir;
  dir.write("empty.txt", "");
  dir.write("Data/Some.TXT", "hello");
  TestRun t;
  EXPECT_EQ(load_file(*t, "empty.txt"), "");
  // take_out also empties the captured output, so each check sees only what was printed since the
  // one before.
  EXPECT_EQ(t.take_out(), "WARNING: [empty.txt] is a 0 byte file\n");
  EXPECT_THROW(load_file(*t, "missing.txt"), Failure);
  // The reason, "No such file or directory", travels in the exception; the console gets only this
  // line.
  EXPECT_EQ(t.take_out(), "ERROR: error loading [missing.txt]\n");
  EXPECT_EQ(load_file(*t, "data\\some.txt"), "hello");
  EXPECT_EQ(file_size(*t, "DATA/SOME.TXT"), 5);
  EXPECT_EQ(file_size(*t, "nothing"), 0);
  EXPECT_TRUE(is_directory(*t, "data"));
  EXPECT_FALSE(is_directory(*t, "data/some.txt"));
}

TEST(ListDirectory, ReverseOfReadingOrderOrEmpty) {
  TempDir dir;
  dir.write("d/a", "1");
  dir.write("d/b", "2");
  TestRun t;
  auto listed = list_directory(*t, "d");
  // The order in which a directory is read is not fixed, so the expected list is taken from the
  // platform and not written out.
  auto read = t->fs.list_directory("d");
  std::reverse(read.begin(), read.end());
  EXPECT_EQ(listed, read);
  // The two files plus "." and "..".
  EXPECT_EQ(listed.size(), 4u);
  EXPECT_TRUE(list_directory(*t, "nowhere").empty());
}

TEST(OpenForWriting, FailureBeforeCloseKeepsTheOldFile) {
  TempDir dir;
  dir.write("dialog.tlk", "old table");
  TestRun t;
  {
    // The inner block matters: leaving it destroys the unclosed file before the checks below.
    auto out = open_for_writing(*t, "DIALOG.TLK", FileFormat::kBinary, Backup::kNo);
    out->stream() << "half";
    // Destroyed without close(), as when a writer fails half way.
  }
  EXPECT_EQ(dir.read("dialog.tlk"), "old table");
  // The partial file beside the target must be gone too, not only the old content kept.
  EXPECT_FALSE(dir.exists("dialog.tlk.orvex-part"));
}

TEST(OpenForWriting, NewFileAppearsOnlyWhenClosed) {
  TempDir dir;
  dir.write("out/keep.itm", "k");
  TestRun t;
  {
    auto out = open_for_writing(*t, "OUT/NEW.ITM", FileFormat::kBinary, Backup::kNo);
    out->stream() << "half";
    // Flushed bytes go to the file beside the target, so even now nothing may show under the final
    // name.
    out->stream().flush();
    EXPECT_FALSE(dir.exists("out/NEW.ITM"));
  }
  EXPECT_FALSE(dir.exists("out/NEW.ITM"));
  EXPECT_FALSE(file_exists(*t, "out/new.itm"));
  {
    // The abandoned attempt above must not get in the way of a second one for the same name.
    auto out = open_for_writing(*t, "OUT/NEW.ITM", FileFormat::kBinary, Backup::kNo);
    out->stream() << "whole";
    out->close();
  }
  EXPECT_EQ(dir.read("out/NEW.ITM"), "whole");
  EXPECT_TRUE(file_exists(*t, "out/new.itm"));
  EXPECT_EQ(t.take_out(), "");
}

TEST(OpenForWriting, ExistingReadOnlyFileIsMadeWritableAndReplaced) {
  TempDir dir;
  dir.write("out/old.itm", "old");
  namespace fs = std::filesystem;
  // The owner may only read the old file, yet the write must succeed, since the file is replaced
  // and not opened for writing.
  fs::permissions(dir.path() / "out/old.itm", fs::perms::owner_read);
  TestRun t;
  auto out = open_for_writing(*t, "out/OLD.ITM", FileFormat::kBinary, Backup::kNo);
  out->stream() << "new";
  EXPECT_EQ(dir.read("out/old.itm"), "old");  // until closed
  out->close();
  EXPECT_EQ(dir.read("out/old.itm"), "new");
  // Only the owner's write bit is added.
  EXPECT_EQ(fs::status(dir.path() / "out/old.itm").permissions(),
            orvex::testing::shown_permissions(fs::perms::owner_read | fs::perms::owner_write));
  EXPECT_FALSE(dir.exists("out/old.itm.orvex-part"));
}

TEST(OpenForWriting, ReadOnlyDirectoryIsWrittenInPlaceWithAWarning) {
  TempDir dir;
  dir.write("game/dialog.tlk", "old table");
  testing::ReadOnlyDirectory read_only(dir.path() / "game");
  // Where the directory still accepts new files, the in-place path would not be taken and there is
  // nothing to test.
  if (!read_only.ok()) GTEST_SKIP() << "no read-only directory here";
  TestRun t;
  auto out = open_for_writing(*t, "game/DIALOG.TLK", FileFormat::kBinary, Backup::kNo, FileRole::kGameFile);
  const std::string warning = t.take_out();
  // Only the first 73 characters are compared, ending inside the word "beside", because the reason
  // at the end of the warning depends on the system. The name appears as it is spelled on disk,
  // not as it was passed.
  EXPECT_EQ(warning.substr(0, 73),
            "WARNING: [game/dialog.tlk] is written in place: no new file can be made b");
  EXPECT_EQ(warning.back(), '\n');
  out->stream() << "new";
  out->close();
  EXPECT_EQ(dir.read("game/dialog.tlk"), "new");
}

TEST(RemoveStaleOutput, RemovesTheOldOutputButNeverItsSource) {
  TempDir dir;
  namespace fs = std::filesystem;
  dir.write("out/X.BAF", "from an earlier run");
  dir.write("x.baf", "the source");
  dir.write("elsewhere", "e");
  const bool links = testing::symbolic_links_work();
  // A relative link target counts from the link's own directory, so this leads from out/ to the
  // file "elsewhere" next to it.
  if (links) fs::create_symlink("../elsewhere", dir.path() / "out/LINK.BAF");
  fs::create_directory(dir.path() / "out/DIR.BAF");
  TestRun t;
  remove_stale_output(*t, "out/x.baf");
  EXPECT_FALSE(dir.exists("out/X.BAF"));
  EXPECT_EQ(t.take_out(), "[out/x.baf] removed: it would not match its source\n");
  remove_stale_output(*t, "./X.BAF", "x.baf");  // the output is the source itself
  remove_stale_output(*t, "out/missing.baf");
  remove_stale_output(*t, "out/DIR.BAF");
  // None of the three calls above may print: one names the source, one a missing file, one a
  // directory.
  EXPECT_EQ(t.take_out(), "");
  EXPECT_EQ(dir.read("x.baf"), "the source");
  EXPECT_TRUE(fs::is_directory(dir.path() / "out/DIR.BAF"));
  if (links) {
    remove_stale_output(*t, "out/link.baf");  // the link goes, what it points to stays
    EXPECT_FALSE(fs::is_symlink(dir.path() / "out/LINK.BAF"));
    EXPECT_EQ(dir.read("elsewhere"), "e");
  }
}

}  // namespace
}  // namespace orvex
