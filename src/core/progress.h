// Progress of long jobs on a terminal: one line on standard error, rewritten
// in place, with the count done, the total and the item at hand. Shown only
// when standard error is a terminal (run.progress.terminal) and a job has
// run for about a second; rate-limited; never written to the log, to a
// redirected output or to the text output. Normal console output takes the
// line away before it is written (ProgressGuardedBuffer), so the two never
// share a row, and the line comes back once the output has ended its line.
// Covered by progress_test.cpp and tests/e2e/terminal_posix_test.cpp.
#pragma once

#include <streambuf>
#include <string>
#include <string_view>

#include "core/run.h"

namespace orvex {

// One job's progress, from construction to destruction (which takes the line
// away). Only the outermost job of a run is shown: one started while another
// is running (a D compile inside a component) reports nothing.
class Progress {
 public:
  Progress(Run& run, std::string label, size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Item number done+1 begins; `item` names it (a file, a resource, a
  // component).
  void step(std::string_view item);

  // The text of the line: "[3/120] Extracting AR0100.ARE", cut to
  // kProgressWidth columns, every byte that is not printable ASCII shown as
  // "?" (a name could otherwise move the cursor or wrap the line).
  std::string line() const;

 private:
  friend void redraw_progress(Run& run);
  void draw(bool force, bool flush_output);

  Run& run_;
  std::string label_;
  size_t total_;
  size_t done_ = 0;
  std::string item_;
  ProgressState::Clock::time_point started_;
  bool shown_ = false;  // this job owns the line
};

// Below the 80 columns of the smallest common terminal: a line that wraps
// could not be taken back with a carriage return.
inline constexpr size_t kProgressWidth = 79;

// Takes the progress line off the terminal when it is shown.
void clear_progress(Run& run);

// After console output ended its line: draws the job's line again.
void redraw_progress(Run& run);

// Before another program writes to the terminal (a shell command): the line
// goes, and is drawn again only after this program's own output has ended a
// line, since where the other one left the cursor is unknown.
void hand_over_terminal(Run& run);

// The stream buffer of standard output when standard error is a terminal:
// passes every byte to `target`, taking the progress line away first and
// bringing it back after a completed line. Unbuffered itself, so the order
// of the two streams on the screen is the order of the writes.
class ProgressGuardedBuffer : public std::streambuf {
 public:
  explicit ProgressGuardedBuffer(std::streambuf* target) : target_(target) {}
  // The run whose progress state it consults; nothing happens before.
  void attach(Run& run) { run_ = &run; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void before_write();
  void after_write(bool ends_line);

  std::streambuf* target_;
  Run* run_ = nullptr;
};

}  // namespace orvex
