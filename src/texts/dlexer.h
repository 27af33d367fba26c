// The lexer of D, TRA, TP2 and installation-log files.
//
// Rules, longest match first; at equal length the earlier rule wins:
//   1. blanks, carriage returns and form feeds are skipped (each moves the
//      column by one); a tab moves it to the next multiple of 8; a line feed
//      starts a new line
//   2. "/*" opens a block comment; comments nest, "*/" closes the innermost;
//      end of input inside one is the error "unterminated comment"
//   3. "//" comments to the end of the line
//   4. punctuation: ( ) ? : + - * / = == > < >= <=
//   5. "[" any characters but "]" "]"       SOUND (the characters inside)
//   6. "~" any characters but "~" "~"       STRING (no escapes: a tilde
//      "\"" any characters but "\"" "\""    string holds no tilde)
//   7. a letter or digit, then letters, digits and _ . # -: a keyword when
//      the word is in the keyword table (exact case), else STRING; numbers
//      are identifiers too
//   8. "#" [-] digits STRING_REF, "!" [-] digits FORCED_STRING_REF,
//      "@" digits TRANS_REF; the number wraps modulo 2^32 as every game
//      number does
//   9. anything else is the error "invalid character [c]"
// An unterminated sound or string matches nothing longer than its opening
// character, so it is the invalid-character error at that character.
//
// Positions: the lexer keeps the line and column of the current parsing
// context (core/util_parsing.h) up to date, so that the positioned error report
// shows where the last token was; errors are reported through it. Comments
// are skipped in a loop, whatever their nesting depth. Covered by
// dlexer_test.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/run.h"
#include "texts/dlexer_tokens.h"

namespace orvex {

// Every token the lexer gives, end of input first. The grammars' token codes
// are derived from these (texts/dparser.h).
enum class TokenKind : int {
  END_OF_INPUT = 0,
#define ORVEX_VALUE_KIND(kind, type) kind,
#define ORVEX_PUNCTUATION_KIND(kind, text) kind,
#define ORVEX_KEYWORD_KIND(word) word,
  ORVEX_DLEXER_VALUE_TOKENS(ORVEX_VALUE_KIND)
  ORVEX_DLEXER_PUNCTUATION(ORVEX_PUNCTUATION_KIND)
  ORVEX_DLEXER_KEYWORDS(ORVEX_KEYWORD_KIND)
#undef ORVEX_VALUE_KIND
#undef ORVEX_PUNCTUATION_KIND
#undef ORVEX_KEYWORD_KIND
};

inline constexpr int kTokenKindCount = 1
#define ORVEX_COUNT_KIND(...) +1
    ORVEX_DLEXER_VALUE_TOKENS(ORVEX_COUNT_KIND) ORVEX_DLEXER_PUNCTUATION(ORVEX_COUNT_KIND)
        ORVEX_DLEXER_KEYWORDS(ORVEX_COUNT_KIND);
#undef ORVEX_COUNT_KIND

// The name of a kind as the grammars spell it ("STRING", "EQUALS", "BEGIN";
// "END_OF_INPUT").
const char* token_kind_name(TokenKind kind);
// The kind of a keyword (short forms give the kind they stand for); nullopt
// for any other word. Exact case.
std::optional<TokenKind> keyword_kind(std::string_view word);

// A place in a source: line and column, both from 1, and the byte offset in
// the lexer's text.
struct SourcePoint {
  int line = 1;
  int column = 1;
  size_t offset = 0;
};
// Where a token or a phrase of a source lies: from its first character to
// just after its last. The location type of every grammar.
struct SourceSpan {
  SourcePoint begin;
  SourcePoint end;
};

struct DToken {
  TokenKind kind = TokenKind::END_OF_INPUT;
  std::string text;    // STRING and SOUND
  int32_t number = 0;  // STRING_REF, TRANS_REF and FORCED_STRING_REF
  SourceSpan span;
};

class Dlexer {
 public:
  // Reads `buffer` from its position on; the parsing context of the buffer
  // must be the current one whenever a token is read.
  Dlexer(Run& run, LexBuffer& buffer) : run_(run), buffer_(buffer) {}

  // The next token; END_OF_INPUT at the end, and again after it. Lexical
  // errors are reported (positioned) and fail with SyntaxError.
  DToken next_token();

  Run& run() { return run_; }
  LexBuffer& buffer() { return buffer_; }

 private:
  Run& run_;
  LexBuffer& buffer_;
};

}  // namespace orvex
