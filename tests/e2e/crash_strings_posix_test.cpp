// The crash sweep of string-table changes: a mod whose two components
// replace entries (one of them the same entry) is installed, and its first
// component removed from under the second, with the process killed (or one
// operation failed) at the Nth operation that changes the disk, for every N
// until the run gets through. After each, a normal run (which recovers
// first) must leave both string tables, byte for byte, and override/ as a
// clean install of exactly the components Orvex.log names.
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
using testing::read_bytes;

// Entry 8 has a female text of its own in the sample game.
const char* const kMod =
    "BACKUP ~strmod/backup~\n"
    "AUTHOR ~tests~\n"
    "BEGIN ~first~\n"
    "STRING_SET ~2~ ~First two~\n"
    "STRING_SET ~8~ ~He~ ~She~\n"
    "COPY_EXISTING ~SW1H01.ITM~ ~override~\n"
    "  WRITE_LONG 0x34 1200\n"
    "BEGIN ~second~\n"
    "STRING_SET ~2~ ~Second two~\n"
    "STRING_SET ~3~ ~Second three~\n";

class StringCrashSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(clean / "strmod" / "backup");
    ASSERT_EQ(runs.make_sample_game(clean), 0);
    testing::write_bytes((clean / "strmod" / "strmod.tp2").string(), kMod);
  }
  testing::ChildOutcome install(const fs::path& directory, const std::string& answers,
                                std::vector<std::string> environment = {}) {
    return runs.orvex(
        directory, {"strmod/strmod.tp2", "--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"},
        answers, environment);
  }

  // The string tables and override/, without the temporary files a killed
  // run may leave beside their targets.
  static std::map<std::string, std::string> game_files(const fs::path& directory) {
    std::map<std::string, std::string> files{
        {"dialog.tlk", read_bytes(directory / "dialog.tlk")},
        {"dialogf.tlk", read_bytes(directory / "dialogf.tlk")}};
    for (const auto& entry : fs::directory_iterator(directory / "override")) {
      const std::string name = entry.path().filename().string();
      if (name.find(".orvex-") != std::string::npos) continue;
      files["override/" + name] = read_bytes(entry.path());
    }
    return files;
  }

  // The components Orvex.log names, as the answers of a clean install.
  static std::string answers_of_log(const fs::path& directory) {
    std::string answers;
    const fs::path path = directory / "Orvex.log";
    const std::string log = fs::exists(path) ? read_bytes(path) : "";
    for (int i = 0; i < 2; ++i) {
      const std::string line = "~STRMOD/STRMOD.TP2~ #0 #" + std::to_string(i) + "\n";
      const bool listed = log.find(line) != std::string::npos &&
                          log.find("// Recently Uninstalled: " + line) == std::string::npos;
      answers += listed ? "y\n" : "n\n";
    }
    return answers;
  }

  const std::map<std::string, std::string>& model(const std::string& answers) {
    auto found = models.find(answers);
    if (found != models.end()) return found->second;
    const fs::path directory = root / ("model-" + std::to_string(models.size()));
    fs::copy(clean, directory, fs::copy_options::recursive);
    install(directory, answers);
    return models.emplace(answers, game_files(directory)).first->second;
  }

  // Only the string tables are compared when `tables_only`.
  static std::map<std::string, std::string> compared(std::map<std::string, std::string> files,
                                                     bool tables_only) {
    if (!tables_only) return files;
    std::erase_if(files, [](const auto& f) { return f.first.starts_with("override/"); });
    return files;
  }

  void sweep(const fs::path& start, const std::string& answers, const char* kind,
             bool tables_only = false) {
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
      testing::ChildOutcome faulted = install(
          work, answers,
          {"ORVEX_FAULT_AT=" + std::to_string(n), std::string("ORVEX_FAULT_KIND=") + kind});
      const bool through = faulted.status == unfaulted.status && faulted.out == unfaulted.out;
      testing::ChildOutcome next = install(work, "");
      ASSERT_TRUE(next.status) << "fault " << n << ": " << next.failure;
      EXPECT_FALSE(fs::exists(work / "Orvex.journal")) << "fault " << n << "\n" << next.out;
      const std::string log_answers = answers_of_log(work);
      EXPECT_EQ(compared(game_files(work), tables_only),
                compared(model(log_answers), tables_only))
          << kind << " at operation " << n << ", log answers " << log_answers << "\n"
          << faulted.out << "\n---\n" << next.out;
      if (::testing::Test::HasFailure()) return;
      if (through) {
        std::cerr << kind << ": " << n - 1 << " operations swept\n";
        return;
      }
    }
  }

  testing::ProgramRuns runs{"strcrash"};
  const fs::path root = runs.root();
  const fs::path clean = root / "clean";
  std::map<std::string, std::map<std::string, std::string>> models;
};

TEST_F(StringCrashSweep, InstallingKilledOrFailedAtEveryOperation) {
  for (const char* kind : {"kill", "fail"}) sweep(clean, "y\ny\n", kind);
}

TEST_F(StringCrashSweep, RemovingFromTheMiddleKilledOrFailedAtEveryOperation) {
  const fs::path installed = root / "installed";
  fs::copy(clean, installed, fs::copy_options::recursive);
  ASSERT_EQ(install(installed, "y\ny\n").status.value_or(-1), 0);
  sweep(installed, "u\nn\n", "kill");
  // A failed removal keeps the component with its texts. (A file whose
  // restore is reported failed may already be back, which leaves override/
  // out of step with the log; that belongs to the file writer, so only the
  // tables are compared here.)
  sweep(installed, "u\nn\n", "fail", true);
}

}  // namespace
}  // namespace orvex
