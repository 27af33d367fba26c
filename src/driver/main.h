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

// The option table in the order of the usage listing.
std::vector<arg::Option> option_table(Run& run);

// Classifies an argument that is not an option by its extension.
void handle_file_argument(Run& run, const std::string& argument);

// One whole run; returns the exit status.
int run_main(Run& run);

}  // namespace orvex
