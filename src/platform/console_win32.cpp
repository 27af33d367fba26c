// The console on Windows: only a console window answers GetConsoleMode; a
// redirected handle (file, pipe, NUL) does not, and neither does a missing
// one (a program started without a console).
#include <windows.h>

#include "platform/console.h"

namespace orvex::platform {

bool standard_error_is_terminal() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace orvex::platform
