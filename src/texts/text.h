// Text references: every player-visible text of a source (a dialogue line, a
// script's string argument, an installer's string) as it stands between
// parsing and string resolution. Covered by text_test.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "resources/tlk.h"

namespace orvex {

struct TextStrref {
  int32_t strref = 0;
};
// A translation number (@N in source), looked up in the translation table.
struct TextTranslation {
  int32_t number = 0;
};
// The texts a forced text gives its entries.
using PlainTextRef = std::variant<TextStrref, LocalString, TextTranslation>;
// "!N text" as written, kept by a parse whose texts are resolved later (a TP2
// file, whose actions run against the game and translations of their time):
// resolving it makes the entries hold the text, the last strref first, and
// gives the first strref.
struct TextForced {
  std::vector<int32_t> strrefs;  // as written, never empty
  std::shared_ptr<const PlainTextRef> text;
};
// Only strrefs can be written to a game file; the others exist between
// parsing and string resolution.
using TextRef = std::variant<TextStrref, LocalString, TextTranslation, TextForced>;

// The strref of a resolved text; fails with "tlk_ify: ls" for a local string,
// "tlk_ify: ts" for a translation reference and "tlk_ify: fs" for a forced
// text.
int32_t text_strref(const TextRef& text);
// Equal kinds with equal values (all four fields of a local string).
bool same_text(const TextRef& a, const TextRef& b);
bool same_local(const LocalString& a, const LocalString& b);
// A forced text of the strrefs and text given.
TextForced forced_text(std::vector<int32_t> strrefs, const TextRef& text);
// The text a forced text gives, as a TextRef.
TextRef forced_target(const TextForced& forced);

}  // namespace orvex
