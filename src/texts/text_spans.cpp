#include "texts/text_spans.h"

#include "texts/dparser.h"
#include "texts/texts_state.h"

namespace orvex {

void record_text_spans(Run& run, std::vector<SpannedText>* sink) {
  if (sink) sink->clear();
  texts_state(run).text_spans = sink;
}

TextRef noted_text(DparserFrame& frame, const SourceSpan& span, TextRef text) {
  if (std::vector<SpannedText>* sink = texts_state(frame.run).text_spans) {
    sink->push_back(SpannedText{span, text, &frame.lexer.buffer()});
  }
  return text;
}

DparserFrame& texts_frame(DparserFrame& frame) {
  if (texts_state(frame.run).text_spans) frame.text_mode = TextMode::kKeepAsWritten;
  return frame;
}

}  // namespace orvex
