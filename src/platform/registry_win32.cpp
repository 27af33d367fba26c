// The registry lookup on Windows.
#include <windows.h>

#include "platform/latin1.h"
#include "platform/registry.h"

namespace orvex::platform {

namespace {

// The key in the registry view of 32-bit programs, where the games'
// installers (all of them 32-bit) record their paths, else in the 64-bit view
// this program would see by default.
bool open_key(const std::string& key, HKEY& handle) {
  const std::wstring name = latin1_to_wide(key);
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_QUERY_VALUE | view, &handle) ==
        ERROR_SUCCESS) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string registry_default_value(const std::string& key) {
  HKEY handle;
  if (!open_key(key, handle)) return ".";
  // The answer has room for 8192 bytes of text, as the paths of the games
  // are read everywhere: longer values, and values that are not text, give
  // the same "." as a missing key.
  wchar_t buffer[8192 / sizeof(wchar_t) + 1];
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  LSTATUS status = RegQueryValueExW(handle, nullptr, nullptr, &type,
                                    reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return ".";
  std::wstring value(buffer, size / sizeof(wchar_t));
  // A stored value may or may not end in its terminator.
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return wide_to_latin1(value);
}

}  // namespace orvex::platform
