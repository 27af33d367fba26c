// The TP2 language: the entry point of the TP2 grammar (tp2_parser.y) and
// the values its actions build. Covered by tp_test.cpp.
//
// A TP2 file parses whole into a tp2::Tp2File (tp_records.h): lists in
// source order, integers converted where the language needs them ("Not An
// Integer" at the token otherwise), ALLOW_MISSING names upper-cased, the
// entries of APPEND_COL and of ADD_KIT's 14th string split at blanks and
// tabs. The first syntax error ends the parse; there is no recovery.
//
// Operators of values, loosest first, each level left-associative:
//   AND;  OR;  + -;  * /;  ? : (a ? b : c ? d : e is (a ? b : c) ? d : e);
//   = > >= < <=;  prefix NOT.
// So 1 + 2 * 3 = 6 is 1 + (2 * (3 = 6)). ACTION_IF conditions: AND, then
// OR, then NOT.
//
// Depth. Lists (actions, patches, file pairs, strings) take no parser stack
// however long they are, and neither do long sums, runs of NOT (counted,
// not nested) or parentheses opened one right after the other (one run,
// see ParenRun): "NOT " a million times or a million "(" around a value
// parse in a few entries, into a flat record. Other nesting of expressions
// takes parser stack, about 200 bytes an entry: groups that open apart
// ("1 + (1 + (...") and conditionals inside conditionals ("1 ? 1 ? ...")
// may nest at most kMaxExpressionDepth deep together, a deeper one being
// the syntax error "expressions nested more than 1000 deep" at its "(" or
// "?". Blocks (the bodies of ACTION_IF, ELSE and WHILE) nest as records
// that the installer walks by recursion, so they may nest at most
// kMaxBlockDepth deep: a deeper block is the syntax error "blocks nested
// more than 1000 deep" at its BEGIN. No real mod comes near either limit;
// a hostile one can exhaust neither the call stack nor the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/run.h"
#include "installer/tp_records.h"
#include "texts/dparser.h"

namespace orvex {

inline constexpr int kMaxBlockDepth = 1000;
inline constexpr size_t kMaxExpressionDepth = 1000;

// The TP2 entry point of the parser frame: parses the buffer of the current
// parsing context (callers go through parse_file or parse_text). Errors are
// reported positioned and fail.
tp2::Tp2File parse_tp2_file(Run& run, LexBuffer& buffer);

// Parses the TP2 file ("parsing .tp2 files"); on failure the positioned
// report and "ERROR: parsing [file]: ..." are printed and the failure passes
// on.
tp2::Tp2File read_tp2_file(Run& run, const std::string& file_name);

// --- For the grammar's actions --------------------------------------------------

// Parentheses opened one right after the other ("(((") reach the grammar as
// one "(" (a run): a run's inner groups close with RUN_CLOSE, its last one
// with ")". Parentheses produce no node, so this changes nothing parsed, but
// a group nested a million deep costs one parser stack entry instead of a
// million (see value in tp2_parser.y).
struct ParenRun {
  uint32_t open = 1;         // its parentheses not closed yet
  size_t content_begin = 0;  // offset of the first token after them
};

struct Tp2Frame : DparserFrame {
  using DparserFrame::DparserFrame;
  int block_depth = 0;
  std::vector<ParenRun> paren_runs;
  bool after_open = false;  // the last token read was "("
  size_t open_conditionals = 0;  // "?" read, its ":" not yet
  // The action and patch lists being read, innermost last (the grammar
  // builds them here).
  std::vector<std::vector<tp2::Action>> action_lists;
  std::vector<std::vector<tp2::Patch>> patch_lists;
};

// An expression opens one group too many at the token at `span`.
[[noreturn]] void tp2_expression_too_deep(Tp2Frame& frame, const SourceSpan& span);

// The token function of the TP2 grammar: the lexer's tokens, with every run
// of "(" handed over as one, as described at ParenRun. Returns the token
// code; a run's inner ")" is `run_close`, with the run's content_begin as
// its value.
template <class Value>
int next_tp2_token(Tp2Frame& frame, Value& value, SourceSpan& span, int lparen, int rparen,
                   int run_close, int question, int colon) {
  for (;;) {
    const int code = next_parser_token(frame, value, span);
    if (code == lparen) {
      if (frame.after_open) {
        ++frame.paren_runs.back().open;
        continue;
      }
      if (frame.paren_runs.size() + frame.open_conditionals >= kMaxExpressionDepth) {
        tp2_expression_too_deep(frame, span);
      }
      frame.paren_runs.push_back(ParenRun{});
      frame.after_open = true;
      return code;
    }
    if (frame.after_open) {
      frame.paren_runs.back().content_begin = span.begin.offset;
      frame.after_open = false;
    }
    if (code == question) {
      if (frame.paren_runs.size() + frame.open_conditionals >= kMaxExpressionDepth) {
        tp2_expression_too_deep(frame, span);
      }
      ++frame.open_conditionals;
    }
    if (code == colon && frame.open_conditionals > 0) --frame.open_conditionals;
    if (code != rparen || frame.paren_runs.empty()) return code;
    ParenRun& run = frame.paren_runs.back();
    if (--run.open == 0) {
      frame.paren_runs.pop_back();
      return code;
    }
    value.template emplace<size_t>(run.content_begin);
    return run_close;
  }
}

// The integer written in the token at `span`; "Not An Integer" there when
// it is none.
int32_t tp2_integer(Tp2Frame& frame, const SourceSpan& span, const std::string& text);
// A block opens at the BEGIN at `span`; fails when that is one too deep.
void tp2_enter_block(Tp2Frame& frame, const SourceSpan& span);
void tp2_leave_block(Tp2Frame& frame);
// The value or condition at `inner`, closed by the RUN_CLOSE at `close`,
// must be all of its run's content (which begins at `content_begin`): in
// "((1 ? 2) : 3)" it is only "2", and the ")" is the syntax error that it
// would be with every parenthesis handed over.
void tp2_check_run_close(Tp2Frame& frame, const SourceSpan& inner, const SourceSpan& close,
                         size_t content_begin);

}  // namespace orvex
