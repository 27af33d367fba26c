#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/test_run.h"
#include "platform/failure.h"
#include "platform/file_system_test_helpers.h"

namespace orvex::platform {
namespace {

using orvex::testing::TempDir;
namespace fs = std::filesystem;

using test_helpers::entries;
using test_helpers::write_through;

TEST(FileSystem, ResolvesEachComponentCaseInsensitivelyWithEitherSlash) {
  TempDir dir;
  dir.write("CHITIN.KEY", "k");
  dir.write("Override/x.itm", "i");
  dir.write("data/Sub/File.BIF", "b");
  FileSystem files;
  const std::string absolute = dir.path().generic_string();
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
  // One FileSystem serves all rows, so later rows may be answered from listings that earlier ones
  // read. The path is printed on failure to identify the row.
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
  const std::string absolute = dir.path().generic_string();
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
  // The listings a caller read itself serve the path rules too.
  FileSystem listed;
  for (const std::string& directory :
       {std::string("."), std::string("override"), std::string("data/sub"), absolute + "/Override"}) {
    listed.list_directory(directory, /*keep_listing=*/true);
  }
  for (const auto& c : cases) EXPECT_EQ(listed.resolve(c.path), c.resolved) << c.path << " listed";
}

TEST(FileSystem, NewFilesGoUnderTheExistingDirectories) {
  TempDir dir;
  dir.write("Override/x.itm", "old");
  FileSystem files;
  write_through(files, "OVERRIDE\\New.itm", WriteMode::kReplace, "new");
  // SUB does not exist yet, so it is created as spelled here; the next write must find it as
  // "sub".
  files.make_directory("override/SUB", 0777);
  write_through(files, "OVERRIDE/sub/y.bcs", WriteMode::kTruncate, "y");
  // On a case-sensitive disk, an unresolved "OVERRIDE" would appear here as a second directory or
  // make the write fail.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"Override"});
  // The sort is by byte value, which puts upper case before lower case: "New.itm", "SUB", "x.itm".
  EXPECT_EQ(entries(dir.path() / "Override"),
            (std::vector<std::string>{"New.itm", "SUB", "x.itm"}));
  EXPECT_EQ(dir.read("Override/SUB/y.bcs"), "y");
}

// Every operation that creates, removes or renames an entry keeps the cached
// listings right, so a later lookup under another spelling sees the change.
TEST(FileSystem, ListingCacheFollowsTheProgramsOwnChanges) {
  // Each mode gets its own directory and FileSystem, so the file is new every time and no earlier
  // listing helps.
  for (WriteMode mode : {WriteMode::kReplace, WriteMode::kTruncate, WriteMode::kAppend}) {
    TempDir dir;
    dir.write("Override/x.itm", "x");
    FileSystem files;
    ASSERT_EQ(files.resolve("override/NEW.ITM"), "Override/NEW.ITM");  // caches the listings
    write_through(files, "override/New.Itm", mode, "n");
    // The answer must be the spelling used to create the file, New.Itm, and not the NEW.ITM asked
    // for before it existed.
    EXPECT_EQ(files.resolve("OVERRIDE/NEW.ITM"), "Override/New.Itm") << static_cast<int>(mode);
    EXPECT_EQ(files.read_file("override/new.itm"), "n");
  }

  TempDir dir;
  dir.write("Override/x.itm", "x");
  FileSystem files;
  ASSERT_EQ(files.resolve("OVERRIDE/X.ITM"), "Override/x.itm");

  files.rename("override/X.ITM", "override/Y.itm");
  EXPECT_EQ(files.resolve("override/y.ITM"), "Override/Y.itm");
  // A name that is gone comes back as asked. Getting "x.itm" here would mean the old entry was
  // still in the listing.
  EXPECT_EQ(files.resolve("override/X.ITM"), "Override/X.ITM");
  EXPECT_FALSE(files.stat("override/x.itm"));

  files.remove_file("OVERRIDE/y.itm");
  EXPECT_EQ(files.resolve("override/Y.ITM"), "Override/Y.ITM");
  EXPECT_FALSE(files.stat("override/y.itm"));

  files.make_directory("Backup", 0777);
  EXPECT_EQ(files.resolve("BACKUP/1"), "Backup/1");
  files.make_directory("backup/1", 0777);
  // Empty text still creates the file, which is all the next lookup needs.
  write_through(files, "BACKUP/1/UNINSTALL.1", WriteMode::kTruncate, "");
  EXPECT_EQ(files.resolve("backup/1/uninstall.1"), "Backup/1/UNINSTALL.1");
  files.remove_file("backup/1/uninstall.1");
  // The directory has to be empty to be removed, so its file goes first.
  files.remove_directory("BACKUP/1");
  // The lower-case answer shows that the removed directory's listing is gone too; a leftover one
  // would give UNINSTALL.1.
  EXPECT_EQ(files.resolve("backup/1/uninstall.1"), "Backup/1/uninstall.1");
  EXPECT_EQ(entries(dir.path() / "Backup"), std::vector<std::string>{});
}

TEST(FileSystem, RenamedDirectoryIsSeenWithItsContents) {
  TempDir dir;
  dir.write("Old/A.ITM", "a");
  // The target of the rename must be an empty directory, as one with entries would not be
  // replaced.
  fs::create_directory(dir.path() / "empty");
  FileSystem files;
  // Cache the listings of both directories, then move one over the other.
  ASSERT_EQ(files.resolve("old/a.itm"), "Old/A.ITM");
  // This lookup finds no such file in the empty directory. If that knowledge outlived the rename,
  // the later lookup would still answer "a.itm".
  ASSERT_EQ(files.resolve("EMPTY/a.itm"), "empty/a.itm");
  files.rename("old", "EMPTY");
  // The directory keeps the target's spelling, "empty", while the file inside brings its own,
  // "A.ITM".
  EXPECT_EQ(files.resolve("EMPTY/a.itm"), "empty/A.ITM");
  EXPECT_EQ(files.read_file("Empty/a.itm"), "a");
  EXPECT_EQ(files.resolve("OLD/a.itm"), "OLD/a.itm");
}

TEST(FileSystem, ForgetListingsSeesOutsideChanges) {
  TempDir dir;
  FileSystem files;
  ASSERT_EQ(files.resolve("DIALOG.TLK"), "DIALOG.TLK");
  // Written past the FileSystem, which therefore has no chance to update a listing it has already
  // read.
  dir.write("dialog.tlk", "t");
  files.forget_listings();
  EXPECT_EQ(files.resolve("DIALOG.TLK"), "dialog.tlk");
}

TEST(FileSystem, ReplaceModeTouchesTheTargetOnlyWhenClosed) {
  TempDir dir;
  dir.write("Override/a.itm", "old contents");
  // Group read without access for others is chosen so that permissions carried over from the old
  // file can be checked after the replacement.
  fs::permissions(dir.path() / "Override/a.itm", fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read);
  FileSystem files;
  {
    auto out = files.open_output("override/A.ITM", WriteMode::kReplace);
    out->stream() << "half";
    // Without the flush, the old contents might be seen merely because the new text was still in
    // the buffer.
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
            testing::shown_permissions(fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read));

  // A new file left unclosed leaves nothing behind.
  { auto out = files.open_output("override/b.itm", WriteMode::kReplace); out->stream() << "b"; }
  EXPECT_EQ(entries(dir.path() / "Override"), std::vector<std::string>{"a.itm"});
  // The abandoned name must not have entered the listing, or the answer would be "b.itm".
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
    // A killed run would leave only the file beside it (on POSIX, where a
    // new file without a sync has no name until close(), not even that),
    // never a short file under the final name.
    EXPECT_FALSE(dir.exists("Override/New.itm"));
#ifdef _WIN32
    EXPECT_EQ(entries(dir.path() / "Override").size(), 2u);
#else
    EXPECT_EQ(entries(dir.path() / "Override"), std::vector<std::string>{"a.itm"});
#endif
  }  // dropped without close(): nothing is left, on disk or in the listing
  EXPECT_EQ(entries(dir.path() / "Override"), std::vector<std::string>{"a.itm"});
  EXPECT_EQ(files.resolve("override/NEW.ITM"), "Override/NEW.ITM");
  EXPECT_FALSE(files.stat("override/new.itm"));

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
  EXPECT_EQ(fs::status(dir.path() / "Override/New.itm").permissions(),
            testing::new_file_permissions());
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
    // The later rounds find the folder already there; create_directory() then returns false
    // without throwing.
    fs::create_directory(dir.path() / "folder");
    EXPECT_THROW(files.open_output("folder", mode), SystemError);
  }
  // The failed opens must leave no temporary file and no empty target behind.
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"a.log", "folder", "new.log", "new.txt", "t.txt"}));
}

