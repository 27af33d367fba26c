#include "texts/dparser.h"

#include "core/util_parsing.h"
#include "texts/text_spans.h"
#include "texts/texts_state.h"
#include "texts/translations.h"

namespace orvex {

void report_syntax_error(DparserFrame& frame, const std::string& message) {
  syntax_error(frame.run, message);
}

void point_context_at(DparserFrame& frame, const SourceSpan& span) {
  LexBuffer& buffer = frame.lexer.buffer();
  // A span that does not fit the buffer leaves the context as it was, so the token offsets stay
  // within the text.
  if (span.begin.offset > span.end.offset || span.end.offset > buffer.text.size()) return;
  ParseContext& context = current_context(frame.run);
  buffer.token_start = span.begin.offset;
  buffer.token_end = span.end.offset;
  context.line = span.begin.line;
  if (span.end.line == span.begin.line) {
    // The context holds the column after the token and its width: a span from column 4 to 7 gives
    // column 7 and width 3.
    context.column = span.end.column;
    context.token_width = span.end.column - span.begin.column;
  } else {
    context.column = span.begin.column + 1;
    context.token_width = 1;
  }
}

// The local string is built in place in the result, the strings moved in:
// every text of a source passes here, and a LocalString is four strings to
// move or copy. The female half of a single text is the one copy needed.
TextRef text_of_string(DparserFrame& frame, std::string text, std::string sound) {
  // Braces: the copies are made before the moves (and Clang before 16 has
  // no parenthesized aggregate initialization).
  TextRef result(LocalString{text, sound, std::move(text), std::move(sound)});
  note_local_string(frame.run, *std::get_if<LocalString>(&result));
  return result;
}

TextRef text_of_strings(DparserFrame& frame, std::string male, std::string male_sound,
                        std::string female, std::string female_sound) {
  TextRef result(LocalString{std::move(male), std::move(male_sound), std::move(female),
                             std::move(female_sound)});
  note_local_string(frame.run, *std::get_if<LocalString>(&result));
  return result;
}

TextRef text_of_strref(int32_t strref) { return TextStrref{strref}; }

TextBox recorded(DparserFrame& frame, const SourceSpan& span, TextRef text) {
  const TextsState& state = texts_state(frame.run);
  if (state.text_spans != nullptr && state.text_spans_taken) {
    record_text(frame, span, text);
    return nullptr;
  }
  TextBox result = box(std::move(text));
  record_text(frame, span, *result);
  return result;
}

void note_text(DparserFrame& frame, const SourceSpan& span, TextRef& text) {
  // As noted_text records it, with the one copy the record needs.
  if (std::vector<SpannedText>* sink = texts_state(frame.run).text_spans) {
    sink->push_back(SpannedText{span, text, &frame.lexer.buffer()});
  }
}

TextRef text_of_translation(DparserFrame& frame, const SourceSpan& span, int32_t number) {
  if (frame.text_mode == TextMode::kKeepAsWritten) return TextTranslation{number};
  return within(frame, span,
                [&] { return resolve_text_if_game(frame.run, TextTranslation{number}); });
}

TextRef text_of_forced(DparserFrame& frame, const SourceSpan& span,
                       const std::vector<int32_t>& strrefs, TextRef text) {
  if (frame.text_mode == TextMode::kKeepAsWritten) return forced_text(strrefs, text);
  return within(frame, span, [&] {
    for (auto it = strrefs.rbegin(); it != strrefs.rend(); ++it) {
      set_forced_string(frame.run, *it, text);
      text = TextStrref{*it};
    }
    return text;
  });
}

}  // namespace orvex
