/*
 * Formats printf-style messages and sends them to the console, the log or both. The public routes
 * format their text once through vformat and pass the result to write_flushed, directly or by way
 * of to_log. The open log is held in run.util.log; while that is null, to_log drops its text and
 * log_or_print turns to the console.
 */
#include "core/util_log.h"

#include <cstdarg>
#include <cstdio>
#include <ostream>

#include "core/util_files.h"

namespace orvex {

namespace {

// A va_list can be walked only once, so the first try uses a copy and leaves args for the second.
// vsnprintf returns the full length without the terminator: 511 characters still fit in small,
// while 512 are formatted again into a string of that length. A formatting error gives an empty
// string.
ORVEX_PRINTF(1, 0) std::string vformat(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, fmt, args);
  return text;
}

void write_flushed(std::ostream& stream, const std::string& text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.flush();
}

void to_log(Run& run, const std::string& text) {
  if (run.util.log) write_flushed(run.util.log->stream(), text);
}

}  // namespace

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  return text;
}

void log_and_print(Run& run, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  write_flushed(run.console.out, text);
  to_log(run, text);
}

void log_or_print(Run& run, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  if (run.util.log) {
    to_log(run, text);
  } else {
    write_flushed(run.console.out, text);
  }
}

void log_only(Run& run, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  to_log(run, text);
}

void open_log(Run& run, const std::string& file_name) {
  try {
    auto log = platform::text_output(
        open_stream_for_writing(run, file_name, platform::WriteMode::kTruncate));
    // Set only after the open succeeded, so a warning about writing in place cannot appear in the
    // new log.
    run.util.log = std::move(log);
    run.util.log_file_name = file_name;
  } catch (const Failure& failure) {
    // Standard output only; a log opened earlier stays as it is.
    write_flushed(run.console.out, format("WARNING: unable to open log file [%s]: %s",
                                          file_name.c_str(), failure.what()));
    return;
  }
  log_only(run, "Orvex v %s Log\n\n", kVersion);
  // Passing each argument through "%s" keeps a percent sign in it from being read as a format.
  for (const auto& argument : run.arguments) log_only(run, " %s", argument.c_str());
  log_only(run, "\n");
}

}  // namespace orvex
