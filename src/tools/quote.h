// Texts written for people to edit and for the lexer to read back: every
// tool that writes a text into a TRA, D or TP2 file picks its delimiters
// here. The lexer knows two: ~text~ and "text"; a text holding both a tilde
// and a double quote has no written form, nor has a sound holding "]".
// Callers then write the text's strref where there is one, or warn and
// leave a comment. Covered by quote_test.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// "~text~", or "\"text\"" when the text holds a tilde; nullopt when it holds
// a double quote too.
std::optional<std::string> quoted_text(std::string_view text);
// "[sound]"; nullopt when the sound holds "]".
std::optional<std::string> quoted_sound(std::string_view sound);
// The text followed, when the sound is not empty, by " [sound]" (or by
// " []" for an empty sound when `empty_sound_brackets`); nullopt when
// either has no written form.
std::optional<std::string> quoted_text_and_sound(std::string_view text, std::string_view sound,
                                                 bool empty_sound_brackets = false);

}  // namespace orvex
