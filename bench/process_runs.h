// What the benchmarks that time whole orvex processes share: a failure that
// ends the benchmark, the number of rounds, the clock, running one process,
// and whole-file reads and writes (POSIX: posix_spawn).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvex::bench {

[[noreturn]] void fail(const std::string& what);

// Rounds of each job (the fastest counts): ORVEX_BENCH_RUNS, else `fallback`.
int bench_runs(int fallback);

// Milliseconds of the monotonic clock.
double now_ms();

// Runs one process in `cwd`, standard input from `in` (/dev/null when
// empty), standard output and error into `out`; returns its wall time, and
// with `echo` prints it with the first two arguments. Fails unless the
// status is 0.
double run_process(const std::vector<std::string>& command, const std::filesystem::path& cwd,
                   const std::filesystem::path& in, const std::filesystem::path& out,
                   bool echo = false);

std::string read_bytes(const std::filesystem::path& path);
// Creates the folders above the file.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orvex::bench
