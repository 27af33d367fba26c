// Resource names as file names.
#include "resources/resource_names.h"

#include "core/util.h"

namespace orvex {

namespace {

// Windows opens these names, with any extension, as devices, not files.
bool is_windows_device_name(const std::string& name) {
  std::string base = upper(name.substr(0, name.find('.')));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

void check_resource_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string::npos) {
    throw Failure(
        "a resource name may not contain \"/\", \"\\\" or \":\", nor be \".\" or \"..\"");
  }
  if (is_windows_device_name(name)) {
    throw Failure("a resource name may not be a device name of Windows (" + name + ")");
  }
}

}  // namespace orvex
