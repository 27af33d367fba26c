#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "fixtures/test_run.h"
#include "platform/failure.h"

namespace orvex::platform {
namespace {

using orvex::testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void write_through(FileSystem& files, const std::string& path, WriteMode mode,
                   const std::string& text) {
  auto out = files.open_output(path, mode);
  out->stream() << text;
  out->close();
}

TEST(FileSystem, ResolvesEachComponentCaseInsensitivelyWithEitherSlash) {
  TempDir dir;
  dir.write("CHITIN.KEY", "k");
  dir.write("Override/x.itm", "i");
  dir.write("data/Sub/File.BIF", "b");
  FileSystem files;
  const std::string absolute = dir.path().string();
  struct Case { std::string path, resolved; };
  const Case cases[] = {
      {"chitin.key", "CHITIN.KEY"},
      {"CHITIN.KEY", "CHITIN.KEY"},
      {"override/X.ITM", "Override/x.itm"},
      {"OVERRIDE\\X.itm", "Override/x.itm"},
      {"./override/x.ITM", "./Override/x.itm"},
      {"data\\sub/file.bif", "data/Sub/File.BIF"},
      {"override/../Chitin.Key", "Override/../CHITIN.KEY"},
      {absolute + "/chitin.key", absolute + "/CHITIN.KEY"},
      // What does not exist keeps its spelling below the existing directories.
      {"override/New.itm", "Override/New.itm"},
      {"DATA\\new/Deeper\\f.bif", "data/new/Deeper/f.bif"},
      {"missing.key", "missing.key"},
  };
  for (const auto& c : cases) EXPECT_EQ(files.resolve(c.path), c.resolved) << c.path;
}

// A path whose directory exists as spelled is resolved from that directory's
// listing alone; the answer must be the one of the component walk, whether
// the listing is cached yet or not.
TEST(FileSystem, ResolvesTheSameWithAndWithoutCachedListings) {
  TempDir dir;
  dir.write("Top.key", "k");
  dir.write("Override/x.itm", "i");
  dir.write("data/Sub/File.BIF", "b");
  const std::string absolute = dir.path().string();
  struct Case { std::string path, resolved; };
  const Case cases[] = {
      {"top.KEY", "Top.key"},
      {"./top.KEY", "./Top.key"},
      {"Override/X.ITM", "Override/x.itm"},
      {"override/X.ITM", "Override/x.itm"},
      {"Override/./X.ITM", "Override/./x.itm"},
      {"data/Sub/../Sub/file.bif", "data/Sub/../Sub/File.BIF"},
      {"data//Sub/file.bif", "data/Sub/File.BIF"},
      {absolute + "/Override/X.ITM", absolute + "/Override/x.itm"},
      {"Override/New.itm", "Override/New.itm"},
      {"Top.key/x", "Top.key/x"},  // a file holds no entries
      {"Override/x.itm", "Override/x.itm"},
      {"Top.key", "Top.key"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSystem().resolve(c.path), c.resolved) << c.path;
  FileSystem warm;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) EXPECT_EQ(warm.resolve(c.path), c.resolved) << c.path << pass;
  }
}

TEST(FileSystem, WhenSpellingsDifferOnlyInCaseTheSmallestWins) {
  TempDir dir;
  dir.write("b.itm", "1");
  dir.write("B.ITM", "2");
  FileSystem files;
  EXPECT_EQ(files.resolve("b.Itm"), "B.ITM");
  EXPECT_EQ(files.read_file("b.iTM"), "2");
  // A spelling that exists is itself, listed or not.
  EXPECT_EQ(files.resolve("b.itm"), "b.itm");
  EXPECT_EQ(files.read_file("b.itm"), "1");
}

TEST(FileSystem, NewFilesGoUnderTheExistingDirectories) {
  TempDir dir;
  dir.write("Override/x.itm", "old");
  FileSystem files;
  write_through(files, "OVERRIDE\\New.itm", WriteMode::kReplace, "new");
  files.make_directory("override/SUB", 0777);
  write_through(files, "OVERRIDE/sub/y.bcs", WriteMode::kTruncate, "y");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"Override"});
  EXPECT_EQ(entries(dir.path() / "Override"),
            (std::vector<std::string>{"New.itm", "SUB", "x.itm"}));
  EXPECT_EQ(dir.read("Override/SUB/y.bcs"), "y");
}

