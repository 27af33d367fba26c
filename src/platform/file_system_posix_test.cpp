// The behaviour of the POSIX file system that Windows has no counterpart for
// in these tests: case-sensitive directories, symbolic and hard links, FIFOs,
// file size limits, permission bits, /dev. The rest is in
// file_system_test.cpp, which both systems run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "platform/file_system.h"
#include "platform/file_system_test_helpers.h"

namespace orvex::platform {
namespace {

using orvex::testing::TempDir;
namespace fs = std::filesystem;

using test_helpers::entries;
using test_helpers::write_through;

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
  // The same when the listing is one the caller read.
  FileSystem listed;
  listed.list_directory(".", /*keep_listing=*/true);
  EXPECT_EQ(listed.resolve("b.Itm"), "B.ITM");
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
      // The permissions are the default ones, not those of what the link
      // showed (a planted link to another user's file would pass them on).
      const mode_t mask = ::umask(0);
      ::umask(mask);
      EXPECT_EQ(fs::status(dir.path() / "chitin.key").permissions(),
                static_cast<fs::perms>(0666 & ~mask));
      EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"chitin.key", "shared"}));
    }
  }
}

// A regular file replaced keeps its own permission bits, not the special
// ones granted to its old contents; a link to such a file passes nothing on.
TEST(FileSystem, OnlyARegularFilesOwnPermissionBitsAreKept) {
  TempDir dir;
  dir.write("tool", "old");
  dir.write("elsewhere/setuid", "old");
  ASSERT_EQ(::chmod((dir.path() / "tool").c_str(), 06750), 0);
  ASSERT_EQ(::chmod((dir.path() / "elsewhere/setuid").c_str(), 04755), 0);
  fs::create_symlink("elsewhere/setuid", dir.path() / "planted");
  FileSystem files;
  write_through(files, "tool", WriteMode::kReplace, "new");
  write_through(files, "planted", WriteMode::kReplace, "new");
  struct stat st;
  ASSERT_EQ(::stat((dir.path() / "tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(::lstat((dir.path() / "planted").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(dir.read("elsewhere/setuid"), "old");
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

// Recovery sweeps whole folders: every target's stale temporaries go, those
// of running processes and names not of that form stay, and the cached
// listing no longer offers what was removed.
TEST(FileSystem, StaleTemporariesOfEveryTargetInAFolderGoAtOnce) {
  TempDir dir;
  const std::string dead = "99999999";
  const std::string alive = std::to_string(::getppid());
  dir.write("Override/A.ITM", "a");
  dir.write("Override/A.ITM.orvex-" + dead + "-1.part", "half");
  dir.write("Override/b.spl.orvex-" + dead + "-3.part", "half, no target");
  dir.write("Override/x.orvex-1.itm.orvex-" + dead + "-2.part", "a target holding the tag");
  dir.write("Override/C.ITM.orvex-" + alive + "-1.part", "another run, still going");
  dir.write("Override/D.ITM.orvex-x-1.part", "not one of ours");
  fs::create_directory(dir.path() / "victim");
  dir.write("victim/keep", "k");
  fs::create_directory_symlink("../victim", dir.path() / ("Override/E.ITM.orvex-" + dead + "-1.part"));
  FileSystem files;
  ASSERT_EQ(files.list_directory("override").size(), 9u);
  files.remove_stale_temporaries_in("override");
  const std::vector<std::string> kept{"A.ITM", "C.ITM.orvex-" + alive + "-1.part",
                                      "D.ITM.orvex-x-1.part"};
  EXPECT_EQ(entries(dir.path() / "Override"), kept);
  EXPECT_FALSE(files.stat("override/b.spl.orvex-" + dead + "-3.part"));
  EXPECT_EQ(dir.read("victim/keep"), "k");
  files.remove_stale_temporaries_in("missing");  // quietly nothing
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

// Terminals, /dev/null and pipes hold no file to replace: the log and the
// text output (kTruncate, kAppend) are written straight to them, through a
// link too. What the program produces (kReplace) is refused there: a FIFO
// would block the run, a device would swallow the file.
TEST(FileSystem, StreamDevicesAreWrittenDirectlyOnlyAsTheLogOrTextOutput) {
  if (!fs::exists("/dev/full") || !fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  fs::create_symlink("/dev/full", dir.path() / "full.dlg");
  ASSERT_EQ(::mkfifo((dir.path() / "X.DLG").c_str(), 0600), 0);
  FileSystem files;
  for (WriteMode mode : {WriteMode::kTruncate, WriteMode::kAppend}) {
    write_through(files, "/dev/null", mode, "nothing");
    for (const std::string full : {"/dev/full", "full.dlg"}) {
      auto out = files.open_output(full, mode);
      out->stream() << "no room";
      try {
        out->close();
        ADD_FAILURE() << "close() succeeded";
      } catch (const SystemError& failure) {
        EXPECT_EQ(std::string(failure.what()), full + ": " + std::string(std::strerror(ENOSPC)));
      }
    }
  }
  for (const std::string target : {"/dev/null", "/dev/full", "full.dlg", "X.DLG"}) {
    try {
      files.open_output(target, WriteMode::kReplace);
      ADD_FAILURE() << target << " was opened";
    } catch (const SystemError& failure) {
      EXPECT_EQ(std::string(failure.what()), target + ": not a regular file");
    }
  }
  EXPECT_TRUE(files.is_stream("/dev/null"));
  EXPECT_TRUE(files.is_stream("full.dlg"));
  EXPECT_TRUE(files.is_stream("x.dlg"));
  EXPECT_FALSE(files.is_stream("."));
  EXPECT_FALSE(files.is_stream("missing"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "full.dlg"));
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

// A kill at each operation of a game file's write, in a child process: the
// child dies at once by SIGKILL, and what it leaves is the old file or the new
// one, with at most the temporary file beside it, which the next write of the
// target removes.
TEST(FileSystem, AKillAtEachOperationLeavesTheOldFileOrTheNew) {
  for (uint64_t at = 1; at <= 5; ++at) {
    SCOPED_TRACE("kill at " + std::to_string(at));
    TempDir dir;
    dir.write("game/dialog.tlk", "old");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("ORVEX_FAULT_AT", std::to_string(at).c_str(), 1);
      ::unsetenv("ORVEX_FAULT_KIND");
      FileSystem files;
      auto out = files.open_output("game/dialog.tlk", WriteMode::kReplace, Sync::kYes);
      out->stream() << "new";
      out->close();
      ::_exit(3);  // not killed: the plan was not read
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(dir.read("game/dialog.tlk"), at <= 4 ? "old" : "new");
    // The temporary file stays from the creation on, until the rename.
    const auto left = entries(dir.path() / "game");
    EXPECT_EQ(left.size(), at >= 2 && at <= 4 ? 2u : 1u);
    FileSystem next;
    write_through(next, "game/dialog.tlk", WriteMode::kReplace, "again");
    EXPECT_EQ(entries(dir.path() / "game"), std::vector<std::string>{"dialog.tlk"});
  }
}

}  // namespace
}  // namespace orvex::platform
