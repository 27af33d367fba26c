/*
 * Compares text references, builds forced ones and takes the strref out of a resolved one. A
 * TextForced holds its inner text as a PlainTextRef, which has no forced alternative: forced_text
 * merges nested forced texts to keep it so, and same_text, which calls itself on the results of
 * forced_target, therefore goes only one level deep.
 */
#include "texts/text.h"

#include <utility>

#include "core/util_failure.h"

namespace orvex {

int32_t text_strref(const TextRef& text) {
  if (const auto* strref = std::get_if<TextStrref>(&text)) return strref->strref;
  if (std::holds_alternative<LocalString>(text)) throw Failure("tlk_ify: ls");
  if (std::holds_alternative<TextForced>(text)) throw Failure("tlk_ify: fs");
  throw Failure("tlk_ify: ts");
}

bool same_local(const LocalString& a, const LocalString& b) {
  return a.male_text == b.male_text && a.male_sound == b.male_sound &&
         a.female_text == b.female_text && a.female_sound == b.female_sound;
}

bool same_text(const TextRef& a, const TextRef& b) {
  // The kinds must be equal from here on, or the std::get calls below would throw.
  if (a.index() != b.index()) return false;
  if (const auto* s = std::get_if<TextStrref>(&a)) return s->strref == std::get<TextStrref>(b).strref;
  if (const auto* l = std::get_if<LocalString>(&a)) return same_local(*l, std::get<LocalString>(b));
  if (const auto* f = std::get_if<TextForced>(&a)) {
    const auto& g = std::get<TextForced>(b);
    return f->strrefs == g.strrefs && same_text(forced_target(*f), forced_target(g));
  }
  return std::get<TextTranslation>(a).number == std::get<TextTranslation>(b).number;
}

TextForced forced_text(std::vector<int32_t> strrefs, const TextRef& text) {
  // "!1 !2 ~x~" may reach here as !1 applied to the forced text "!2 ~x~":
  // one forced text of both strrefs.
  if (const auto* inner = std::get_if<TextForced>(&text)) {
    // The outer strrefs stay in front: !1 on "!2 ~x~" gives {1, 2}. The inner text is shared, not
    // copied.
    strrefs.insert(strrefs.end(), inner->strrefs.begin(), inner->strrefs.end());
    return TextForced{std::move(strrefs), inner->text};
  }
  PlainTextRef plain;
  if (const auto* strref = std::get_if<TextStrref>(&text)) {
    plain = *strref;
  } else if (const auto* local = std::get_if<LocalString>(&text)) {
    plain = *local;
  } else {
    // The forced case has returned above, so a translation is all that is left.
    plain = std::get<TextTranslation>(text);
  }
  return TextForced{std::move(strrefs), std::make_shared<const PlainTextRef>(std::move(plain))};
}

TextRef forced_target(const TextForced& forced) {
  return std::visit([](const auto& alternative) -> TextRef { return alternative; }, *forced.text);
}

}  // namespace orvex