// Every operation that creates, removes or renames an entry keeps the cached
// listings right, so a later lookup under another spelling sees the change.
TEST(FileSystem, ListingCacheFollowsTheProgramsOwnChanges) {
  for (WriteMode mode : {WriteMode::kReplace, WriteMode::kTruncate, WriteMode::kAppend}) {
    TempDir dir;
    dir.write("Override/x.itm", "x");
    FileSystem files;
    ASSERT_EQ(files.resolve("override/NEW.ITM"), "Override/NEW.ITM");  // caches the listings
    write_through(files, "override/New.Itm", mode, "n");
    EXPECT_EQ(files.resolve("OVERRIDE/NEW.ITM"), "Override/New.Itm") << static_cast<int>(mode);
    EXPECT_EQ(files.read_file("override/new.itm"), "n");
  }

  TempDir dir;
  dir.write("Override/x.itm", "x");
  FileSystem files;
  ASSERT_EQ(files.resolve("OVERRIDE/X.ITM"), "Override/x.itm");

  files.rename("override/X.ITM", "override/Y.itm");
  EXPECT_EQ(files.resolve("override/y.ITM"), "Override/Y.itm");
  EXPECT_EQ(files.resolve("override/X.ITM"), "Override/X.ITM");
  EXPECT_FALSE(files.stat("override/x.itm"));

  files.remove_file("OVERRIDE/y.itm");
  EXPECT_EQ(files.resolve("override/Y.ITM"), "Override/Y.ITM");
  EXPECT_FALSE(files.stat("override/y.itm"));

  files.make_directory("Backup", 0777);
  EXPECT_EQ(files.resolve("BACKUP/1"), "Backup/1");
  files.make_directory("backup/1", 0777);
  write_through(files, "BACKUP/1/UNINSTALL.1", WriteMode::kTruncate, "");
  EXPECT_EQ(files.resolve("backup/1/uninstall.1"), "Backup/1/UNINSTALL.1");
  files.remove_file("backup/1/uninstall.1");
  files.remove_directory("BACKUP/1");
  EXPECT_EQ(files.resolve("backup/1/uninstall.1"), "Backup/1/uninstall.1");
  EXPECT_EQ(entries(dir.path() / "Backup"), std::vector<std::string>{});
}

// A directory has one listing whatever path names it: a file created
// through one spelling is found through every other.
TEST(FileSystem, ListingCacheIsOneForEveryPathToADirectory) {
  TempDir dir;
  dir.write("d/old.txt", "o");
  fs::create_directory_symlink("d", dir.path() / "link");
  const std::string absolute = dir.path().string();
  const std::string spellings[] = {"d", "./d", absolute + "/d", "D", "link", absolute + "/LINK"};
  for (const std::string& created : spellings) {
    for (const std::string& looked_up : spellings) {
      SCOPED_TRACE(created + " then " + looked_up);
      FileSystem files;
      // Cache the listings under both spellings first.
      ASSERT_EQ(files.resolve(looked_up + "/OLD.TXT"), files.resolve(looked_up) + "/old.txt");
      ASSERT_EQ(files.resolve(created + "/OLD.TXT"), files.resolve(created) + "/old.txt");
      write_through(files, created + "/New.txt", WriteMode::kReplace, "n");
      EXPECT_EQ(files.resolve(looked_up + "/NEW.TXT"), files.resolve(looked_up) + "/New.txt");
      auto info = files.stat(looked_up + "/new.TXT");
      EXPECT_TRUE(info && info->size == 1);
      files.remove_file(created + "/NEW.txt");
      EXPECT_FALSE(files.stat(looked_up + "/New.txt"));
      EXPECT_EQ(files.resolve(looked_up + "/NEW.TXT"), files.resolve(looked_up) + "/NEW.TXT");
    }
  }
}

