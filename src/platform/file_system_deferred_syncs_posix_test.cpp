// Deferred syncs of the POSIX file system: what is counted when, the order
// of a barrier (closed files and folders before the open files noted), and
// that every sync outside a deferral completes the deferred ones first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/test_run.h"
#include "platform/failure.h"
#include "platform/file_system.h"

namespace orvex::platform {
namespace {

using orvex::testing::TempDir;

void write_synced(FileSystem& files, const std::string& path, const std::string& text) {
  auto out = files.open_output(path, WriteMode::kReplace, Sync::kYes);
  out->stream() << text;
  out->close();
}

TEST(DeferredSyncs, TheSyncsOfAClosedFileWaitForTheBarrierAndCountTheSame) {
  // (deferring, operations counted by the close, then by the barrier):
  // creating, flushing and renaming at the close; the file's and its
  // folder's syncs wherever they are carried out.
  struct Case {
    bool deferring;
    uint64_t at_close;
    uint64_t at_barrier;
  };
  for (const Case& c : std::vector<Case>{{false, 5, 0}, {true, 3, 2}}) {
    TempDir dir;
    FileSystem files;
    files.set_deferring_syncs(c.deferring);
    const uint64_t start = files.operation_count();
    write_synced(files, (dir.path() / "a.itm").string(), "AAAA");
    EXPECT_EQ(files.operation_count() - start, c.at_close) << c.deferring;
    EXPECT_EQ(dir.read("a.itm"), "AAAA");
    files.set_deferring_syncs(false);
    files.complete_deferred_syncs();
    EXPECT_EQ(files.operation_count() - start, c.at_close + c.at_barrier) << c.deferring;
    files.complete_deferred_syncs();  // nothing left
    EXPECT_EQ(files.operation_count() - start, c.at_close + c.at_barrier) << c.deferring;
  }
}

TEST(DeferredSyncs, ASyncOutsideTheDeferralCompletesTheDeferredOnesFirst) {
  TempDir dir;
  FileSystem files;
  auto list = files.open_output((dir.path() / "LIST").string(), WriteMode::kTruncate);
  files.set_deferring_syncs(true);
  write_synced(files, (dir.path() / "copy.itm").string(), "C");
  list->stream() << "override/copy.itm\n";
  list->sync();  // noted only
  files.set_deferring_syncs(false);
  // The next synced file (created and flushed: two operations) finds a file
  // sync, a folder sync and the list's sync waiting, carried out before its
  // own: failing the list's sync, the last of them, shows the order.
  const uint64_t list_sync = files.operation_count() + 5;
  files.set_fault_plan(FaultPlan{list_sync, FaultKind::kFail});
  try {
    write_synced(files, (dir.path() / "game.itm").string(), "G");
    FAIL() << "the injected failure did not happen";
  } catch (const SystemError& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "injected failure at operation " + std::to_string(list_sync));
  }
  files.set_fault_plan(std::nullopt);
  EXPECT_FALSE(dir.exists("game.itm"));
  EXPECT_EQ(dir.read("copy.itm"), "C");
  list->close();
  EXPECT_EQ(dir.read("LIST"), "override/copy.itm\n");
}

TEST(DeferredSyncs, AListPastItsBufferSyncsTheClosedFilesBeforeItsBytesLeave) {
  // A list whose lines outgrow its buffer hands them to the system before
  // the barrier: the copies those lines name must be durable first, or a
  // power cut could keep a line whose copy never reached the disk. The
  // lines past the buffer follow a line of the copy already noted for the
  // barrier, or are the copy's own, not yet synced.
  for (bool noted : {true, false}) {
    TempDir dir;
    FileSystem files;
    auto list = files.open_output((dir.path() / "LIST").string(), WriteMode::kTruncate);
    list->stream() << "override/first.itm\n";
    list->sync();
    files.set_deferring_syncs(true);
    write_synced(files, (dir.path() / "copy.itm").string(), "C");
    if (noted) {
      list->stream() << "override/copy.itm\n";
      list->sync();
    }
    const uint64_t before = files.operation_count();
    const std::string line(99, 'x');
    for (int i = 0; i < 200; ++i) list->stream() << line << '\n';  // past 16 KiB
    ASSERT_GT(dir.read("LIST").size(), 19u) << noted;  // some bytes left
    // The copy and its folder were synced before them.
    EXPECT_EQ(files.operation_count() - before, 2u) << noted;
    files.set_deferring_syncs(false);
    list->sync();
    list->close();
    EXPECT_EQ(dir.read("LIST").size(), (noted ? 37u : 19u) + 200u * 100u) << noted;
  }
}

TEST(DeferredSyncs, AFailedBarrierBeforeAListsBytesKeepsThemAndFailsItsSync) {
  TempDir dir;
  FileSystem files;
  auto list = files.open_output((dir.path() / "LIST").string(), WriteMode::kTruncate);
  list->stream() << "override/first.itm\n";
  list->sync();
  files.set_deferring_syncs(true);
  write_synced(files, (dir.path() / "copy.itm").string(), "C");
  const uint64_t copy_sync = files.operation_count() + 1;
  files.set_fault_plan(FaultPlan{copy_sync, FaultKind::kFail});
  const std::string line(99, 'x');
  for (int i = 0; i < 200; ++i) list->stream() << line << '\n';
  files.set_fault_plan(std::nullopt);
  EXPECT_EQ(dir.read("LIST"), "override/first.itm\n");  // nothing past the failed barrier
  files.set_deferring_syncs(false);
  try {
    list->sync();
    FAIL() << "the failed barrier was not reported";
  } catch (const SystemError& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "injected failure at operation " + std::to_string(copy_sync));
  }
}

TEST(DeferredSyncs, AFileNotedAndDestroyedUnclosedIsForgotten) {
  TempDir dir;
  FileSystem files;
  {
    auto list = files.open_output((dir.path() / "LIST").string(), WriteMode::kTruncate);
    files.set_deferring_syncs(true);
    list->stream() << "line\n";
    list->sync();
  }
  files.set_deferring_syncs(false);
  const uint64_t before = files.operation_count();
  files.complete_deferred_syncs();  // must not reach the destroyed file
  EXPECT_EQ(files.operation_count(), before);
  EXPECT_EQ(dir.read("LIST"), "line\n");  // the log keeps what was written
}

TEST(DeferredSyncs, ABarrierOfManyFilesSyncsThemAllAndSkipsOnesRemovedSince) {
  TempDir dir;
  FileSystem files;
  files.set_deferring_syncs(true);
  for (int i = 0; i < 20; ++i) {
    write_synced(files, (dir.path() / ("f" + std::to_string(i))).string(), std::to_string(i));
  }
  files.remove_file((dir.path() / "f3").string());
  files.set_deferring_syncs(false);
  const uint64_t before = files.operation_count();
  files.complete_deferred_syncs();
  EXPECT_EQ(files.operation_count() - before, 21u);  // 20 files and their folder
  EXPECT_EQ(dir.read("f19"), "19");
}

}  // namespace
}  // namespace orvex::platform
