// Systems without a registry know nothing of the games' install paths.
#include "platform/registry.h"

namespace orvex::platform {

std::string registry_default_value(const std::string& /*key*/) { return "."; }

}  // namespace orvex::platform