TEST(FileSystem, RenamedDirectoryIsSeenWithItsContents) {
  TempDir dir;
  dir.write("Old/A.ITM", "a");
  fs::create_directory(dir.path() / "empty");
  FileSystem files;
  // Cache the listings of both directories, then move one over the other.
  ASSERT_EQ(files.resolve("old/a.itm"), "Old/A.ITM");
  ASSERT_EQ(files.resolve("EMPTY/a.itm"), "empty/a.itm");
  files.rename("old", "EMPTY");
  EXPECT_EQ(files.resolve("EMPTY/a.itm"), "empty/A.ITM");
  EXPECT_EQ(files.read_file("Empty/a.itm"), "a");
  EXPECT_EQ(files.resolve("OLD/a.itm"), "OLD/a.itm");
}

TEST(FileSystem, ForgetListingsSeesOutsideChanges) {
  TempDir dir;
  FileSystem files;
  ASSERT_EQ(files.resolve("DIALOG.TLK"), "DIALOG.TLK");
  dir.write("dialog.tlk", "t");
  files.forget_listings();
  EXPECT_EQ(files.resolve("DIALOG.TLK"), "dialog.tlk");
}

TEST(FileSystem, ReplaceModeTouchesTheTargetOnlyWhenClosed) {
  TempDir dir;
  dir.write("Override/a.itm", "old contents");
  fs::permissions(dir.path() / "Override/a.itm", fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read);
  FileSystem files;
  {
    auto out = files.open_output("override/A.ITM", WriteMode::kReplace);
    out->stream() << "half";
    out->stream().flush();
    EXPECT_EQ(dir.read("Override/a.itm"), "old contents");
  }  // dropped without close()
  EXPECT_EQ(dir.read("Override/a.itm"), "old contents");
  EXPECT_EQ(entries(dir.path() / "Override"), std::vector<std::string>{"a.itm"});

  write_through(files, "override/A.ITM", WriteMode::kReplace, "new");
  EXPECT_EQ(dir.read("Override/a.itm"), "new");
  EXPECT_EQ(entries(dir.path() / "Override"), std::vector<std::string>{"a.itm"});
  // The replacement keeps the permissions of the file it replaces.
  EXPECT_EQ(fs::status(dir.path() / "Override/a.itm").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A new file left unclosed leaves nothing behind.
  { auto out = files.open_output("override/b.itm", WriteMode::kReplace); out->stream() << "b"; }
  EXPECT_EQ(entries(dir.path() / "Override"), std::vector<std::string>{"a.itm"});
  EXPECT_EQ(files.resolve("override/B.ITM"), "Override/B.ITM");
}

TEST(FileSystem, ReplaceModeShowsANewFileOnlyWhenClosed) {
  TempDir dir;
  dir.write("Override/a.itm", "a");
  FileSystem files;
  ASSERT_EQ(files.resolve("override/NEW.ITM"), "Override/NEW.ITM");  // caches the listing
  {
    auto out = files.open_output("override/New.itm", WriteMode::kReplace);
    out->stream() << std::string(100000, 'p');
    out->stream().flush();
    // A killed run would leave only the file beside it, never a short file
    // under the final name.
    EXPECT_FALSE(dir.exists("Override/New.itm"));
    EXPECT_EQ(entries(dir.path() / "Override").size(), 2u);
  }  // dropped without close(): nothing is left, on disk or in the listing
  EXPECT_EQ(entries(dir.path() / "Override"), std::vector<std::string>{"a.itm"});
  EXPECT_EQ(files.resolve("override/NEW.ITM"), "Override/NEW.ITM");
  EXPECT_FALSE(files.stat("override/new.itm"));

  const mode_t mask = ::umask(022);
  ::umask(mask);
  {
    auto out = files.open_output("override/New.itm", WriteMode::kReplace, Sync::kYes);
    out->stream() << "whole";
    out->close();
    EXPECT_FALSE(out->in_place());
  }
  EXPECT_EQ(dir.read("Override/New.itm"), "whole");
  EXPECT_EQ(entries(dir.path() / "Override"), (std::vector<std::string>{"New.itm", "a.itm"}));
  EXPECT_EQ(files.resolve("OVERRIDE/NEW.ITM"), "Override/New.itm");
  // A new file gets the default permissions, never more.
  EXPECT_EQ(static_cast<int>(fs::status(dir.path() / "Override/New.itm").permissions()),
            0666 & ~static_cast<int>(mask));
}

TEST(FileSystem, OtherWriteModes) {
  TempDir dir;
  dir.write("t.txt", "abcdef");
  dir.write("a.log", "abc");
  FileSystem files;
  {
    auto out = files.open_output("T.TXT", WriteMode::kTruncate);
    EXPECT_EQ(dir.read("t.txt"), "");  // at once
    out->stream() << "XY";
    out->stream().flush();
    EXPECT_EQ(dir.read("t.txt"), "XY");  // as the run goes
  }  // kept, even unclosed
  EXPECT_EQ(dir.read("t.txt"), "XY");
  write_through(files, "A.LOG", WriteMode::kAppend, "def");
  EXPECT_EQ(dir.read("a.log"), "abcdef");
  write_through(files, "new.log", WriteMode::kAppend, "n");
  write_through(files, "new.txt", WriteMode::kTruncate, "m");
  EXPECT_EQ(dir.read("new.log"), "n");
  EXPECT_EQ(dir.read("new.txt"), "m");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a.log", "new.log", "new.txt", "t.txt"}));
  for (WriteMode mode : {WriteMode::kReplace, WriteMode::kTruncate, WriteMode::kAppend}) {
    EXPECT_THROW(files.open_output("no/such/dir/x", mode), SystemError);
    fs::create_directory(dir.path() / "folder");
    EXPECT_THROW(files.open_output("folder", mode), SystemError);
  }
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"a.log", "folder", "new.log", "new.txt", "t.txt"}));
}

