// New files written through kReplace without a sync (or with one, while syncs
// are deferred): made without a name and
// named when they are closed, so that nothing of them shows before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/test_run.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/file_system_test_helpers.h"

namespace orvex::platform {
namespace {

using orvex::testing::TempDir;
using test_helpers::entries;
namespace fs = std::filesystem;

TEST(FileSystemNewFiles, NothingShowsUntilCloseAndAnUnclosedFileLeavesNothing) {
  TempDir dir;
  dir.write("out/keep", "k");
  FileSystem files;
  {
    auto out = files.open_output("out/NEW.ITM", WriteMode::kReplace);
    out->stream() << std::string(100000, 'x');
    EXPECT_EQ(entries(dir.path() / "out"), std::vector<std::string>{"keep"});
    out->close();
  }
  EXPECT_EQ(dir.read("out/NEW.ITM"), std::string(100000, 'x'));
  {
    auto out = files.open_output("out/GONE.ITM", WriteMode::kReplace);
    out->stream() << "half";
  }
  EXPECT_EQ(entries(dir.path() / "out"), (std::vector<std::string>{"NEW.ITM", "keep"}));
  // The listing knows the file created: found under another case, as a file
  // the system made itself would be.
  ASSERT_TRUE(files.stat("out/new.itm"));
  EXPECT_EQ(files.stat("out/new.itm")->size, 100000);
  struct stat st;
  ASSERT_EQ(::stat((dir.path() / "out/NEW.ITM").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// A file that takes the name while the new one is written is replaced, as an
// old target is; one planted as a link is replaced, never written through.
TEST(FileSystemNewFiles, ATargetThatAppearsMeanwhileIsReplaced) {
  for (bool as_link : {false, true}) {
    SCOPED_TRACE(as_link ? "link" : "file");
    TempDir dir;
    dir.write("victim", "victim");
    FileSystem files;
    auto out = files.open_output("A.ITM", WriteMode::kReplace);
    out->stream() << "new";
    if (as_link) {
      fs::create_symlink("victim", dir.path() / "A.ITM");
    } else {
      dir.write("A.ITM", "someone else's");
    }
    out->close();
    EXPECT_EQ(dir.read("A.ITM"), "new");
    EXPECT_EQ(dir.read("victim"), "victim");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"A.ITM", "victim"}));
  }
}

// What takes the name meanwhile gets what an old target gets: a file keeps
// its permissions (with the owner's write bit), a directory or a FIFO is
// refused and stays as it is.
TEST(FileSystemNewFiles, WhatAppearsMeanwhileIsTreatedAsAnOldTargetIs) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"read-only file",
       [](const fs::path& p) {
         std::ofstream(p) << "old";
         fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
       },
       false},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, true},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, true},
  };
  // Unsynced, the file has no name until close; synced (outside a deferral),
  // it is written under a temporary name and renamed.
  for (const Sync sync : {Sync::kNo, Sync::kYes})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (sync == Sync::kYes ? ", synced" : ""));
    TempDir dir;
    FileSystem files;
    auto out = files.open_output("A.ITM", WriteMode::kReplace, sync);
    out->stream() << "new";
    c.plant(dir.path() / "A.ITM");
    if (c.refused) {
      EXPECT_THROW(out->close(), SystemError);
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(dir.path() / "A.ITM")));
    } else {
      out->close();
      EXPECT_EQ(dir.read("A.ITM"), "new");
      struct stat st;
      ASSERT_EQ(::stat((dir.path() / "A.ITM").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"A.ITM"});
  }
}

// Killed at any operation of a new file's write (its creation, the flush of
// its data, its naming), a child leaves no file; past them, the whole file.
// A failure injected there fails the write and leaves nothing either. A
// synced file written while syncs are deferred is made the same way (its
// syncs are the barrier's).
TEST(FileSystemNewFiles, AKillOrAFailureAtEachOperationLeavesNothingOrTheWholeFile) {
  for (const bool synced : {false, true}) {
    for (const char* kind : {"kill", "fail"}) {
      for (uint64_t at = 1; at <= 4; ++at) {
        SCOPED_TRACE(std::string(synced ? "synced, deferred, " : "") + kind + " at " +
                     std::to_string(at));
        TempDir dir;
        fs::create_directory(dir.path() / "out");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          ::setenv("ORVEX_FAULT_AT", std::to_string(at).c_str(), 1);
          ::setenv("ORVEX_FAULT_KIND", kind, 1);
          int status = 0;
          try {
            FileSystem files;
            files.set_deferring_syncs(synced);
            auto out = files.open_output("out/A.ITM", WriteMode::kReplace,
                                         synced ? Sync::kYes : Sync::kNo);
            out->stream() << "contents";
            out->close();
          } catch (const SystemError&) {
            status = 4;
          }
          ::_exit(status);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool faulted = at <= 3;
        if (std::string(kind) == "kill" && faulted) {
          ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        } else {
          ASSERT_TRUE(WIFEXITED(status));
          EXPECT_EQ(WEXITSTATUS(status), faulted ? 4 : 0);
        }
        EXPECT_EQ(entries(dir.path() / "out"),
                  faulted ? std::vector<std::string>{} : std::vector<std::string>{"A.ITM"});
        if (!faulted) {
          EXPECT_EQ(dir.read("out/A.ITM"), "contents");
        }
      }
    }
  }
}

// Written while syncs are deferred, a synced new file is made without a
// temporary name too, and the barrier still syncs it and its folder; one
// closed after the deferral ended syncs both at once.
TEST(FileSystemNewFiles, ASyncedNewFileWhileDeferringIsNamedAtCloseAndSyncedByTheBarrier) {
  for (const bool deferred_at_close : {true, false}) {
    SCOPED_TRACE(deferred_at_close ? "closed while deferring" : "closed after");
    TempDir dir;
    dir.write("out/keep", "k");
    FileSystem files;
    files.set_deferring_syncs(true);
    auto out = files.open_output("out/NEW.DLG", WriteMode::kReplace, Sync::kYes);
    out->stream() << "dialogue";
    EXPECT_EQ(entries(dir.path() / "out"), std::vector<std::string>{"keep"});
    files.set_deferring_syncs(deferred_at_close);
    const uint64_t before = files.operation_count();
    out->close();
    // flush and naming; closed outside a deferral: its sync and its folder's
    EXPECT_EQ(files.operation_count() - before, deferred_at_close ? 2u : 4u);
    EXPECT_EQ(dir.read("out/NEW.DLG"), "dialogue");
    files.set_deferring_syncs(false);
    const uint64_t at_barrier = files.operation_count();
    files.complete_deferred_syncs();
    EXPECT_EQ(files.operation_count() - at_barrier, deferred_at_close ? 2u : 0u);
  }
}

}  // namespace
}  // namespace orvex::platform
