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
// however long they are; an expression takes parser stack (heap memory) in
// proportion to its nesting, and its record is flat. Blocks (the bodies of
// ACTION_IF, ELSE and WHILE) nest as records that the installer walks by
// recursion, so they may nest at most kMaxBlockDepth deep: a deeper block
// is the syntax error "blocks nested more than 1000 deep" at its BEGIN. No
// real mod comes near; a hostile one cannot exhaust the call stack.
#pragma once

#include <string>

#include "core/run.h"
#include "installer/tp_records.h"
#include "texts/dparser.h"

namespace orvex {

inline constexpr int kMaxBlockDepth = 1000;

// The TP2 entry point of the parser frame: parses the buffer of the current
// parsing context (callers go through parse_file or parse_text). Errors are
// reported positioned and fail.
tp2::Tp2File parse_tp2_file(Run& run, LexBuffer& buffer);

// Parses the TP2 file ("parsing .tp2 files"); on failure the positioned
// report and "ERROR: parsing [file]: ..." are printed and the failure passes
// on.
tp2::Tp2File read_tp2_file(Run& run, const std::string& file_name);

// --- For the grammar's actions --------------------------------------------------

struct Tp2Frame : DparserFrame {
  using DparserFrame::DparserFrame;
  int block_depth = 0;
};

// The integer written in the token at `span`; "Not An Integer" there when
// it is none.
int32_t tp2_integer(Tp2Frame& frame, const SourceSpan& span, const std::string& text);
// A block opens at the BEGIN at `span`; fails when that is one too deep.
void tp2_enter_block(Tp2Frame& frame, const SourceSpan& span);
void tp2_leave_block(Tp2Frame& frame);

}  // namespace orvex