TEST(FileSystem, PiecesOfAnySizeArriveInOrder) {
  TempDir dir;
  FileSystem files;
  // The second mode opens the big.bin left by the first, so it also has to get rid of the old
  // contents.
  for (WriteMode mode : {WriteMode::kReplace, WriteMode::kTruncate}) {
    std::string expected;
    auto out = files.open_output("big.bin", mode);
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 70000; ++i) {
        // The round shifts the alphabet, so the runs start with 'a', 'b' and 'c' and swapped
        // rounds would be noticed.
        char c = static_cast<char>('a' + (i + round) % 26);
        out->stream().put(c);
        expected += c;
      }
      // Single characters, a large block and a short formatted text alternate to mix small and
      // large writes. The block grows by one byte a round, from 200000 to 200002, which shifts
      // where later pieces start.
      std::string block(200000 + static_cast<size_t>(round), static_cast<char>('0' + round));
      out->stream().write(block.data(), static_cast<std::streamsize>(block.size()));
      out->stream() << "tail" << round;
      expected += block + "tail" + std::to_string(round);
    }
    // In kReplace mode the final name shows the new data only after close(), so the read has to
    // follow it.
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

  // Access time comes first, then modification time. The two differ so that a swap is caught, and
  // the fractions .5 and .25 are exact in binary.
  files.set_times("data/f.bif", 1000000000.5, 1234567890.25);
  EXPECT_DOUBLE_EQ(files.stat("DATA/F.BIF")->modification_time, 1234567890.25);
  EXPECT_TRUE(files.can_write("data/f.bif"));

  auto names = files.list_directory("DATA");
  // The order of a directory listing is not fixed, so it is sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "f.bif"}));
  EXPECT_THROW(files.list_directory("nowhere"), SystemError);

  EXPECT_EQ(files.read_file("data\\F.bif"), "12345");
  try {
    files.read_file("data/none.bif");
    ADD_FAILURE() << "no failure";
  } catch (const SystemError& error) {
    // The message carries the path as the caller gave it, followed by the system's text.
    EXPECT_EQ(std::string(error.what()), "data/none.bif: No such file or directory");
  }

  auto input = files.open_input("data/f.bif");
  // Skipping 3 of the 5 bytes leaves "45", so the request for 8 returns 2 and the next one returns
  // 0 for the end of the file.
  input->seek(3);
  char buffer[8];
  EXPECT_EQ(input->read(buffer, sizeof buffer), 2u);
  // read() reports a count and the test relies on no terminating zero, so the length is passed
  // explicitly.
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_EQ(input->read(buffer, sizeof buffer), 0u);
}

