// What the benchmarks that time whole orvex processes share: a failure that
// ends the benchmark, the number of rounds, the clock, running one process,
// whole-file reads and writes, and the figures of their tables (POSIX:
// posix_spawn).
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

struct ProcessRun {
  double wall_ms = 0;
  double peak_mb = 0;  // the peak resident memory
};

// Runs one process in `cwd`, standard input from `in` (/dev/null when
// empty), standard output into `out` and standard error into `err` (into
// `out` when empty); returns its wall time and peak memory, and with `echo`
// prints the time with the first two arguments. Fails unless the status
// is 0.
ProcessRun run_measured(const std::vector<std::string>& command, const std::filesystem::path& cwd,
                        const std::filesystem::path& in, const std::filesystem::path& out,
                        const std::filesystem::path& err = {}, bool echo = false);
// run_measured's wall time, standard error with the output.
double run_process(const std::vector<std::string>& command, const std::filesystem::path& cwd,
                   const std::filesystem::path& in, const std::filesystem::path& out,
                   bool echo = false);

std::string read_bytes(const std::filesystem::path& path);
// Creates the folders above the file.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// "123 ms", rounded to the millisecond.
std::string ms(double value);
// `value` with `digits` decimals.
std::string fixed(double value, int digits);

}  // namespace orvex::bench
