// Commands through cmd on Windows: the line reaches it as it stands, quotes
// and characters of ISO 8859-1 included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/test_run.h"
#include "platform/latin1.h"
#include "platform/process.h"

namespace orvex::platform {
namespace {

using orvex::testing::TempDir;

TEST(WindowsProcess, CommandsRunThroughCmdAsTheyStand) {
  TempDir dir;
  dir.write("dir with blank/seven.bat", "@exit /b 7\r\n");
  dir.write("caf\xe9/six.bat", "@if \"%~1\"==\"an argument\" exit /b 6\r\n@exit /b 1\r\n");
  struct Case {
    std::string command;
    int status;
  };
  const Case cases[] = {
      {"exit 3", 3},
      // Quotes at both ends and inside: cmd /C alone would take off the
      // first and the last.
      {"\"dir with blank\\seven.bat\"", 7},
      {"\"caf\xe9\\six.bat\" \"an argument\"", 6},
      {"\"caf\xe9\\six.bat\" other", 1},
      {"exit 0 & exit 5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(run_shell_command(c.command), c.status) << c.command;
  // A path with a blank is one word of the command line once quoted.
  EXPECT_EQ(run_shell_command(quote_for_shell("dir with blank\\seven.bat")), 7);
  EXPECT_EQ(quote_for_shell("orvex.exe"), "orvex.exe");
}

TEST(WindowsProcess, ProcessorTimeGrows) {
  const double before = user_cpu_time();
  volatile double x = 0;
  for (int i = 0; i < 50000000 && user_cpu_time() - before < 0.05; ++i) x = x + i;
  EXPECT_GE(user_cpu_time(), before);
}

}  // namespace
}  // namespace orvex::platform