// A link at the target is replaced by a file of its own: what it points to,
// or shares its contents with, stays as it was, whatever the mode.
TEST(FileSystem, NothingIsWrittenThroughALink) {
  struct Mode {
    WriteMode mode;
    std::string expected;  // the target's contents after writing "new"
  };
  const Mode modes[] = {{WriteMode::kReplace, "new"},
                        {WriteMode::kTruncate, "new"},
                        {WriteMode::kAppend, "base new"}};
  for (const auto& [mode, expected] : modes) {
    for (bool symbolic : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + (symbolic ? " symbolic" : " hard"));
      TempDir dir;
      dir.write("shared/chitin.key", "base ");
      fs::permissions(dir.path() / "shared/chitin.key", fs::perms::owner_read |
                                                            fs::perms::owner_write |
                                                            fs::perms::group_read);
      if (symbolic) {
        fs::create_symlink("shared/chitin.key", dir.path() / "chitin.key");
      } else {
        fs::create_hard_link(dir.path() / "shared/chitin.key", dir.path() / "chitin.key");
      }
      FileSystem files;
      write_through(files, "CHITIN.KEY", mode, "new");
      EXPECT_EQ(dir.read("shared/chitin.key"), "base ");
      EXPECT_EQ(dir.read("chitin.key"), expected);
      EXPECT_FALSE(fs::is_symlink(dir.path() / "chitin.key"));
      EXPECT_EQ(fs::hard_link_count(dir.path() / "chitin.key"), 1u);
      EXPECT_EQ(fs::hard_link_count(dir.path() / "shared/chitin.key"), 1u);
      // The permissions are those the file showed.
      EXPECT_EQ(fs::status(dir.path() / "chitin.key").permissions(),
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
      EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"chitin.key", "shared"}));
    }
  }
}

