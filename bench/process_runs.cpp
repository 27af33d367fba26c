/*
 * Starts a command as a child process with its standard streams redirected to files, waits for it
 * to end, and turns the clock readings and the kernel's usage record into a wall time and a peak
 * memory figure. Process and file errors that are detected go through fail, which throws
 * std::runtime_error, so a caller can handle them in one catch. No state is kept between calls.
 */
#include "process_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvex::bench {

namespace fs = std::filesystem;

void fail(const std::string& what) { throw std::runtime_error(what); }

int bench_runs(int fallback) {
  const char* value = std::getenv("ORVEX_BENCH_RUNS");
  int count = value ? std::atoi(value) : 0;
  // atoi yields 0 for text that is not a number, so an unset variable, "abc", "0" and "-2" all
  // give the fallback.
  return count > 0 ? count : fallback;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ProcessRun run_measured(const std::vector<std::string>& command, const fs::path& cwd,
                        const fs::path& in, const fs::path& out, const fs::path& err,
                        bool echo) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY,
                                   0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err.empty()) {
    // Must follow the opening of descriptor 1: both streams then share one file offset and do not
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // The actions run in the order added, so relative stream paths are resolved in the caller's
  // directory, before this change to cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const double start = now_ms();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) fail("cannot start " + command[0] + ": " + std::strerror(spawned));
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this child alone, so earlier children do not affect its peak.
  if (wait4(pid, &status, 0, &usage) != pid) fail("wait4 failed for " + command[0]);
  const double wall = now_ms() - start;
  if (echo) {
    std::fprintf(stderr, "  %s %s: %.0f ms\n", command.size() > 1 ? command[1].c_str() : "",
                 command.size() > 2 ? command[2].c_str() : "", wall);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("[" + command[0] + " " + (command.size() > 1 ? command[1] : "") + "] failed with status " +
         std::to_string(status) + ", see " + (err.empty() ? out : err).string());
  }
  // Linux gives ru_maxrss in kilobytes: 204800 becomes 200 MB.
  return {wall, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double run_process(const std::vector<std::string>& command, const fs::path& cwd,
                   const fs::path& in, const fs::path& out, bool echo) {
  return run_measured(command, cwd, in, out, {}, echo).wall_ms;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

std::string ms(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", value);
  return text;
}

std::string fixed(double value, int digits) {
  char text[32];
  // The precision comes from digits: 2.5 with 2 digits gives "2.50".
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace orvex::bench
