// Executables on Windows: PE files, which start with the "MZ" of their DOS
// header.
#include <windows.h>

#include <vector>

#include "platform/executable.h"
#include "platform/latin1.h"

namespace orvex::platform {

bool executable_signature_matches(std::string_view head) { return head.starts_with("MZ"); }

std::string_view executable_suffix() { return ".exe"; }

std::optional<std::string> own_executable_path() {
  // Long paths may pass MAX_PATH: grow the buffer until the name fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 6; ++attempt) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      std::wstring_view name(buffer.data(), length);
      // A name outside ISO 8859-1 could not be opened again as 8-bit text.
      if (!fits_latin1(name)) return std::nullopt;
      return wide_to_latin1(name);
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

}  // namespace orvex::platform
