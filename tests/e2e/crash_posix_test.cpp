// The installer's crash sweep: the sample mod is installed, and one of its
// components removed from the middle, with the process killed (or one
// operation failed) at the Nth operation that changes the disk, for every N
// until the run gets through. After each, a normal run (which recovers
// first) must leave override/ as a clean install of exactly the
// components Orvex.log names, with no journal left.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/fault_sweep.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// The sample mod's four components; the string tables have a sweep of
// their own (crash_strings_posix_test.cpp).
class CrashSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.runs().make_sample_game(s.clean()), 0);
    fs::copy(testing::configured_path(ORVEX_SOURCE_DIR) / "tests" / "fixtures" / "demomod",
             s.clean() / "demomod", fs::copy_options::recursive);
  }

  testing::FaultSweep s{"crash", {"demomod/demomod.tp2", "~DEMOMOD/DEMOMOD.TP2~", 4, false}};
};

TEST_F(CrashSweep, InstallingKilledAtEveryOperation) { s.sweep(s.clean(), "y\ny\ny\ny\n", "kill", false, 20); }

TEST_F(CrashSweep, InstallingWithEveryOperationFailingOnce) { s.sweep(s.clean(), "y\ny\ny\ny\n", "fail", false, 20); }

TEST_F(CrashSweep, RemovingFromTheMiddleKilledAtEveryOperation) {
  const fs::path installed = s.root() / "installed";
  fs::copy(s.clean(), installed, fs::copy_options::recursive);
  ASSERT_EQ(s.install(installed, "y\ny\ny\ny\n").status.value_or(-1), 0);
  s.sweep(installed, "n\nu\nn\nn\n", "kill", false, 20);
}

}  // namespace
}  // namespace orvex
