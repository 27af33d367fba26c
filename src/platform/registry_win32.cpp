// The registry lookup on Windows.
#include <windows.h>

#include "platform/registry.h"

namespace orvex::platform {

std::string registry_default_value(const std::string& key) {
  char buffer[8192] = ".";
  HKEY handle;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
    return buffer;
  }
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  if (RegQueryValueExA(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS) {
    buffer[0] = '.';
    size = 1;
  }
  RegCloseKey(handle);
  buffer[size < sizeof buffer ? size : sizeof buffer - 1] = '\0';
  return buffer;
}

}  // namespace orvex::platform
