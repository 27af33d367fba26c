// Memory of the TP2 parser on deep and long expressions, the shapes a
// hostile or generated file can take, each about 4 MB:
//   Nots         IF_EVAL NOT NOT ... 1 (a million NOTs);
//   Parentheses  IF_EVAL ((( ... 1 ... ))) (a million on each side);
//   LeftGroups   IF_EVAL ((((0 + 1) + 1) + 1) ...) (300,000 groups);
//   Sum          IF_EVAL 1 + 1 + ... (a million terms);
//   Conditionals IF_EVAL 1 ? 1 : 1 ? 1 : ... (a million);
//   ConditionNots, ConditionParentheses, ConditionAnds: the same in an
//                ACTION_IF condition;
//   NestedIfs    ACTION_IF blocks nested as deep as the parser lets them,
//                100 times over.
// Each reports the time of one parse and, as the counter
// peak_bytes_per_input_byte, the growth of the peak resident memory while a
// child process parses the file once (the file is made before the child
// starts, so it is not counted), divided by the file's size. The target is
// under 32. Linux only: the peak is read from and reset through /proc.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/run.h"

#include "core/util_parsing.h"
#include "installer/tp.h"

namespace {

const std::string kCopy = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ IF_EVAL ";
const std::string kActionIf = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF ";

std::string repeated(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string shape(int which) {
  const size_t n = 1000000;
  switch (which) {
    case 0:
      return kCopy + repeated("NOT ", n) + "1\n";
    case 1:
      return kCopy + std::string(2 * n, '(') + "1" + std::string(2 * n, ')') + "\n";
    case 2:
      return kCopy + std::string(n * 3 / 10, '(') + "0" + repeated(" + 1)", n * 3 / 10) + "\n";
    case 3:
      return kCopy + "1" + repeated(" + 1", n) + "\n";
    case 4:
      return kCopy + "1" + repeated(" ? 1 : 1", n / 2) + "\n";
    case 5:
      return kActionIf + repeated("NOT ", n) + "FILE_EXISTS a THEN BEGIN END\n";
    case 6:
      return kActionIf + std::string(2 * n, '(') + "FILE_EXISTS a" + std::string(2 * n, ')') +
             " THEN BEGIN END\n";
    case 7:
      return kActionIf + "FILE_EXISTS a" + repeated(" AND FILE_EXISTS a", n / 5) +
             " THEN BEGIN END\n";
    default: {
      std::string nest = repeated("ACTION_IF FILE_EXISTS a THEN BEGIN ", orvex::kMaxBlockDepth);
      nest += repeated("END ", orvex::kMaxBlockDepth);
      return "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ " + repeated(nest, 100);
    }
  }
}

bool parse_once(const std::string& text) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  orvex::Run run(in, out, err, {"orvex"});
  try {
    orvex::tp2::Tp2File file =
        orvex::parse_text(run, "bench.tp2", text, "parsing .tp2 files",
                          [&](orvex::LexBuffer& buffer) { return orvex::parse_tp2_file(run, buffer); });
    benchmark::DoNotOptimize(file);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The peak resident memory of this process in KB since the last
// reset_peak(), from /proc/self/status (Linux).
long peak_kb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

// Gives the memory the heap holds free back to the system, then makes the
// peak the memory resident now: a child starts with its parent's peak and
// its parent's free heap, which a parse would reuse without being counted.
void reset_peak() {
  malloc_trim(0);
  if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", clear);
    std::fclose(clear);
  }
}

// The growth of the peak resident memory of a child that parses the text,
// per byte of the text; negative when the parse failed.
double peak_bytes_per_byte(const std::string& text) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    reset_peak();
    const long before = peak_kb();
    const bool parsed = parse_once(text);
    const double result =
        parsed ? static_cast<double>(peak_kb() - before) * 1024.0 / static_cast<double>(text.size())
               : -1.0;
    if (write(pipe_ends[1], &result, sizeof result) != sizeof result) _exit(1);
    _exit(0);
  }
  close(pipe_ends[1]);
  double result = -1;
  if (child < 0 || read(pipe_ends[0], &result, sizeof result) != sizeof result) result = -1;
  close(pipe_ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return result;
}

void Tp2Memory(benchmark::State& state) {
  const std::string text = shape(static_cast<int>(state.range(0)));
  // Measured first, while this process's heap holds only the text: memory
  // an earlier parse freed would otherwise be reused without being counted.
  const double peak = peak_bytes_per_byte(text);
  for (auto _ : state) {
    if (!parse_once(text)) state.SkipWithError("the file does not parse");
  }
  state.counters["input_mb"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_bytes_per_input_byte"] = peak;
}

}  // namespace

BENCHMARK(Tp2Memory)
    ->ArgNames({"shape"})
    ->DenseRange(0, 8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
