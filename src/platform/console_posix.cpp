// The console on POSIX systems: a terminal is what isatty says it is.
#include <unistd.h>

#include "platform/console.h"

namespace orvex::platform {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace orvex::platform
