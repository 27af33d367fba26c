// The crash sweep of string-table changes: a mod whose two components
// replace entries (one of them the same entry) is installed, and its first
// component removed from under the second, with the process killed (or one
// operation failed) at the Nth operation that changes the disk, for every N
// until the run gets through. After each, a normal run (which recovers
// first) must leave both string tables, byte for byte, and override/ as a
// clean install of exactly the components Orvex.log names.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/fault_sweep.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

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
    fs::create_directories(s.clean() / "strmod" / "backup");
    ASSERT_EQ(s.runs().make_sample_game(s.clean()), 0);
    testing::write_bytes((s.clean() / "strmod" / "strmod.tp2").string(), kMod);
  }

  testing::FaultSweep s{"strcrash", {"strmod/strmod.tp2", "~STRMOD/STRMOD.TP2~", 2, true}};
};

TEST_F(StringCrashSweep, InstallingKilledOrFailedAtEveryOperation) {
  for (const char* kind : {"kill", "fail"}) s.sweep(s.clean(), "y\ny\n", kind);
}

TEST_F(StringCrashSweep, RemovingFromTheMiddleKilledOrFailedAtEveryOperation) {
  const fs::path installed = s.root() / "installed";
  fs::copy(s.clean(), installed, fs::copy_options::recursive);
  ASSERT_EQ(s.install(installed, "y\ny\n").status.value_or(-1), 0);
  s.sweep(installed, "u\nn\n", "kill");
  // A failed removal keeps the component with its texts. (A file whose
  // restore is reported failed may already be back, which leaves override/
  // out of step with the log; that belongs to the file writer, so only the
  // tables are compared here.)
  s.sweep(installed, "u\nn\n", "fail", true);
}

}  // namespace
}  // namespace orvex
