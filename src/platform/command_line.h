// The program's own command line.
// Covered by the end-to-end cases, which run the program with all kinds of
// arguments (empty ones, blanks, quotes, backslashes).
#pragma once

#include <string>
#include <vector>

namespace orvex::platform {

// The arguments the program was started with, argument 0 first, as 8-bit
// text. POSIX systems hand them over as bytes already (argc, argv). On Windows
// they are read from the wide command line and converted to ISO 8859-1
// (platform/latin1.h), so that the user's ANSI code page never changes them.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace orvex::platform
