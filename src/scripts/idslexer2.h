// The plain tokeniser of IDS files: the tokens of idslexer.h, with words that
// go on with letters, digits, "_", space, "#", "'", "(", ")", ",", "-", ".",
// "/". It reads every table except ACTION and TRIGGER in games with
// SUBRACE.IDS, whose names may hold parentheses and commas ("Bob(NPC),A");
// "!" is an invalid character here.
// Covered by ids_test.cpp.
#pragma once

#include "scripts/idslexer.h"

namespace orvex {

bool is_plain_word_char(unsigned char c);
IdsLexer plain_ids_lexer(Run& run, LexBuffer& buffer);

}  // namespace orvex
