// The orvex executable: hands the command line and the console to the driver.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/run.h"
#include "driver/main.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> arguments = orvex::platform::command_line_arguments(argc, argv);
  const char* term = std::getenv("TERM");
  orvex::Run run(std::cin, std::cout, std::cerr, std::move(arguments), term ? term : "");
  return orvex::run_main(run);
}
