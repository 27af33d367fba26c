// Text references: every player-visible text of a source (a dialogue line, a
// script's string argument, an installer's string) as it stands between
// parsing and string resolution. Covered by text_test.cpp.
#pragma once

#include <cstdint>
#include <variant>

#include "resources/tlk.h"

namespace orvex {

struct TextStrref {
  int32_t strref = 0;
};
// A translation number (@N in source), looked up in the translation table.
struct TextTranslation {
  int32_t number = 0;
};
// Only strrefs can be written to a game file; the other two exist between
// parsing and string resolution.
using TextRef = std::variant<TextStrref, LocalString, TextTranslation>;

// The strref of a resolved text; fails with "tlk_ify: ls" for a local string
// and "tlk_ify: ts" for a translation reference.
int32_t text_strref(const TextRef& text);
// Equal kinds with equal values (all four fields of a local string).
bool same_text(const TextRef& a, const TextRef& b);
bool same_local(const LocalString& a, const LocalString& b);

}  // namespace orvex
