// Running shell commands and reading the processor time of this process.
// Covered by arch_test.cpp.
#pragma once

#include <string>

namespace orvex::platform {

// Runs the line through the system command interpreter (/bin/sh on POSIX
// systems, cmd on Windows), waits for it and returns its exit status.
int run_shell_command(const std::string& command_line);

// The command that opens a document with the program associated with it:
// "start" on Windows, "open" on macOS, "xdg-open" elsewhere.
std::string document_opener();

// True on systems whose shell expects "\" between path components.
bool shell_wants_backslashes();

// The text as one word of a command line for the system command interpreter:
// unchanged when it holds nothing the interpreter would split or interpret
// (blanks, quotes, "$", ...), otherwise quoted (single quotes on POSIX
// systems, double quotes on Windows).
std::string quote_for_shell(const std::string& text);

// Processor time spent in user mode by this process so far, in seconds.
double user_cpu_time();

}  // namespace orvex::platform