TEST(FileSystem, UpperCaseIsIso8859_1) {
  // Accented letters drop by 0x20, as \xe0 to \xc0. \xf7 is the division sign, and \xff and \xb5
  // have no capital within ISO 8859-1, so these three stay.
  EXPECT_EQ(upper("az AZ 09 \xe0\xf6\xf7\xf8\xfe\xff \xb5"),
            "AZ AZ 09 \xc0\xd6\xf7\xd8\xde\xff \xb5");
}

// The writes of a game file and of a file written as the run goes, failed at
// each of their operations in turn: the operation fails with the injected
// message, the count is where it failed, and the disk holds the old file or
// the new one, never a part or a temporary file.
TEST(FileSystem, AnInjectedFailureAtEachOperationLeavesAWholeFile) {
  struct Step {
    uint64_t at;
    std::string target;  // afterwards
  };
  // Create the temporary file, flush, sync it, rename, sync the directory.
  const Step replace_steps[] = {
      {1, "old"}, {2, "old"}, {3, "old"}, {4, "old"}, {5, "new"}, {6, "new"}};
  for (const auto& [at, target] : replace_steps) {
    SCOPED_TRACE("kReplace, failure at " + std::to_string(at));
    TempDir dir;
    dir.write("game/chitin.key", "old");
    FileSystem files;
    files.set_fault_plan(FaultPlan{at, FaultKind::kFail});
    std::string failure;
    try {
      auto out = files.open_output("game/CHITIN.KEY", WriteMode::kReplace, Sync::kYes);
      out->stream() << "new";
      out->close();
    } catch (const SystemError& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, at <= 5 ? "injected failure at operation " + std::to_string(at) : "");
    EXPECT_EQ(files.operation_count(), std::min<uint64_t>(at, 5));
    EXPECT_EQ(dir.read("game/chitin.key"), target);
    EXPECT_EQ(entries(dir.path() / "game"), std::vector<std::string>{"chitin.key"});
  }
  // Create the new file beside the old one and rename it over the old one,
  // then sync() and the flush of close().
  const Step truncate_steps[] = {{1, "old"}, {2, "old"}, {3, "first second"}, {4, "first"}, {5, "first second"}};
  for (const auto& [at, target] : truncate_steps) {
    SCOPED_TRACE("kTruncate, failure at " + std::to_string(at));
    TempDir dir;
    dir.write("list.txt", "old");
    FileSystem files;
    files.set_fault_plan(FaultPlan{at, FaultKind::kFail});
    std::string failure;
    try {
      auto out = files.open_output("list.txt", WriteMode::kTruncate);
      out->stream() << "first";
      try {
        out->sync();
      } catch (const SystemError& error) {
        failure = error.what();
      }
      // What sync() made durable stays; the file goes on.
      EXPECT_EQ(dir.read("list.txt"), at == 3 ? "" : "first");
      out->stream() << " second";
      out->close();
    } catch (const SystemError& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, at <= 4 ? "injected failure at operation " + std::to_string(at) : "");
    EXPECT_EQ(dir.read("list.txt"), target);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"list.txt"});
  }
}

