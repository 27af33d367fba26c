// The tokeniser of script source (BAF).
//
// Tokens:
//   keywords  IF THEN END RESPONSE ANYONE ACTIONOVERRIDE, in any case (a
//             symbol whose upper-case text is one of them), so no trigger
//             or action can be named like one
//   SYMBOL    a letter followed by letters, digits, "_", "#" and "-"
//   INTEGER   an optional "-" and decimal digits; or "0x" followed by
//             decimal digits only, read as hexadecimal (0x10 is 16, while
//             0x1F is the INTEGER 1 followed by the SYMBOL F); wraps
//             modulo 2^32
//   STRING    "..." and TILDE_STRING ~...~: no delimiter inside, no
//             escapes, may span lines; the delimiters are removed
//   TRANS_REF "@" and decimal digits: the number
//   ( ) [ ] . , # !
// Blanks and comments are those of IDS files: space, form feed, carriage
// return, tab (the column moves to the next multiple of 8), line feed, "//"
// to the end of the line, nesting "/* */" with the lexer error
// "unterminated comment". Any other character (a "%", a "-" without a digit,
// an unclosed string) is the failure "lexing: empty token", positioned at
// that character.
// Covered by bafparser_test.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/run.h"

namespace orvex {

enum class BafTokenKind {
  If, Then, End, Response, Anyone, ActionOverride,
  Symbol, Integer, String, TildeString, TransRef,
  LeftParen, RightParen, LeftBracket, RightBracket, Dot, Comma, Hash, Bang,
  Eof,
};

// A token's text (SYMBOL, STRING and TILDE_STRING, without delimiters) is
// given by its place in the lexer's text (BafLexer::text).
struct BafToken {
  BafTokenKind kind = BafTokenKind::Eof;
  int32_t number = 0;  // INTEGER, TRANS_REF
  size_t text_start = 0;
  size_t text_length = 0;
};

// The single-character tokens, by byte; Eof for every other byte.
inline constexpr std::array<BafTokenKind, 256> kBafPunctuation = [] {
  std::array<BafTokenKind, 256> table{};
  table.fill(BafTokenKind::Eof);
  table['('] = BafTokenKind::LeftParen;
  table[')'] = BafTokenKind::RightParen;
  table['['] = BafTokenKind::LeftBracket;
  table[']'] = BafTokenKind::RightBracket;
  table['.'] = BafTokenKind::Dot;
  table[','] = BafTokenKind::Comma;
  table['#'] = BafTokenKind::Hash;
  table['!'] = BafTokenKind::Bang;
  return table;
}();

// Reads the tokens of one BAF text; the text's parsing context must be the
// current one while it is used.
class BafLexer {
 public:
  BafLexer(Run& run, LexBuffer& buffer) : run_(run), buffer_(buffer) {}

  BafToken next() {
    // Punctuation right after the last token, half of all tokens, is read
    // here; next_token() does the rest. (The text ends with a NUL, which is
    // no punctuation.)
    const size_t start = buffer_.position;
    const BafTokenKind single =
        kBafPunctuation[static_cast<unsigned char>(buffer_.text.data()[start])];
    if (single == BafTokenKind::Eof) return next_token();
    ParseContext& context = run_.util.contexts.back();
    buffer_.token_start = start;
    buffer_.token_end = buffer_.position = start + 1;
    context.token_width = 1;
    context.column += 1;
    BafToken token;
    token.kind = single;
    return token;
  }
  std::string_view text(const BafToken& token) const {
    return std::string_view(buffer_.text).substr(token.text_start, token.text_length);
  }

 private:
  BafToken next_token();

  Run& run_;
  LexBuffer& buffer_;
};

// Whether the text reads back as one SYMBOL token: an ASCII letter, then
// letters, digits, "_", "#" and "-", and no keyword in any case. The script
// printer writes IDS names only where they do.
bool is_baf_symbol(std::string_view text);

}  // namespace orvex
