/*
 * Switches the recording of texts on and off in the run's TextsState, and appends to its sink
 * while a parse runs. The sink belongs to the caller and must outlive the recording, since only a
 * pointer to it is kept.
 */
#include "texts/text_spans.h"

#include "texts/dparser.h"
#include "texts/texts_state.h"

namespace orvex {

void record_text_spans(Run& run, std::vector<SpannedText>* sink, RecordedTexts texts) {
  if (sink) sink->clear();
  TextsState& state = texts_state(run);
  state.text_spans = sink;
  state.text_spans_taken = sink != nullptr && texts == RecordedTexts::kTaken;
}

TextRef noted_text(DparserFrame& frame, const SourceSpan& span, TextRef text) {
  if (std::vector<SpannedText>* sink = texts_state(frame.run).text_spans) {
    sink->push_back(SpannedText{span, text, &frame.lexer.buffer()});
  }
  return text;
}

void record_text(DparserFrame& frame, const SourceSpan& span, TextRef& text) {
  TextsState& state = texts_state(frame.run);
  if (state.text_spans == nullptr) return;
  if (!state.text_spans_taken) {
    note_text(frame, span, text);
    return;
  }
  state.text_spans->push_back(SpannedText{span, std::move(text), &frame.lexer.buffer()});
  // The parse still holds this text, so the moved-from value is replaced by a definite one.
  text = TextStrref{-1};
}

DparserFrame& texts_frame(DparserFrame& frame) {
  if (texts_state(frame.run).text_spans) frame.text_mode = TextMode::kKeepAsWritten;
  return frame;
}

}  // namespace orvex
