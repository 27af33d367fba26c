// The driver: turns the command line into run settings, loads the game once,
// performs every requested job in the fixed order of the run sequence, and
// ends the run (timings, pause, queued commands). Covered by main_test.cpp
// and the end-to-end cases under tests/e2e.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"
#include "driver/arg.h"

namespace orvex {

// "\t\tOrvex (version 124: "say again")\n\nusage: ..."
std::string usage_message();

// `--version` prints this line on standard output and ends the program with
// status 0: "Orvex version 124\n", the words of the banner.
inline constexpr const char* kVersionOption = "--version";
std::string version_line();

// The option table in the order of the usage listing.
std::vector<arg::Option> option_table(Run& run);

// Classifies an argument that is not an option by its extension.
void handle_file_argument(Run& run, const std::string& argument);

// Exit statuses. The end of the run (timings, pause, queued commands) comes
// before each of the first three; the others end the program at once.
inline constexpr int kExitSuccess = 0;     // every job requested was done
inline constexpr int kExitRunFailed = 3;   // a failure aborted the run
inline constexpr int kExitItemFailed = 4;  // the run went on after a failed item
// 1: an unknown file argument, or an empty answer at "Enter arguments: " (a
// typed answer is run as a new command, whose status is returned); 2: an
// option error (0 for --help); 255: a path of the file-pattern search grew
// too long.

// One whole run; returns the exit status.
int run_main(Run& run);

}  // namespace orvex
