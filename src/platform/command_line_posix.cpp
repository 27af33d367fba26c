// The command line on POSIX systems: the bytes the program was given.
#include "platform/command_line.h"

namespace orvex::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace orvex::platform