// Links planted under the names of the temporary files are never opened.
TEST(FileSystem, TemporaryFilesAreCreatedExclusively) {
  TempDir dir;
  dir.write("victim", "victim");
  dir.write("chitin.key", "old");
  const std::string pid = std::to_string(::getpid());
  for (const std::string& name :
       {"chitin.key.orvex-" + pid + "-1.part", "chitin.key.orvex-" + pid + "-2.part",
        std::string("CHITIN.KEY.orvex-part")}) {
    fs::create_symlink("victim", dir.path() / name);
  }
  FileSystem files;
  for (WriteMode mode : {WriteMode::kReplace, WriteMode::kTruncate}) {
    write_through(files, "CHITIN.KEY", mode, "new");
    EXPECT_EQ(dir.read("chitin.key"), "new");
    EXPECT_EQ(dir.read("victim"), "victim");
  }
  EXPECT_EQ(entries(dir.path()).size(), 5u);  // the planted links stay
}

TEST(FileSystem, TemporaryFilesOfAKilledRunGoWithTheNextWriteOfTheirTarget) {
  TempDir dir;
  // No process has a number this large.
  const std::string dead = "99999999";
  const std::string alive = std::to_string(::getppid());
  dir.write("Data/A.BIF", "old");
  dir.write("Data/A.BIF.orvex-" + dead + "-1.part", "half");
  dir.write("Data/a.bif.orvex-" + dead + "-7.part", "half");
  dir.write("Data/A.BIF.orvex-" + alive + "-1.part", "another run, still going");
  dir.write("Data/B.BIF.orvex-" + dead + "-1.part", "another target");
  dir.write("Data/A.BIF.orvex-x-1.part", "not one of ours");
  fs::create_directory(dir.path() / "victim");
  fs::create_directory_symlink("../victim", dir.path() / ("Data/A.BIF.orvex-" + dead + "-2.part"));
  dir.write("victim/keep", "k");
  FileSystem files;
  write_through(files, "data/a.bif", WriteMode::kReplace, "new");
  EXPECT_EQ(dir.read("Data/A.BIF"), "new");
  EXPECT_EQ(entries(dir.path() / "Data"),
            (std::vector<std::string>{"A.BIF", "A.BIF.orvex-" + alive + "-1.part",
                                      "A.BIF.orvex-x-1.part", "B.BIF.orvex-" + dead + "-1.part"}));
  EXPECT_EQ(dir.read("victim/keep"), "k");
}

// A writer that fails half way (here: the file size limit) removes what it
// wrote beside the target and leaves the old file.
TEST(FileSystem, FailedWriteLeavesTheOldFileAndNothingBeside) {
  TempDir dir;
  dir.write("dialog.tlk", "old table");
  FileSystem files;
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = 50000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string failure;
  try {
    auto out = files.open_output("DIALOG.TLK", WriteMode::kReplace, Sync::kYes);
    out->stream() << std::string(100000, 'x');
    out->close();
  } catch (const SystemError& error) {
    failure = error.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(failure, "dialog.tlk: " + std::string(std::strerror(EFBIG)));
  EXPECT_EQ(dir.read("dialog.tlk"), "old table");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"dialog.tlk"});
}

