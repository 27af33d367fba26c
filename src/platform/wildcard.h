// Matching of the directory-search wildcards "*" (any run of characters) and
// "?" (any one character), case-insensitively as the games' file systems do.
// Covered by arch_test.cpp.
#pragma once

#include <string_view>

namespace orvex::platform {

bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace orvex::platform
