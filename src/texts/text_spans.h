// Where each text of a source was written: the authoring tools that rewrite
// a source's texts in place (moving them into a TRA file, forcing their
// strrefs) ask the parser for the span of every text it builds, and rewrite
// exactly those bytes, so that file names, script strings and the other
// strings of the source are never touched. Covered by
// tools/traify_test.cpp, which rewrites sources through it.
#pragma once

#include <vector>

#include "core/run.h"
#include "core/util_state.h"
#include "texts/dlexer.h"
#include "texts/text.h"

namespace orvex {

struct DparserFrame;

// One text of a parsed source as written: the span covers the whole text,
// its forced strrefs included ("!3 ~Hello~ [SND]"), in `buffer`'s text.
struct SpannedText {
  SourceSpan span;
  TextRef text;
  const LexBuffer* buffer = nullptr;
};

// Starts recording into `sink` (emptied first); nullptr stops. While
// recording, parses keep their texts as written: translation references
// unresolved, forced strrefs not set.
//
// `taken`: the caller reads the parse for its record alone (a tool that
// rewrites a D or TP2 file drops what the parse built), so the texts of the
// grammars' `text` production are moved into the record, and the parse keeps
// a strref of -1 in their place: no copy of each text is made and freed.
// The TRA entry reader's entries are its result and always keep theirs.
enum class RecordedTexts { kCopied, kTaken };
void record_text_spans(Run& run, std::vector<SpannedText>* sink,
                       RecordedTexts texts = RecordedTexts::kCopied);

// --- Used by the `text` production (texts/text_production.yy) ------------------

// The text, recorded with its span when recording is on.
TextRef noted_text(DparserFrame& frame, const SourceSpan& span, TextRef text);
// The text where it lies, recorded with its span when recording is on: copied
// into the record, or moved there when the record takes the texts.
void record_text(DparserFrame& frame, const SourceSpan& span, TextRef& text);
// The frame, made to keep its texts when recording is on.
DparserFrame& texts_frame(DparserFrame& frame);

}  // namespace orvex
