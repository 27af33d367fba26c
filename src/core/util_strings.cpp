/*
 * Cuts names at their last dot or separator and texts at both ends, returning new strings
 * independent of the caller's view.
 */
#include "core/util_strings.h"

namespace orvex {

std::pair<std::string, std::string> split_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(name), std::string()};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string final_component(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  // A path ending in a separator gives an empty component.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string strip_first_last(std::string_view text) {
  if (text.size() < 2) return std::string();
  return std::string(text.substr(1, text.size() - 2));
}

}  // namespace orvex
