// The sample-game writer's command line: an option is never a directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixtures/test_run.h"

namespace orvex {
namespace {

#ifndef _WIN32
TEST(SampleGameTool, OptionsAreNeverTakenForTheDirectory) {
  testing::TempDir dir;
  const std::string tool = ORVEX_SAMPLE_GAME_TOOL;
  struct Case {
    const char* arguments;
    int status;
  };
  // Help counts only when it stands alone: "--help" exits 0, but with the extra word "quirks" it
  // must exit 2.
  const Case cases[] = {{"--help", 0}, {"-h", 0}, {"-x", 2}, {"--help quirks", 2}};
  for (const auto& c : cases) {
    // The tool path is quoted so spaces survive; the arguments are not, so the shell splits
    // "--help quirks" into two.
    const std::string command = "'" + tool + "' " + c.arguments + " >/dev/null 2>&1";
    const int result = std::system(command.c_str());
    // WEXITSTATUS means something only after a normal exit.
    ASSERT_TRUE(WIFEXITED(result)) << c.arguments;
    EXPECT_EQ(WEXITSTATUS(result), c.status) << c.arguments;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
#endif

}  // namespace
}  // namespace orvex
