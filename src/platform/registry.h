// The games' installation paths as the Windows registry records them.
// Covered by arch_test.cpp.
#pragma once

#include <string>

namespace orvex::platform {

// The default value of HKEY_LOCAL_MACHINE\<key>, or "." when the key is
// missing or the system has no registry.
std::string registry_default_value(const std::string& key);

}  // namespace orvex::platform
