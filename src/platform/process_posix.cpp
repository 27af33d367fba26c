// Commands and processor time on POSIX systems.
#include "platform/process.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace orvex::platform {

int run_shell_command(const std::string& command_line) {
  std::fflush(nullptr);
  int status = std::system(command_line.c_str());
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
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

double user_cpu_time() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

}  // namespace orvex::platform
