// Names and texts: upper-casing, extensions and final components of paths,
// delimited texts. Covered by util_strings_test.cpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"

namespace orvex {

using platform::upper;
using platform::upper_char;

// Base and extension around the last "." anywhere in the name (directory
// separators are not considered); (name, "") without a dot.
std::pair<std::string, std::string> split_extension(std::string_view name);
// The final path component (after the last "/" or "\").
std::string final_component(std::string_view path);
// The text without its first and last characters (its delimiters); empty
// when it has fewer than two.
std::string strip_first_last(std::string_view text);

}  // namespace orvex
