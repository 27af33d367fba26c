/*
 * Reads and compares text references by their kind. A reference that is not yet a strref makes
 * text_strref throw, so no number can be mistaken for one.
 */
#include "texts/text.h"

#include "core/util_failure.h"

namespace orvex {

int32_t text_strref(const TextRef& text) {
  if (const auto* strref = std::get_if<TextStrref>(&text)) return strref->strref;
  if (std::holds_alternative<LocalString>(text)) throw Failure("tlk_ify: ls");
  throw Failure("tlk_ify: ts");
}

bool same_local(const LocalString& a, const LocalString& b) {
  return a.male_text == b.male_text && a.male_sound == b.male_sound &&
         a.female_text == b.female_text && a.female_sound == b.female_sound;
}

bool same_text(const TextRef& a, const TextRef& b) {
  // Strref 4 and translation 4 already differ here; past this line b holds the same kind as a, so
  // std::get on it cannot throw.
  if (a.index() != b.index()) return false;
  if (const auto* s = std::get_if<TextStrref>(&a)) return s->strref == std::get<TextStrref>(b).strref;
  if (const auto* l = std::get_if<LocalString>(&a)) return same_local(*l, std::get<LocalString>(b));
  return std::get<TextTranslation>(a).number == std::get<TextTranslation>(b).number;
}

}  // namespace orvex
