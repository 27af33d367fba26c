// Resource names as file names.
#include "resources/resource_names.h"

#include <cstdio>

#include "core/util_failure.h"
#include "core/util_strings.h"

namespace orvex {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The name with its control characters shown as \xNN, for the message.
std::string shown(const std::string& name) {
  std::string text;
  for (char c : name) {
    if (is_control(static_cast<unsigned char>(c))) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
      text += escape;
    } else {
      text += c;
    }
  }
  return text;
}

// The superscript digits one, two and three, which Windows takes for 1, 2
// and 3 in COM and LPT names: as ISO 8859-1 bytes and as UTF-8.
bool is_superscript_digit(std::string_view rest) {
  if (rest.size() == 1) {
    const auto c = static_cast<unsigned char>(rest[0]);
    return c == 0xB9 || c == 0xB2 || c == 0xB3;
  }
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

// Windows opens these names as devices, not files, with any extension and
// with blanks or dots after the name ("CON ", "AUX .X", "NUL..TXT").
bool is_windows_device_name(const std::string& name) {
  std::string base = upper(name.substr(0, name.find('.')));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  if (base.size() < 4 || !(base.starts_with("COM") || base.starts_with("LPT"))) return false;
  const std::string_view rest = std::string_view(base).substr(3);
  return (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') || is_superscript_digit(rest);
}

}  // namespace

void check_resource_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string::npos) {
    throw Failure(
        "a resource name may not contain \"/\", \"\\\" or \":\", nor be \".\" or \"..\"");
  }
  for (char c : name) {
    if (is_control(static_cast<unsigned char>(c))) {
      throw Failure("a resource name may not contain a control character (" + shown(name) + ")");
    }
  }
  if (name.find_first_of("*?<>|\"") != std::string::npos) {
    throw Failure("a resource name may not contain a character Windows refuses in names (" +
                  name + ")");
  }
  if (is_windows_device_name(name)) {
    throw Failure("a resource name may not be a device name of Windows (" + name + ")");
  }
}

}  // namespace orvex
