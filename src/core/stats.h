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
// Adds the elapsed time to the phase and returns to its parent.
void leave_phase(Run& run, TimingNode& phase, double started);
// The current reading of the run's phase clock, in seconds.
double phase_clock(Run& run);

// Runs f() under the label. When f fails, the failure passes on at once: the
// phase stays current and keeps its time, so later phases count below it.
template <class F>
decltype(auto) time_phase(Run& run, const std::string& label, F&& f) {
  TimingNode& phase = enter_phase(run, label);
  double started = phase_clock(run);
  if constexpr (std::is_void_v<decltype(f())>) {
    std::forward<F>(f)();
    leave_phase(run, phase, started);
  } else {
    decltype(auto) result = std::forward<F>(f)();
    leave_phase(run, phase, started);
    return result;
  }
}

// time_phase for phases entered very often that last about a microsecond
// each (a text looked up in the string table): they are measured with the
// monotonic clock, which costs nanoseconds to read, where the processor-time
// clock costs a system call of a microsecond or more, as much as the work
// itself. Over such short spans the two agree but for moments the process
// was not running. A clock set for tests is used as time_phase uses it.
double brief_phase_clock(Run& run);
template <class F>
decltype(auto) time_brief_phase(Run& run, const std::string& label, F&& f) {
  TimingNode& phase = enter_phase(run, label);
  double started = brief_phase_clock(run);
  if constexpr (std::is_void_v<decltype(f())>) {
    std::forward<F>(f)();
    phase.seconds += brief_phase_clock(run) - started;
    run.stats.stack.pop_back();
  } else {
    decltype(auto) result = std::forward<F>(f)();
    phase.seconds += brief_phase_clock(run) - started;
    run.stats.stack.pop_back();
    return result;
  }
}

void reset_timings(Run& run);
// Sums the root, sorts every level by decreasing time and prints the tree.
void print_timings(Run& run, std::ostream& stream, const std::string& title);

}  // namespace orvex
