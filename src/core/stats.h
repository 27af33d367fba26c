// Timing statistics: a tree of named phases, each with the processor time
// spent in it, printed at the end of the run into the log.
// Covered by stats_test.cpp.
#pragma once

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "core/run.h"

namespace orvex {

// The child of the current phase named `label`, created in front of the
// others when missing, made the current phase.
TimingNode& enter_phase(Run& run, const std::string& label);
// The current reading of the run's phase clock, in seconds.
double phase_clock(Run& run);
// The clock of time_brief_phase, described there.
double brief_phase_clock(Run& run);

namespace detail {

// time_phase measured with `clock`.
template <class F>
decltype(auto) timed(Run& run, const std::string& label, double (*clock)(Run&), F&& f) {
  TimingNode& phase = enter_phase(run, label);
  double started = clock(run);
  auto leave = [&] {
    phase.seconds += clock(run) - started;
    run.stats.stack.pop_back();
  };
  if constexpr (std::is_void_v<decltype(f())>) {
    std::forward<F>(f)();
    leave();
  } else {
    decltype(auto) result = std::forward<F>(f)();
    leave();
    return result;
  }
}

}  // namespace detail

// Runs f() under the label. When f fails, the failure passes on at once: the
// phase stays current and keeps its time, so later phases count below it.
template <class F>
decltype(auto) time_phase(Run& run, const std::string& label, F&& f) {
  return detail::timed(run, label, phase_clock, std::forward<F>(f));
}

// time_phase for phases entered very often that last about a microsecond
// each (a text looked up in the string table): they are measured with the
// monotonic clock, which costs nanoseconds to read, where the processor-time
// clock costs a system call of a microsecond or more, as much as the work
// itself. Over such short spans the two agree but for moments the process
// was not running. A clock set for tests is used as time_phase uses it.
template <class F>
decltype(auto) time_brief_phase(Run& run, const std::string& label, F&& f) {
  return detail::timed(run, label, brief_phase_clock, std::forward<F>(f));
}

void reset_timings(Run& run);
// Sums the root, sorts every level by decreasing time and prints the tree.
void print_timings(Run& run, std::ostream& stream, const std::string& title);

}  // namespace orvex
