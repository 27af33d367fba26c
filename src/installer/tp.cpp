// The TP2 entry point and the helpers of the grammar's actions.
#include "installer/tp.h"

#include "core/util_parsing.h"
#include "installer/tp2_parser.tab.h"

namespace orvex {

tp2::Tp2File parse_tp2_file(Run& run, LexBuffer& buffer) {
  Tp2Frame frame(run, buffer);
  // Actions resolve their texts when they run, against the language chosen
  // then and the game as the components before them left it.
  frame.text_mode = TextMode::kKeepAsWritten;
  tp2::Tp2File file;
  tp2_grammar::Parser parser(frame, file);
  parser.parse();
  return file;
}

tp2::Tp2File read_tp2_file(Run& run, const std::string& file_name) {
  return parse_file(run, file_name, "parsing .tp2 files",
                    [&](LexBuffer& buffer) { return parse_tp2_file(run, buffer); });
}

int32_t tp2_integer(Tp2Frame& frame, const SourceSpan& span, const std::string& text) {
  // The parser has read the next token already: the report must show this one.
  if (!parse_integer(text)) point_context_at(frame, span);
  return int_or_error(frame.run, text);
}

void tp2_enter_block(Tp2Frame& frame, const SourceSpan& span) {
  if (++frame.block_depth <= kMaxBlockDepth) return;
  point_context_at(frame, span);
  report_syntax_error(frame, "blocks nested more than " + std::to_string(kMaxBlockDepth) +
                                 " deep");
}

void tp2_leave_block(Tp2Frame& frame) { --frame.block_depth; }

void tp2_expression_too_deep(Tp2Frame& frame, const SourceSpan& span) {
  point_context_at(frame, span);
  report_syntax_error(frame, "expressions nested more than " +
                                 std::to_string(kMaxExpressionDepth) + " deep");
}

void tp2_check_run_close(Tp2Frame& frame, const SourceSpan& inner, const SourceSpan& close,
                         size_t content_begin) {
  if (inner.begin.offset == content_begin) return;
  // Only the middle of a conditional gets here, where Bison lists no
  // expected token: there are more than four.
  point_context_at(frame, close);
  report_syntax_error(frame, "syntax error, unexpected )");
}

}  // namespace orvex
