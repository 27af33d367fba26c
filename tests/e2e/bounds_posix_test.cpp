// Hostile game files through the real orvex binary, under a memory limit
// (ulimit -v, 1 GiB unless a test says otherwise): each file would make a
// reader ask for gigabytes. It must
// be refused with a message, or, where the work itself needs more memory
// than the limit, fail as the one resource, script or dialogue it belongs to
// while the rest of the run goes on. Memory limits do not work with the
// address sanitizer's shadow memory, so sanitizer builds skip these tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/dlg_bytes.h"
#include "fixtures/hostile_files.h"
#include "fixtures/sample_game.h"
#include "fixtures/test_run.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define ORVEX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEX_UNDER_ASAN 1
#endif
#endif

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kMemoryLimitMb = 1024;

struct Outcome {
  int status = -1;     // -1: did not exit by itself
  std::string output;  // standard output and standard error
};

// Runs orvex with `arguments` in `directory` under a memory limit of
// `limit_mb` MiB, killed after 60 seconds.
Outcome run_limited(const fs::path& directory, const std::vector<std::string>& arguments,
                    int limit_mb) {
  const std::string binary = fs::absolute(ORVEX_BINARY).string();
  const std::string script = "ulimit -v " + std::to_string(limit_mb * 1024) +
                             " || exit 125; exec \"$0\" \"$@\"";
  std::vector<std::string> words{"sh", "-c", script, binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string output_path = (directory / "orvex-output").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t child = 0;
  Outcome outcome;
  if (posix_spawn(&child, "/bin/sh", &actions, nullptr, argv.data(), environ) != 0) return outcome;
  posix_spawn_file_actions_destroy(&actions);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  outcome.output = read_bytes(directory / "orvex-output");
  return outcome;
}

class Bounds : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef ORVEX_UNDER_ASAN
    GTEST_SKIP() << "memory limits do not apply to sanitizer builds";
#endif
  }
  // The sample game with `changes` made to it, written into the directory.
  template <class Change>
  void write_game(Change&& changes) {
    SampleGame game = make_sample_game();
    changes(game);
    game.write(dir_.path());
    fs::create_directories(dir_.path() / "out");
  }
  void write(const std::string& path, const std::string& bytes) { dir_.write(path, bytes); }
  Outcome run(const std::vector<std::string>& arguments, int limit_mb = kMemoryLimitMb) {
    Outcome outcome = run_limited(dir_.path(), arguments, limit_mb);
    EXPECT_NE(outcome.status, -1) << "killed; it printed:\n" << outcome.output;
    EXPECT_NE(outcome.status, 125) << "no memory limit";
    return outcome;
  }
  std::string read(const std::string& path) { return dir_.read(path); }
  bool exists(const std::string& path) { return dir_.exists(path); }

 private:
  TempDir dir_;
};

void expect_printed(const Outcome& outcome, const std::string& text) {
  EXPECT_NE(outcome.output.find(text), std::string::npos)
      << "missing: " << text << "\nprinted:\n"
      << outcome.output;
}

TEST_F(Bounds, IndexAndStringTablesThatWouldUnfold) {
  write_game([](SampleGame&) {});
  // 305 KB naming 25000 archives on one 64 KB region: 1.6 GB of names.
  write("chitin.key", key_sharing_biff_names(25000, 65000));
  Outcome many = run({"--list-biffs"});
  expect_printed(many, "lists 25000 BIFFs, but a KEY can address at most 4096");
  EXPECT_EQ(many.status, 3);  // the run is aborted
  // As many archives as a KEY can address, still 268 MB of names from 115 KB.
  write("chitin.key", key_sharing_biff_names(4096, 65000));
  Outcome shared = run({"--list-biffs"});
  expect_printed(shared, "records share their data too often");
  EXPECT_EQ(shared.status, 3);

  write_game([](SampleGame&) {});
  // 2000 strings on one text of a million bytes: 2 GB of copies.
  write("dialog.tlk", tlk_sharing_one_text(2000, 1000000));
  Outcome tlk = run({"--string", "1"});
  expect_printed(tlk, "ERROR unmarshaling TLK file [./dialog.tlk]");
  expect_printed(tlk, "records share their data too often");
  EXPECT_EQ(tlk.status, 3);
}

TEST_F(Bounds, ArchiveClaimingAHundredMillionEntries) {
  write_game([](SampleGame&) {});
  // 1.5 MB of archive whose tables inflate to 1.6 GB (3.9 GB as entries).
  write("data/Areas.bif", bifc_claiming_files(100000000));
  Outcome outcome = run({"--biff-get", "AR0100SR.BMP", "--biff-get", "SW1H01.ITM", "--out", "."});
  expect_printed(outcome, "[AR0100SR.BMP] --biff-get error: 100000000 file entries, more than a "
                          "KEY can address (16384)");
  expect_printed(outcome, "[./SW1H01.ITM] created from [./data/Default.bif]");
  EXPECT_EQ(outcome.status, 4);  // a failed item
}

