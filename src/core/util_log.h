// The log and the three print routes of every subsystem, printf into a
// string, and the version constants. Covered by util_log_test.cpp.
#pragma once

#include <string>

#include "core/run.h"
#include "core/util_failure.h"

#if defined(__MINGW32__)
// The C99 formats of MinGW's own printf (__USE_MINGW_ANSI_STDIO), which
// print as glibc does; the system's msvcrt one knows neither %zu nor
// two-digit exponents.
#define ORVEX_PRINTF(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#elif defined(__GNUC__)
#define ORVEX_PRINTF(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#else
#define ORVEX_PRINTF(format_index, first_arg)
#endif

namespace orvex {

inline constexpr const char* kVersion = "124";
inline constexpr const char* kVersionNickname = "say again";

// printf into a string.
std::string format(const char* fmt, ...) ORVEX_PRINTF(1, 2);

// The three print routes; each flushes every stream it writes to.
// Console and log:
void log_and_print(Run& run, const char* fmt, ...) ORVEX_PRINTF(2, 3);
// The log when one is open, else the console:
void log_or_print(Run& run, const char* fmt, ...) ORVEX_PRINTF(2, 3);
// The log when one is open, else nothing:
void log_only(Run& run, const char* fmt, ...) ORVEX_PRINTF(2, 3);

// Opens the log (created or truncated) unless one is open already and writes
// its header: the version and the whole command line.
void open_log(Run& run, const std::string& file_name);

}  // namespace orvex