TEST(FileSystem, EveryChangeOfTheDiskIsOneOperation) {
  TempDir dir;
  FileSystem files;
  files.make_directory("d", 0777);
  write_through(files, "d/a", WriteMode::kReplace, "a");  // create, flush, rename
  write_through(files, "d/a", WriteMode::kAppend, "b");   // open, flush
  files.rename("d/a", "d/b");
  files.remove_file("d/b");
  files.remove_directory("d");
  EXPECT_EQ(files.operation_count(), 9u);
  // Reading and looking changes nothing.
  dir.write("r", "r");
  EXPECT_EQ(files.read_file("r"), "r");
  EXPECT_TRUE(files.stat("r"));
  files.list_directory(".");
  EXPECT_EQ(files.operation_count(), 9u);
  // A failed operation is one of the fault plan's too.
  files.set_fault_plan(FaultPlan{11, FaultKind::kFail});
  EXPECT_THROW(files.remove_file("missing"), SystemError);
  try {
    files.make_directory("e", 0777);
    ADD_FAILURE() << "the injected failure did not happen";
  } catch (const SystemError& error) {
    EXPECT_EQ(std::string(error.what()), "injected failure at operation 11");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "e"));
  files.make_directory("e", 0777);  // the plan fails one operation only
  EXPECT_TRUE(fs::is_directory(dir.path() / "e"));
}

// The plan from the environment, in the program itself: killed at its first
// operation (the creation of its log), it ends as by a power cut, on
// Windows with exit code 137, and nothing is written.
TEST(FileSystem, AKillFromTheEnvironmentEndsTheProgramAtOnce) {
  TempDir dir;
  fs::create_directory(dir.path() / "scratch");
  auto environment = orvex::testing::current_environment();
  environment.push_back("ORVEX_FAULT_AT=1");
  environment.push_back("ORVEX_FAULT_KIND=kill");
  const auto outcome = orvex::testing::run_child(
      fs::absolute(orvex::testing::configured_path(ORVEX_BINARY)).make_preferred().string(),
      {"orvex", "--nogame", "--log", "run.log"}, environment, dir.path(), "",
      dir.path() / "scratch", std::chrono::seconds(60));
#ifdef _WIN32
  EXPECT_EQ(outcome.status, 137) << outcome.failure;
#else
  EXPECT_FALSE(outcome.status) << outcome.failure;
  EXPECT_EQ(outcome.signal, "KILL");
#endif
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"scratch"});
}

TEST(FileSystem, FaultPlanFromTheEnvironment) {
  struct Case {
    const char* at;
    const char* kind;
    std::optional<FaultPlan> plan;
  };
  const Case cases[] = {
      {"3", nullptr, FaultPlan{3, FaultKind::kKill}},
      {"12", "kill", FaultPlan{12, FaultKind::kKill}},
      {"7", "fail", FaultPlan{7, FaultKind::kFail}},
      {"7", "", FaultPlan{7, FaultKind::kKill}},
      {nullptr, "fail", std::nullopt},
      {"", nullptr, std::nullopt},
      {"0", nullptr, std::nullopt},
      {"-1", nullptr, std::nullopt},
      {"3x", nullptr, std::nullopt},
      {"99999999999999999999999", nullptr, std::nullopt},
      {"3", "crash", std::nullopt},
  };
  for (const auto& [at, kind, plan] : cases) {
    SCOPED_TRACE(std::string(at ? at : "(unset)") + " " + (kind ? kind : "(unset)"));
    auto parsed = parse_fault_plan(at, kind);
    ASSERT_EQ(parsed.has_value(), plan.has_value());
    if (plan) {
      EXPECT_EQ(parsed->at, plan->at);
      EXPECT_EQ(parsed->kind, plan->kind);
    }
  }
}

}  // namespace
}  // namespace orvex::platform