// A directory that refuses new files: a writable file in it is written in
// place and says so; anything that would need a new entry fails.
TEST(FileSystem, ReadOnlyDirectoryFallsBackToWritingInPlace) {
  TempDir dir;
  dir.write("game/dialog.tlk", "old table, longer");
  dir.write("game/log.txt", "old log");
  dir.write("elsewhere", "shared");
  fs::create_symlink("../elsewhere", dir.path() / "game/link");
  fs::create_hard_link(dir.path() / "elsewhere", dir.path() / "game/hard");
  const auto read_only_file = fs::perms::owner_read | fs::perms::group_read;
  fs::permissions(dir.path() / "game/dialog.tlk", read_only_file);
  testing::ReadOnlyDirectory read_only(dir.path() / "game");
  if (!read_only.ok()) GTEST_SKIP() << "no read-only directory here";
  FileSystem files;
  {
    auto out = files.open_output("game/DIALOG.TLK", WriteMode::kReplace, Sync::kYes);
    EXPECT_TRUE(out->in_place());
    EXPECT_FALSE(out->in_place_reason().empty());
    out->stream() << "new table";
    out->close();
  }
  EXPECT_EQ(dir.read("game/dialog.tlk"), "new table");  // cut to its new length
  EXPECT_EQ(fs::status(dir.path() / "game/dialog.tlk").permissions(),
            read_only_file | fs::perms::owner_write);
  {
    auto out = files.open_output("game/log.txt", WriteMode::kTruncate);
    EXPECT_TRUE(out->in_place());
    EXPECT_EQ(dir.read("game/log.txt"), "");
    out->stream() << "new log";
    out->close();
  }
  EXPECT_EQ(dir.read("game/log.txt"), "new log");
  for (WriteMode mode : {WriteMode::kReplace, WriteMode::kTruncate, WriteMode::kAppend}) {
    for (const char* name : {"game/link", "game/hard", "game/new.txt"}) {
      EXPECT_THROW(files.open_output(name, mode), SystemError) << name;
    }
  }
  EXPECT_EQ(dir.read("elsewhere"), "shared");
  EXPECT_EQ(entries(dir.path() / "game"),
            (std::vector<std::string>{"dialog.tlk", "hard", "link", "log.txt"}));
}

