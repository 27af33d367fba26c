// The driver's steps of the comparisons and translation conversions: what
// they are given from the command line and what they leave to later steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/main.h"
#include "fixtures/sample_game.h"
#include "fixtures/test_run.h"
#include "resources/tlk.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

// A request that cannot be carried out says so and ends with status 4,
// never passing as success.
TEST(ToolSteps, IncompleteRequestsWarn) {
  struct Case {
    std::vector<std::string> arguments;
    std::string warning;
  };
  const Case cases[] = {
      {{"--cmp-from", "a"}, "WARNING: --cmp-from given without --cmp-to: nothing compared\n"},
      {{"--dcmp-to", "b"}, "WARNING: --dcmp-to given without --dcmp-from: nothing compared\n"},
      {{"--tlkcmp-from", "a"},
       "WARNING: --tlkcmp-from given without --tlkcmp-to: nothing compared\n"},
      {{"--tcmp-to", "b"}, "WARNING: --tcmp-to given without --tcmp-from: nothing compared\n"},
      {{"--traify", "in.d"},
       "WARNING: --traify [in.d] needs exactly one --dout name (0 given): nothing done\n"},
      {{"--forceify", "in.d", "--dout", "a.d", "--dout", "b.d"},
       "WARNING: --forceify [in.d] needs exactly one --dout name (2 given): nothing done\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.d", "BEGIN ~X~\n");
    std::vector<std::string> arguments = {"orvex", "--nogame"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    TestRun run(arguments);
    EXPECT_EQ(run_main(*run), kExitItemFailed) << c.warning;
    EXPECT_EQ(run.out.str(), "[orvex] Orvex version 124\n" + c.warning);
    EXPECT_FALSE(dir.exists("a.d"));
  }
}

TEST(ToolSteps, TraifyUsesUpItsOutputName) {
  TempDir dir;
  testing::make_sample_game().write(dir.path());
  dir.write("in.d", "BEGIN ~X~\nIF ~~ THEN BEGIN a SAY ~Hello~ IF ~~ THEN EXIT END\n");
  std::filesystem::create_directory(dir.path() / "out");
  TestRun run({"orvex", "--traify", "in.d", "--dout", "x.d", "GUARD.DLG", "--out", "out"});
  EXPECT_EQ(run_main(*run), kExitSuccess) << run.out.str();
  EXPECT_EQ(dir.read_text("x.d"), "BEGIN ~X~\nIF ~~ THEN BEGIN a SAY @0 IF ~~ THEN EXIT END\n");
  EXPECT_EQ(dir.read_text("x.TRA"), "@0    = ~Hello~\n");
  EXPECT_TRUE(dir.exists("out/GUARD.D"));
}

TEST(ToolSteps, AFailedTraComparisonIsInTheReportAndTheStatus) {
  TempDir dir;
  dir.write("a/X.TRA", "@1 = ~a~\n");
  std::filesystem::create_directory(dir.path() / "b");
  TestRun run({"orvex", "--nogame", "--tcmp-from", "a", "--tcmp-to", "b", "--textout", "r.txt"});
  EXPECT_EQ(run_main(*run), kExitItemFailed);
  EXPECT_NE(run.out.str().find("Skipping [a/X.TRA] and [b/X.TRA] : "), std::string::npos);
  EXPECT_EQ(dir.read_text("r.txt").rfind("\n// Skipping [a/X.TRA] and [b/X.TRA] : ", 0), 0u);
}

// A text of a D file compiled after --make-tlk is numbered after the new
// table's last entry, and found in it when it is there.
TEST(ToolSteps, MakeTlkThenCompileInOneRun) {
  TempDir dir;
  testing::make_sample_game().write(dir.path());
  dir.write("a.tra", "@0 = ~Zero~\n@2 = ~Two~\n");
  dir.write("x.d", "BEGIN ~X~\nIF ~~ THEN BEGIN a SAY ~Two~ IF ~~ THEN REPLY ~Fresh~ EXIT END\n");
  TestRun run({"orvex", "--make-tlk", "a.tra", "x.d", "--tlkout", "new.tlk"});
  EXPECT_EQ(run_main(*run), kExitSuccess) << run.out.str();
  TestRun reader;
  StringTable table = read_string_table(*reader, "new.tlk", dir.read("new.tlk"));
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[2].text, "Two");
  EXPECT_EQ(table[3].text, "Fresh");
  const std::string dlg = dir.read("X.DLG");
  auto int_at = [&](size_t offset) {
    return static_cast<int32_t>(static_cast<unsigned char>(dlg[offset]) |
                                static_cast<unsigned char>(dlg[offset + 1]) << 8 |
                                static_cast<unsigned char>(dlg[offset + 2]) << 16 |
                                static_cast<unsigned char>(dlg[offset + 3]) << 24);
  };
  // The state table's offset is at 12; a state's first field is its strref.
  EXPECT_EQ(int_at(static_cast<size_t>(int_at(12))), 2);
}

}  // namespace
}  // namespace orvex
