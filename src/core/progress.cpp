/*
 * Keeps a one-line progress display on standard error in step with ordinary console output. A
 * job's step() leads to draw(), while ProgressGuardedBuffer clears the line before each write and
 * asks for it again once the output ends a line. Both sides meet in run.progress, where a
 * shown_width other than zero means that a line is on the screen.
 */
#include "core/progress.h"

#include <ostream>

namespace orvex {

namespace {

ProgressState::Clock::time_point now(const ProgressState& state) {
  return state.now ? state.now() : ProgressState::Clock::now();
}

void write_err(Run& run, const std::string& text) {
  run.console.err.write(text.data(), static_cast<std::streamsize>(text.size()));
  run.console.err.flush();
}

std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7E) c = '?';  // char may be signed: bytes >= 0x80 are < 0
  }
  return shown;
}

}  // namespace

Progress::Progress(Run& run, std::string label, size_t total)
    : run_(run), label_(std::move(label)), total_(total), started_(now(run.progress)) {
  // A job started inside another finds the slot taken and leaves shown_ false, so it counts its
  // steps but neither draws nor clears anything.
  if (run_.progress.job == nullptr) {
    run_.progress.job = this;
    shown_ = true;
  }
}

Progress::~Progress() {
  if (!shown_) return;
  clear_progress(run_);
  run_.progress.job = nullptr;
  // Must follow clear_progress, which sets this flag when it removes a line.
  run_.progress.cleared_by_output = false;
}

void Progress::step(std::string_view item) {
  ++done_;
  // Cheap where nothing is shown: a search steps through every resource.
  if (!shown_ || !run_.progress.terminal) return;
  item_ = std::string(item);
  draw(false, true);
}

std::string Progress::line() const {
  std::string head = "[" + std::to_string(done_) + "/" + std::to_string(total_) + "] " +
                     printable(label_);
  std::string item = printable(item_);
  if (head.size() + 1 + item.size() <= kProgressWidth) return head + " " + item;
  // The end of a long path names the file; its start is what goes.
  if (head.size() + 4 >= kProgressWidth) return head.substr(0, kProgressWidth);
  // For "[1/3] Compiling" (15 columns) the room is 79 - 15 - 4 = 60. The item is longer than that
  // here, since it failed the first test, so the subtraction below cannot wrap around.
  size_t room = kProgressWidth - head.size() - 4;
  return head + " ..." + item.substr(item.size() - room);
}

void Progress::draw(bool force, bool flush_output) {
  ProgressState& state = run_.progress;
  if (!state.terminal || !state.output_at_line_start) return;
  auto time = now(state);
  if (time - started_ < state.delay) return;
  // With no line on the screen the interval does not apply, so a line taken away by output can
  // return at once.
  if (!force && state.shown_width != 0 && time - state.last_drawn < state.interval) return;
  // Output still waiting in standard output's buffer goes first, so that it
  // does not land behind the line.
  if (flush_output) run_.console.out.flush();
  std::string text = line();
  size_t width = text.size();
  // Going from 22 columns to 18 adds 4 spaces to wipe out the old tail. The width stored below is
  // the 18 without padding.
  if (text.size() < state.shown_width) text.append(state.shown_width - text.size(), ' ');
  write_err(run_, "\r" + text + "\r");
  state.shown_width = width;
  state.last_drawn = time;
  state.cleared_by_output = false;
}

void clear_progress(Run& run) {
  ProgressState& state = run.progress;
  if (state.shown_width == 0) return;
  write_err(run, "\r" + std::string(state.shown_width, ' ') + "\r");
  state.shown_width = 0;
  state.cleared_by_output = true;
}

void hand_over_terminal(Run& run) {
  clear_progress(run);
  // Blocks draw() until after_write sees a newline from this program.
  run.progress.output_at_line_start = false;
}

void redraw_progress(Run& run) {
  ProgressState& state = run.progress;
  if (state.job == nullptr) return;
  // Called by the output itself, which has flushed what it wrote.
  state.job->draw(state.cleared_by_output, false);
}

ProgressGuardedBuffer::int_type ProgressGuardedBuffer::overflow(int_type c) {
  // End-of-file carries no character to write; any other value reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  before_write();
  int_type result = target_->sputc(traits_type::to_char_type(c));
  after_write(traits_type::to_char_type(c) == '\n');
  return result;
}

std::streamsize ProgressGuardedBuffer::xsputn(const char* text, std::streamsize count) {
  if (count <= 0) return 0;
  before_write();
  std::streamsize written = target_->sputn(text, count);
  after_write(text[count - 1] == '\n');
  return written;
}

int ProgressGuardedBuffer::sync() { return target_->pubsync(); }

void ProgressGuardedBuffer::before_write() {
  if (run_ != nullptr) clear_progress(*run_);
}

void ProgressGuardedBuffer::after_write(bool ends_line) {
  if (run_ == nullptr) return;
  run_->progress.output_at_line_start = ends_line;
  if (ends_line && run_->progress.job != nullptr && run_->progress.terminal) {
    // redraw_progress does not flush standard output, so the finished line has to reach the
    // terminal before the progress line is drawn.
    target_->pubsync();
    redraw_progress(*run_);
  }
}

}  // namespace orvex
