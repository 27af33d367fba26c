// The manual page orvex.1, in man(7) roff, made from the option table and the
// usage message that --help prints, so that the two list the same options
// with the same words. Written at build time by the orvex-man program
// (src/orvex_man.cpp). Covered by man_page_test.cpp.
#pragma once

#include <string>
#include <vector>

#include "driver/arg.h"

namespace orvex {

// The whole page: NAME, SYNOPSIS, DESCRIPTION, the options section by
// section as the listing groups them, SETUP MODE, EXIT STATUS, FILES,
// ENVIRONMENT, EXAMPLES.
std::string man_page(const std::vector<arg::Option>& options, const std::string& usage_message);

// `text` made safe for a roff line: backslashes written as \e, hyphens as
// \-, and a line that would start with "." or "'" (a request) guarded by \&.
std::string roff_escape(const std::string& text);

}  // namespace orvex
