/*
 * Turns a text and its sound into delimited source, giving nullopt where the content clashes with
 * the delimiters; the combined form fails if either part does.
 */
#include "tools/quote.h"

namespace orvex {

std::optional<std::string> quoted_text(std::string_view text) {
  // The tilde is tried first, so plain text gets tildes and a~b gets double quotes; an empty text
  // gives ~~.
  for (char delimiter : {'~', '"'}) {
    if (text.find(delimiter) != std::string_view::npos) continue;
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += delimiter;
    quoted += text;
    quoted += delimiter;
    return quoted;
  }
  return std::nullopt;
}

std::optional<std::string> quoted_sound(std::string_view sound) {
  if (sound.find(']') != std::string_view::npos) return std::nullopt;
  return "[" + std::string(sound) + "]";
}

std::optional<std::string> quoted_text_and_sound(std::string_view text, std::string_view sound,
                                                 bool empty_sound_brackets) {
  std::optional<std::string> quoted = quoted_text(text);
  if (!quoted) return std::nullopt;
  if (sound.empty() && !empty_sound_brackets) return quoted;
  std::optional<std::string> bracketed = quoted_sound(sound);
  if (!bracketed) return std::nullopt;
  return *quoted + " " + *bracketed;
}

}  // namespace orvex
