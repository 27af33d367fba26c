// The installer's crash sweep: the sample mod is installed, and one of its
// components removed from the middle, with the process killed (or one
// operation failed) at the Nth operation that changes the disk, for every N
// until the run gets through. After each, a normal run (which recovers
// first) must leave every game file as a clean install of exactly the
// components Orvex.log names, with no journal left.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/program_runs.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using testing::configured_path;
using testing::read_bytes;

const char* const kTlk[] = {"--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"};

class CrashSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(runs.make_sample_game(clean), 0);
    fs::copy(configured_path(ORVEX_SOURCE_DIR) / "tests" / "fixtures" / "demomod",
             clean / "demomod", fs::copy_options::recursive);
  }
  // Runs the mod's installer in `directory` with the answers.
  testing::ChildOutcome install(const fs::path& directory, const std::string& answers,
                                std::vector<std::string> environment = {}) {
    std::vector<std::string> arguments{"demomod/demomod.tp2"};
    arguments.insert(arguments.end(), std::begin(kTlk), std::end(kTlk));
    return runs.orvex(directory, arguments, answers, environment);
  }

  // The game files of a directory: override/, without the temporary files a
  // killed run may leave beside their targets (the string tables have a
  // sweep of their own, crash_strings_posix_test.cpp).
  static std::map<std::string, std::string> game_files(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory / "override")) {
      const std::string name = entry.path().filename().string();
      if (name.find(".orvex-") != std::string::npos) continue;
      files["override/" + name] = read_bytes(entry.path());
    }
    return files;
  }

  // The installed components that Orvex.log names, as answers for a clean
  // install ("y" or "n" for each of the four).
  static std::string answers_of_log(const fs::path& directory) {
    std::string answers;
    const fs::path path = directory / "Orvex.log";
    const std::string log = fs::exists(path) ? read_bytes(path) : "";
    for (int i = 0; i < 4; ++i) {
      const std::string line = "~DEMOMOD/DEMOMOD.TP2~ #0 #" + std::to_string(i) + "\n";
      const bool listed = log.find(line) != std::string::npos &&
                          log.find("// Recently Uninstalled: " + line) == std::string::npos;
      answers += listed ? "y\n" : "n\n";
    }
    return answers;
  }

  // The game files of a clean install answered so, made once per answer.
  const std::map<std::string, std::string>& model(const std::string& answers) {
    auto found = models.find(answers);
    if (found != models.end()) return found->second;
    const fs::path directory = root / ("model-" + std::to_string(models.size()));
    fs::copy(clean, directory, fs::copy_options::recursive);
    install(directory, answers);
    return models.emplace(answers, game_files(directory)).first->second;
  }

  // Sweeps the faults of one run from `start`, checking the game after the
  // run that follows each.
  void sweep(const fs::path& start, const std::string& answers, const char* kind) {
    // The run without a fault: a fault planned past its last operation
    // changes nothing, so the sweep ends when a run prints the same.
    const fs::path reference = root / "reference";
    fs::remove_all(reference);
    fs::copy(start, reference, fs::copy_options::recursive);
    const testing::ChildOutcome unfaulted = install(reference, answers);
    ASSERT_EQ(unfaulted.status.value_or(-1), 0) << unfaulted.out;
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 2000) << "the run never got through";
      const fs::path work = root / "work";
      fs::remove_all(work);
      fs::copy(start, work, fs::copy_options::recursive);
      testing::ChildOutcome faulted =
          install(work, answers,
                  {"ORVEX_FAULT_AT=" + std::to_string(n), std::string("ORVEX_FAULT_KIND=") + kind});
      const bool through = faulted.status == unfaulted.status && faulted.out == unfaulted.out;
      // The next run recovers first; at the end of input it installs nothing.
      testing::ChildOutcome next = install(work, "");
      ASSERT_TRUE(next.status) << "fault " << n << ": " << next.failure;
      EXPECT_FALSE(fs::exists(work / "Orvex.journal")) << "fault " << n << "\n" << next.out;
      const std::string log_answers = answers_of_log(work);
      EXPECT_EQ(game_files(work), model(log_answers))
          << kind << " at operation " << n << ", log answers " << log_answers << "\n"
          << faulted.out << "\n---\n" << next.out;
      if (::testing::Test::HasFailure()) return;
      if (through) {
        // Every step of a real install is swept: dozens of operations.
        EXPECT_GT(n, 20) << kind;
        std::cerr << kind << ": " << n - 1 << " operations swept\n";
        return;
      }
    }
  }

  testing::ProgramRuns runs{"crash"};
  const fs::path root = runs.root();
  const fs::path clean = root / "clean";
  std::map<std::string, std::map<std::string, std::string>> models;
};

TEST_F(CrashSweep, InstallingKilledAtEveryOperation) { sweep(clean, "y\ny\ny\ny\n", "kill"); }

TEST_F(CrashSweep, InstallingWithEveryOperationFailingOnce) { sweep(clean, "y\ny\ny\ny\n", "fail"); }

TEST_F(CrashSweep, RemovingFromTheMiddleKilledAtEveryOperation) {
  const fs::path installed = root / "installed";
  fs::copy(clean, installed, fs::copy_options::recursive);
  ASSERT_EQ(install(installed, "y\ny\ny\ny\n").status.value_or(-1), 0);
  sweep(installed, "n\nu\nn\nn\n", "kill");
}

}  // namespace
}  // namespace orvex
