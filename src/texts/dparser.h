// The parser frame shared by the grammars of D, TRA, TP2 and installation-log
// files: what a Bison grammar's token function, error report and `text`
// actions call. docs/texts.md explains how a grammar is added on it.
//
// Every grammar is a Bison C++ parser (lalr1.cc, variant values, locations
// of type SourceSpan) whose parameter `frame` is a DparserFrame (or a struct
// derived from it). Its token declarations are generated from the lexer's
// token list, with token code kFirstTokenCode + kind - 1 for every kind, so
// that next_parser_token hands the lexer's tokens over without a table.
// Covered by dparser_test.cpp and tra_test.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/run.h"
#include "core/util_failure.h"
#include "texts/dlexer.h"
#include "texts/text.h"

namespace orvex {

// The code of the grammar token of TokenKind 1; end of input is 0.
inline constexpr int kFirstTokenCode = 258;

// Whether a parse resolves its texts as it reads them (translation references
// against the resolution target's translations, forced strings set at once)
// or keeps them as written, for a source whose texts are resolved when they
// are used (a TP2 file's actions run later, against the translations of
// their time, and the TRA files loaded for them).
enum class TextMode { kResolve, kKeepAsWritten };

struct DparserFrame {
  DparserFrame(Run& run_context, LexBuffer& buffer) : run(run_context), lexer(run_context, buffer) {}
  Run& run;
  Dlexer lexer;
  TextMode text_mode = TextMode::kResolve;
};

// Runs grammar `Parser` over the whole buffer on a DparserFrame and returns
// the entries its actions put in the list it is given, in source order: the
// entry point of a grammar whose result is such a list (TRA files,
// installation logs). `expected_entries` is room made in the list before
// the parse, so that a big file's list is not moved as it grows.
template <class Parser, class Entry>
std::vector<Entry> parse_entries(Run& run, LexBuffer& buffer,
                                 TextMode text_mode = TextMode::kResolve,
                                 size_t expected_entries = 0) {
  DparserFrame frame(run, buffer);
  frame.text_mode = text_mode;
  std::vector<Entry> entries;
  entries.reserve(expected_entries);
  Parser parser(frame, entries);
  parser.parse();
  return entries;
}

// The token function of every grammar: the next token of the frame's lexer,
// its value stored in `value` (a Bison variant) and its place in `span`.
template <class Value>
int next_parser_token(DparserFrame& frame, Value& value, SourceSpan& span) {
  DToken token = frame.lexer.next_token();
  span = token.span;
  switch (token.kind) {
    case TokenKind::END_OF_INPUT:
      return 0;
    case TokenKind::STRING:
    case TokenKind::SOUND:
      value.template emplace<std::string>(std::move(token.text));
      break;
    case TokenKind::STRING_REF:
    case TokenKind::TRANS_REF:
    case TokenKind::FORCED_STRING_REF:
      value.template emplace<int32_t>(token.number);
      break;
    default:
      break;
  }
  return kFirstTokenCode + static_cast<int>(token.kind) - 1;
}

// A grammar's syntax error: the positioned report ("PARSE"), then
// SyntaxError. Every grammar's Parser::error calls this.
[[noreturn]] void report_syntax_error(DparserFrame& frame, const std::string& message);

// Makes the span the last token of the current parsing context, so that a
// report made now shows it (line, columns, "Near Text"). A span over several
// lines is shown at its first line.
void point_context_at(DparserFrame& frame, const SourceSpan& span);

// Runs f(); a failure leaves with the context pointing at `span`. For
// grammar actions that may fail: the parser has already read the token
// after the phrase, and the report should show the phrase.
template <class F>
decltype(auto) within(DparserFrame& frame, const SourceSpan& span, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const Failure&) {
    point_context_at(frame, span);
    throw;
  }
}

// --- Values of the `text` production (texts/text_production.yy) -------------

// A text on a parser's stack. A local string is four strings, and a text
// passes through the stack's entries several times between the tokens it is
// made of and the record that keeps it; boxed, each of those moves is a
// pointer's, and the text itself is moved twice, into its box and out of it.
using TextBox = std::unique_ptr<TextRef>;
inline TextBox box(TextRef text) { return std::make_unique<TextRef>(std::move(text)); }
// The text, moved out of its box (which keeps a moved-from text); an empty
// box holds the strref -1 that a text taken by a record leaves.
inline TextRef unbox(TextBox& text) { return text ? std::move(*text) : TextStrref{-1}; }
// The text boxed, after record_text (texts/text_spans.h) on it; an empty box
// when the record took it.
TextBox recorded(DparserFrame& frame, const SourceSpan& span, TextRef text);

// STRING [SOUND]: male and female text the same.
TextRef text_of_string(DparserFrame& frame, std::string text, std::string sound);
// STRING [SOUND] STRING [SOUND]: the male pair, then the female pair.
TextRef text_of_strings(DparserFrame& frame, std::string male, std::string male_sound,
                        std::string female, std::string female_sound);
// STRING_REF.
TextRef text_of_strref(int32_t strref);
// noted_text (texts/text_spans.h) on the text where it lies, copying it into
// the record: a text is four strings, and moving one in and out of a call
// for every text of a source showed in the profiles.
void note_text(DparserFrame& frame, const SourceSpan& span, TextRef& text);
// TRANS_REF: resolved at once when a game is the resolution target and the
// frame resolves its texts.
TextRef text_of_translation(DparserFrame& frame, const SourceSpan& span, int32_t number);
// FORCED_STRING_REF ... FORCED_STRING_REF text: the strref of the first,
// after every forced string was set, the last (innermost) first; a frame
// that keeps its texts as written gets the forced text (TextForced).
TextRef text_of_forced(DparserFrame& frame, const SourceSpan& span,
                       const std::vector<int32_t>& strrefs, TextRef text);

}  // namespace orvex
