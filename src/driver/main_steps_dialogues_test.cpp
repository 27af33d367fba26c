// The DLG-to-D step run through the driver.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver/main.h"
#include "fixtures/sample_game.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(ConvertDlg, HeaderCommentsHoldNoLineBreak) {
  // Paths with line breaks (the program's, the game's) would end the header
  // comments early and turn the rest of them into D source.
  TempDir dir;
  std::error_code refused;
  std::filesystem::create_directory(dir.path() / "my\ngame", refused);
  if (refused) GTEST_SKIP() << "names hold no line break here";  // Windows
  testing::make_sample_game().write(dir.path() / "my\ngame");
  std::filesystem::create_directory(dir.path() / "out");
  TestRun run({"or\nvex", "--game", "my\ngame", "GUARD.DLG", "--out", "out"});
  EXPECT_EQ(run_main(*run), kExitSuccess) << run.out.str();
  std::istringstream d(dir.read("out/GUARD.D"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(d, line) && !line.empty();) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "// creator  : orvex (version 124)", "// argument : GUARD.DLG",
                       "// game     : mygame", "// source   : mygame/data/Dialog.bif",
                       "// dialog   : mygame/dialog.tlk", "// dialogF  : mygame/dialogf.tlk"}));
}

}  // namespace
}  // namespace orvex
