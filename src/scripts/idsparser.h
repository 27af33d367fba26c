// The grammar of IDS files (after the header line), over either tokeniser:
//   file     = [WORD] entry*                 the leading word is ignored
//   entry    = NUMBER name ["(" argument* ")"]
//   name     = WORD*                         joined with nothing between
//   argument = type ":" name ["*"] name [","]   argument name, then table
//   type     = WORD (exactly A, I, O, P or S) | NUMBER (an Object argument)
// A word after the "*" that is followed by ":" starts the next argument, so
// "(I:A*I:B*)" lists two arguments. Errors: "syntax error" and
// "unknown argument type [%s]", through the positioned report.
// Covered by ids_test.cpp.
#pragma once

#include <vector>

#include "scripts/ids.h"
#include "scripts/idslexer.h"

namespace orvex {

// Every entry of the text the lexer reads, in file order.
std::vector<IdsEntry> parse_ids(Run& run, IdsLexer& lexer);

}  // namespace orvex
