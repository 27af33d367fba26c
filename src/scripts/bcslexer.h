// The tokeniser of compiled scripts (BCS text).
//
// Tokens: the keywords SC CR CO TR RS RE AC OB (a letter followed by
// letters, digits, "_", "#", "." or "-" that is none of them is the lexer
// error "invalid keyword [%s]"); numbers (an optional "-" and decimal
// digits, wrapping modulo 2^32); strings "..." or ~...~ without escapes,
// which may span lines; the single characters ( ) [ ] . !. Blanks and
// comments are those of IDS files; any other character is the lexer error
// "invalid character [%s]".
// Covered by bcs_test.cpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/run.h"

namespace orvex {

enum class BcsTokenKind {
  SC, CR, CO, TR, RS, RE, AC, OB,
  Number, String,
  LeftParen, RightParen, LeftBracket, RightBracket, Dot, Bang,
  End,
};

// Small enough to travel in registers: a String's text is given by its
// place in the lexer's text (BcsLexer::text).
struct BcsToken {
  BcsTokenKind kind = BcsTokenKind::End;
  int32_t number = 0;         // Number
  uint32_t text_start = 0;    // String, without its delimiters
  uint32_t text_length = 0;
};

// Reads the tokens of one BCS text; the text's parsing context must be the
// current one while it is used.
class BcsLexer {
 public:
  BcsLexer(Run& run, LexBuffer& buffer) : run_(run), buffer_(buffer) {}
  BcsToken next();
  std::string_view text(const BcsToken& token) const {
    return std::string_view(buffer_.text).substr(token.text_start, token.text_length);
  }

 private:
  Run& run_;
  LexBuffer& buffer_;
};

}  // namespace orvex
