// Executables on POSIX systems: ELF, or Mach-O on macOS.
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/executable.h"

namespace orvex::platform {

bool executable_signature_matches(std::string_view head) {
#if defined(__APPLE__)
  // MH_MAGIC, MH_MAGIC_64 (either byte order) and FAT_MAGIC of universal
  // files, as the bytes stand at the start of the file.
  static constexpr std::string_view kSignatures[] = {
      "\xFE\xED\xFA\xCE", "\xCE\xFA\xED\xFE", "\xFE\xED\xFA\xCF", "\xCF\xFA\xED\xFE",
      "\xCA\xFE\xBA\xBE"};
#else
  static constexpr std::string_view kSignatures[] = {"\x7F" "ELF"};
#endif
  for (std::string_view signature : kSignatures) {
    if (head.starts_with(signature)) return true;
  }
  return false;
}

std::string_view executable_suffix() { return ""; }

std::optional<std::string> own_executable_path() {
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  return std::string(buffer.data());
#else
  // Linux; elsewhere the link is missing and the answer is "cannot tell".
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(length));
#endif
}

}  // namespace orvex::platform
