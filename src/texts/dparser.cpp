#include "texts/dparser.h"

#include "core/util.h"
#include "texts/translations.h"

namespace orvex {

void report_syntax_error(DparserFrame& frame, const std::string& message) {
  syntax_error(frame.run, message);
}

TextRef text_of_string(DparserFrame& frame, std::string text, std::string sound) {
  LocalString local{text, sound, std::move(text), std::move(sound)};
  note_local_string(frame.run, local);
  return local;
}

TextRef text_of_strings(DparserFrame& frame, std::string male, std::string male_sound,
                        std::string female, std::string female_sound) {
  LocalString local{std::move(male), std::move(male_sound), std::move(female),
                    std::move(female_sound)};
  note_local_string(frame.run, local);
  return local;
}

TextRef text_of_strref(int32_t strref) { return TextStrref{strref}; }

TextRef text_of_translation(DparserFrame& frame, int32_t number) {
  return resolve_text_if_game(frame.run, TextTranslation{number});
}

TextRef text_of_forced(DparserFrame& frame, const std::vector<int32_t>& strrefs, TextRef text) {
  for (auto it = strrefs.rbegin(); it != strrefs.rend(); ++it) {
    set_forced_string(frame.run, *it, text);
    text = TextStrref{*it};
  }
  return text;
}

}  // namespace orvex
