// The plain tokeniser of IDS files.
#include "scripts/idslexer2.h"

namespace orvex {

// Tests only how a word goes on: it must still begin with a letter or "_", so a "(" that stands
// first remains a LeftParen token.
bool is_plain_word_char(unsigned char c) {
  if (is_ascii_letter(c) || is_digit(c)) return true;
  switch (c) {
    case '_': case ' ': case '#': case '\'': case '(': case ')': case ',': case '-': case '.':
    case '/':
      return true;
    default:
      return false;
  }
}

IdsLexer plain_ids_lexer(Run& run, LexBuffer& buffer) {
  return IdsLexer(run, buffer, is_plain_word_char);
}

}  // namespace orvex
