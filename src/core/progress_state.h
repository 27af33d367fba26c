// The progress line's run-wide state (core/progress.h), a member of the Run.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace orvex {

class Progress;

struct ProgressState {
  using Clock = std::chrono::steady_clock;

  // Standard error is a terminal: set once at start-up by the executable.
  // False (the default, and in every test that does not set it) means no
  // progress is ever written.
  bool terminal = false;
  // A job shows nothing until it has run this long, so that quick runs
  // print exactly what they printed before; then the line is redrawn at
  // most once per interval.
  std::chrono::milliseconds delay{1000};
  std::chrono::milliseconds interval{250};
  // The clock; tests set one of their own. Empty: Clock::now.
  std::function<Clock::time_point()> now;

  Progress* job = nullptr;        // the job the line shows, null when none
  size_t shown_width = 0;         // columns of the line on screen, 0 when none
  bool cleared_by_output = false; // normal output took the line away
  bool output_at_line_start = true;  // the last console output ended a line
  Clock::time_point last_drawn{};
};

}  // namespace orvex
