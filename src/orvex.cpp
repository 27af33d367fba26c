// The orvex executable: hands the command line and the console to the driver.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/run.h"
#include "driver/main.h"
#include "platform/command_line.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> arguments = orvex::platform::command_line_arguments(argc, argv);
  const char* term = std::getenv("TERM");
  // With a terminal on standard error, long jobs show a progress line there,
  // and standard output passes through a buffer that keeps the two apart.
  const bool terminal = orvex::platform::standard_error_is_terminal();
  orvex::ProgressGuardedBuffer guarded(std::cout.rdbuf());
  std::ostream guarded_out(&guarded);
  orvex::Run run(std::cin, terminal ? guarded_out : std::cout, std::cerr, std::move(arguments),
                 term ? term : "");
  if (terminal) {
    guarded.attach(run);
    run.progress.terminal = true;
    // For the tests that run the program under a pseudo-terminal: how long a
    // job runs before its line shows, in milliseconds (internal, undocumented).
    if (const char* delay = std::getenv("ORVEX_PROGRESS_DELAY_MS")) {
      run.progress.delay = std::chrono::milliseconds(std::strtol(delay, nullptr, 10));
    }
  }
  const int status = orvex::run_main(run);
  run.leave_memory_to_exit();
  return status;
}
