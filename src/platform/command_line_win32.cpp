// The command line on Windows, read in UTF-16 and split by the system's own
// rules (those the C runtime follows for argv).
#include <windows.h>
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/latin1.h"

namespace orvex::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(wide_to_latin1(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace orvex::platform