TEST_F(Bounds, DialoguesWhoseStatesShareTheirTransitions) {
  // 750,000 states on the same 750,000 transitions: 36 MB of DLG in about
  // 100 KB of compressed archive, and 16 MB of it as a loose file.
  write_game([](SampleGame& game) {
    game.add_resource("data\\Shared.bif", "SHARED", "DLG",
                      dlg_sharing_transitions(750000, 750000));
    game.set_compressed("data\\Shared.bif", size_t{1} << 20);
    game.add_file("override/BIG16.DLG", dlg_sharing_transitions(349525, 349525));
  });
  Outcome outcome = run({"GUARD.DLG", "BIG16.DLG", "SHARED.DLG", "--out", "out", "--noheader"});
  EXPECT_EQ(outcome.status, 0);
  expect_printed(outcome, "ERROR: problem loading state 0: [SHARED.DLG] would take more than");
  expect_printed(outcome, "[BIG16.DLG] would take more than 537920640 bytes");
  EXPECT_EQ(read("out/SHARED.D"), "BEGIN ~SHARED~\n");
  EXPECT_EQ(read("out/BIG16.D"), "BEGIN ~BIG16~\n");
  EXPECT_EQ(read("out/GUARD.D").substr(0, 14), "BEGIN ~GUARD~\n");
}

TEST_F(Bounds, WorkTooLargeForTheMemoryFailsAloneEachResourceScriptAndDialogue) {
  // Resources of 400 MB of zeros in a few kilobytes of archive each, under a
  // limit of 256 MB.
  const uint32_t huge = 400u << 20;
  write_game([&](SampleGame& game) {
    game.add_resource("data\\Bomb1.bif", "SMALLTAB", "2DA", "2DA V1.0\r\n0\r\n");
    game.add_zero_resource("data\\Bomb1.bif", "BOMBTAB", "2DA", huge);
    game.set_compressed("data\\Bomb1.bif", size_t{1} << 20);
    game.add_zero_resource("data\\Bomb2.bif", "BOMBBCS", "BCS", huge);
    game.set_compressed("data\\Bomb2.bif", size_t{1} << 20);
    game.add_zero_resource("data\\Bomb3.bif", "BOMBDLG", "DLG", huge);
    game.set_compressed("data\\Bomb3.bif", size_t{1} << 20);
  });
  Outcome outcome = run({"--biff-get", "SMALLTAB.2DA", "--biff-get", "BOMBTAB.2DA", "--out", "out",
                         "BOMBBCS.BCS", "SAMPLE1.BCS", "GUARD.DLG", "BOMBDLG.DLG", "--noheader"},
                        256);
  EXPECT_EQ(outcome.status, 4);
  expect_printed(outcome, "[BOMBTAB.2DA] --biff-get error: out of memory\n");
  expect_printed(outcome, "[out/SMALLTAB.2DA] created from");
  expect_printed(outcome, "ERROR: problem loading [BOMBDLG]: out of memory\n"
                          "ERROR: problem handling [BOMBDLG]: out of memory\n");
  expect_printed(outcome, "ERROR: problem handling [BOMBBCS]: out of memory\n");
  EXPECT_TRUE(exists("out/SMALLTAB.2DA"));
  EXPECT_FALSE(exists("out/BOMBTAB.2DA"));
  EXPECT_FALSE(exists("out/BOMBDLG.D"));
  EXPECT_FALSE(exists("out/BOMBBCS.BAF"));
  EXPECT_EQ(read("out/GUARD.D").substr(0, 14), "BEGIN ~GUARD~\n");
  EXPECT_EQ(read("out/SAMPLE1.BAF").substr(0, 3), "IF\n");
}

TEST_F(Bounds, ADialogueTooLargeToPrintFailsAloneAndTakesItsTranslationsBack) {
  // One state whose 2000 replies all show a text of a million bytes: 2 GB
  // of D. Its translation number is given again to the next dialogue.
  write_game([](SampleGame& game) {
    const int long_text = game.add_string(std::string(1000000, 'w'));
    RawDlg dlg;
    dlg.states = {{long_text, 0, 2000, -1}};
    dlg.transitions.assign(2000, RawDlgTransition{1 | 8, long_text, 0, 0, 0, "", 0});
    game.add_file("override/WORDY.DLG", raw_dlg_bytes(dlg));
  });
  Outcome outcome = run({"GUARD.DLG", "WORDY.DLG", "--out", "out", "--trans", "--noheader"});
  EXPECT_EQ(outcome.status, 4);
  expect_printed(outcome, "ERROR: problem creating [out/WORDY.D] from [WORDY]: out of memory\n");
  EXPECT_FALSE(exists("out/WORDY.D"));
  EXPECT_FALSE(exists("out/WORDY.TRA"));
  EXPECT_EQ(read("out/GUARD.TRA").substr(0, 35), "// GUARD translation file\n@1   = ~G");
}

}  // namespace
}  // namespace orvex::testing
