// Commands and processor time on POSIX systems.
#include "platform/process.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvex::platform {

int run_shell_command(const std::string& command_line) {
  // Output still held in this process's stdio buffers would otherwise appear after that of the
  // command.
  std::fflush(nullptr);
  int status = std::system(command_line.c_str());
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The convention of shells for a death by signal: SIGKILL, number 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

std::string document_opener() {
#ifdef __APPLE__
  return "open";
#else
  return "xdg-open";
#endif
}

bool shell_wants_backslashes() { return false; }

std::string quote_for_shell(const std::string& text) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_./+,:@%=-", c) != nullptr;
  };
  // Empty text has to be quoted too, or the word would vanish from the command line and the later
  // ones would move up.
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return text;
  // Inside single quotes nothing is special; a quote itself is closed,
  // escaped and opened again.
  std::string quoted = "'";
  // So it's becomes 'it'\''s', which the shell joins into one word again.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

double user_cpu_time() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  // Whole seconds and microseconds are stored apart: 1 and 500000 give 1.5.
  return static_cast<double>(usage.ru_utime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

}  // namespace orvex::platform
