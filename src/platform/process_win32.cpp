// Commands and processor time on Windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace orvex::platform {

int run_shell_command(const std::string& command_line) {
  std::fflush(nullptr);
  return std::system(command_line.c_str());
}

std::string document_opener() { return "start"; }

bool shell_wants_backslashes() { return true; }

std::string quote_for_shell(const std::string& text) {
  // Windows file names cannot hold a double quote, so wrapping is enough.
  if (!text.empty() && text.find_first_of(" \t&|<>^()%!,;=") == std::string::npos) return text;
  return "\"" + text + "\"";
}

double user_cpu_time() {
  FILETIME creation, exit, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
  ULARGE_INTEGER ticks;
  ticks.LowPart = user.dwLowDateTime;
  ticks.HighPart = user.dwHighDateTime;
  return static_cast<double>(ticks.QuadPart) / 1e7;
}

}  // namespace orvex::platform
