// The tokenisers of IDS files. Both read the same tokens and differ only in
// the characters that continue a word: the prototype tokeniser (here) lets a
// word go on with letters, digits, "_", space, "!", "#", "'", "-", ".", "/",
// so that "HasItem(S:Item*)" splits at the parentheses; the plain tokeniser
// (idslexer2.h) takes "(", ")" and "," into words instead, for names such as
// "Bob(NPC),A", and cannot read prototypes.
//
// Tokens: NUMBER (an optional "-" and decimal digits, or "0x" and hex digits,
// wrapping modulo 2^32), WORD (a letter or "_" and word characters, trailing
// spaces dropped from its text), the single characters ( ) : * , . Blanks,
// "//" line comments and nesting "/* */" comments are skipped; anything else
// is the lexer error "invalid character [%s]".
// Covered by ids_test.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "core/run.h"

namespace orvex {

enum class IdsTokenKind { Number, Word, LeftParen, RightParen, Colon, Star, Comma, End };

struct IdsToken {
  IdsTokenKind kind = IdsTokenKind::End;
  int32_t number = 0;  // NUMBER
  std::string text;    // WORD, without trailing spaces
};

using WordCharTest = bool (*)(unsigned char);

// Skips the blanks and comments at the reading position, keeping the current
// parsing context's line and column (a tab moves the column to the next
// multiple of 8). An unterminated "/*" comment is the lexer error
// "unterminated comment". Shared with the compiled-script tokeniser, whose
// blanks and comments are those of IDS files.
void skip_blanks_and_comments(Run& run, LexBuffer& buffer);
// The same with the current context already at hand.
void skip_blanks_and_comments(Run& run, ParseContext& context, LexBuffer& buffer);
// The token [start, end) of the buffer is read: the buffer goes on after it,
// and the context's column moves over it (as note_token does).
inline void take_token(ParseContext& context, LexBuffer& buffer, size_t start, size_t end) {
  buffer.token_start = start;
  buffer.token_end = end;
  buffer.position = end;
  context.token_width = static_cast<int>(end - start);
  context.column += context.token_width;
}

// The quoted string from `start` to its closing delimiter at `close` is
// read as the token; one that spans lines gets the width of its own last
// line (see start_token).
void take_string_token(Run& run, ParseContext& context, LexBuffer& buffer, size_t start,
                       size_t close);

// Starts the width of a token that may span lines (a string, a block
// comment) at 0, before note_multiline_token counts its characters: the
// width reported for it is then its own, not added to the last token's.
void start_token(Run& run);

inline bool is_ascii_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// True when a decimal number starts at `start` of a NUL-terminated text: a
// digit, or a "-" and a digit.
inline bool starts_decimal(const char* p, size_t start) {
  const auto c = static_cast<unsigned char>(p[start]);
  return is_digit(c) || (c == '-' && is_digit(static_cast<unsigned char>(p[start + 1])));
}
// Reads the decimal number that starts at `start` (see starts_decimal),
// wrapping modulo 2^32, into `number`; returns where the number ends.
inline size_t read_decimal(const char* p, size_t start, int32_t& number) {
  const bool negative = p[start] == '-';
  size_t end = negative ? start + 1 : start;
  uint32_t value = 0;
  for (; is_digit(static_cast<unsigned char>(p[end])); ++end) {
    value = value * 10 + static_cast<uint32_t>(p[end] - '0');
  }
  number = static_cast<int32_t>(negative ? 0u - value : value);
  return end;
}

// Reads the tokens of one IDS text; the text's parsing context must be the
// current one.
class IdsLexer {
 public:
  IdsLexer(Run& run, LexBuffer& buffer, WordCharTest word_char)
      : run_(run), buffer_(buffer), word_char_(word_char) {}

  IdsToken next();

  // A reading position to come back to after looking ahead.
  struct Mark {
    size_t position, token_start, token_end;
    int line, column, token_width;
  };
  Mark mark() const;
  void reset(const Mark& mark);

 private:
  Run& run_;
  LexBuffer& buffer_;
  WordCharTest word_char_;
};

bool is_prototype_word_char(unsigned char c);
// The tokeniser of ACTION.IDS and TRIGGER.IDS, and of every table of a game
// without SUBRACE.IDS.
IdsLexer prototype_ids_lexer(Run& run, LexBuffer& buffer);

}  // namespace orvex