// Terminals, /dev/null and pipes hold no file to replace: written straight.
TEST(FileSystem, StreamDevicesAreWrittenDirectly) {
  if (!fs::exists("/dev/full") || !fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/full";
  FileSystem files;
  for (WriteMode mode : {WriteMode::kReplace, WriteMode::kTruncate, WriteMode::kAppend}) {
    write_through(files, "/dev/null", mode, "nothing");
    auto out = files.open_output("/dev/full", mode);
    out->stream() << "no room";
    try {
      out->close();
      ADD_FAILURE() << "close() succeeded";
    } catch (const SystemError& failure) {
      EXPECT_EQ(std::string(failure.what()), "/dev/full: " + std::string(std::strerror(ENOSPC)));
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(FileSystem, PiecesOfAnySizeArriveInOrder) {
  TempDir dir;
  FileSystem files;
  for (WriteMode mode : {WriteMode::kReplace, WriteMode::kTruncate}) {
    std::string expected;
    auto out = files.open_output("big.bin", mode);
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 70000; ++i) {
        char c = static_cast<char>('a' + (i + round) % 26);
        out->stream().put(c);
        expected += c;
      }
      std::string block(200000 + static_cast<size_t>(round), static_cast<char>('0' + round));
      out->stream().write(block.data(), static_cast<std::streamsize>(block.size()));
      out->stream() << "tail" << round;
      expected += block + "tail" + std::to_string(round);
    }
    out->close();
    EXPECT_EQ(dir.read("big.bin"), expected) << static_cast<int>(mode);
  }
}

TEST(FileSystem, StatListAndRead) {
  TempDir dir;
  dir.write("Data/f.bif", "12345");
  FileSystem files;
  auto file = files.stat("data/F.BIF");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 5);
  EXPECT_TRUE(file->is_regular);
  EXPECT_FALSE(file->is_directory);
  auto folder = files.stat("DATA");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_directory);
  EXPECT_FALSE(folder->is_regular);
  EXPECT_FALSE(files.stat("data/missing.bif"));

  files.set_times("data/f.bif", 1000000000.5, 1234567890.25);
  EXPECT_DOUBLE_EQ(files.stat("DATA/F.BIF")->modification_time, 1234567890.25);
  EXPECT_TRUE(files.can_write("data/f.bif"));

  auto names = files.list_directory("DATA");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "f.bif"}));
  EXPECT_THROW(files.list_directory("nowhere"), SystemError);

  EXPECT_EQ(files.read_file("data\\F.bif"), "12345");
  try {
    files.read_file("data/none.bif");
    ADD_FAILURE() << "no failure";
  } catch (const SystemError& error) {
    EXPECT_EQ(std::string(error.what()), "data/none.bif: No such file or directory");
  }

  auto input = files.open_input("data/f.bif");
  input->seek(3);
  char buffer[8];
  EXPECT_EQ(input->read(buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_EQ(input->read(buffer, sizeof buffer), 0u);
}

// Only the owner's write bit is added, and only to a regular file with one
// name: never through a link, never to a directory.
TEST(FileSystem, AddOwnerWriteTouchesOnlyThePlainFileItself) {
  TempDir dir;
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  dir.write("plain", "p");
  dir.write("pointee", "p");
  dir.write("shared", "s");
  fs::create_symlink("pointee", dir.path() / "link");
  fs::create_hard_link(dir.path() / "shared", dir.path() / "hard");
  fs::create_directory(dir.path() / "folder");
  for (const char* name : {"plain", "pointee", "shared"}) fs::permissions(dir.path() / name, read_only);
  fs::permissions(dir.path() / "folder", fs::perms::owner_read | fs::perms::owner_exec);
  dir.write("unreadable", "u");
  fs::permissions(dir.path() / "unreadable", fs::perms::group_read);
  FileSystem files;
  for (const char* name : {"PLAIN", "link", "hard", "folder", "unreadable"}) {
    EXPECT_NO_THROW(files.add_owner_write(name)) << name;
  }
  EXPECT_EQ(fs::status(dir.path() / "plain").permissions(), read_only | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir.path() / "pointee").permissions(), read_only);
  EXPECT_EQ(fs::status(dir.path() / "shared").permissions(), read_only);
  EXPECT_EQ(fs::status(dir.path() / "folder").permissions(),
            fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(fs::status(dir.path() / "unreadable").permissions(),
            fs::perms::group_read | fs::perms::owner_write);
  EXPECT_THROW(files.add_owner_write("missing"), SystemError);
  fs::permissions(dir.path() / "folder", fs::perms::owner_all);
}

TEST(FileSystem, SameFileSeesThroughLinksAndSpellings) {
  TempDir dir;
  dir.write("Out/X.BAF", "x");
  dir.write("other", "o");
  fs::create_symlink("Out/X.BAF", dir.path() / "link");
  FileSystem files;
  EXPECT_TRUE(files.same_file("out/x.baf", "./OUT/X.baf"));
  EXPECT_TRUE(files.same_file("link", "out/x.baf"));
  EXPECT_FALSE(files.same_file("other", "out/x.baf"));
  EXPECT_FALSE(files.same_file("missing", "missing"));
}

TEST(FileSystem, OnlyRegularFilesAreOpenedForReading) {
  TempDir dir;
  FileSystem files;
  dir.write("data/real.bif", "BIFF");
  fs::create_directory(dir.path() / "data/folder.bif");
  ASSERT_EQ(::mkfifo((dir.path() / "data/pipe.bif").c_str(), 0600), 0);
  fs::create_symlink("real.bif", dir.path() / "data/link.bif");
  fs::create_symlink("pipe.bif", dir.path() / "data/to-pipe.bif");
  fs::create_symlink("/dev/zero", dir.path() / "data/zero.bif");

  EXPECT_EQ(files.read_file("DATA/LINK.BIF"), "BIFF");
  for (const char* path : {"data/folder.bif", "data/pipe.bif", "data/to-pipe.bif",
                           "data/zero.bif", "/dev/null"}) {
    // Should the FIFO be opened, a writer comes after a while to release it.
    auto opened = std::async(std::launch::async, [&] {
      try {
        files.open_input(path);
        return std::string("opened");
      } catch (const SystemError& error) {
        return std::string(error.what());
      }
    });
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      int writer = ::open((dir.path() / "data/pipe.bif").c_str(), O_WRONLY | O_NONBLOCK);
      opened.wait();
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(opened.get(), std::string(path) + ": not a regular file");
  }
}

TEST(FileSystem, UpperCaseIsIso8859_1) {
  EXPECT_EQ(upper("az AZ 09 \xe0\xf6\xf7\xf8\xfe\xff \xb5"),
            "AZ AZ 09 \xc0\xd6\xf7\xd8\xde\xff \xb5");
}

}  // namespace
}  // namespace orvex::platform
