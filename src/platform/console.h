// What the console is attached to. Decided once at start-up (src/orvex.cpp),
// so that the rest of the program, and the tests, see a plain flag.
#pragma once

namespace orvex::platform {

// True when standard error is an interactive terminal (a console window on
// Windows), where a progress line that rewrites itself can be shown; false
// for a file, a pipe or /dev/null.
bool standard_error_is_terminal();

}  // namespace orvex::platform
