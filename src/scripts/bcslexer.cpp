// The tokeniser of compiled scripts.
#include "scripts/bcslexer.h"

#include <string>

#include "core/util_log.h"
#include "core/util_parsing.h"
#include "scripts/idslexer.h"

namespace orvex {

namespace {

bool is_keyword_char(unsigned char c) {
  return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '#' || c == '.' || c == '-';
}

// The keyword of a two-letter word, or false.
bool keyword_kind(std::string_view word, BcsTokenKind& kind) {
  if (word.size() != 2) return false;
  switch (word[0] << 8 | word[1]) {
    case 'S' << 8 | 'C': kind = BcsTokenKind::SC; return true;
    case 'C' << 8 | 'R': kind = BcsTokenKind::CR; return true;
    case 'C' << 8 | 'O': kind = BcsTokenKind::CO; return true;
    case 'T' << 8 | 'R': kind = BcsTokenKind::TR; return true;
    case 'R' << 8 | 'S': kind = BcsTokenKind::RS; return true;
    case 'R' << 8 | 'E': kind = BcsTokenKind::RE; return true;
    case 'A' << 8 | 'C': kind = BcsTokenKind::AC; return true;
    case 'O' << 8 | 'B': kind = BcsTokenKind::OB; return true;
    default: return false;
  }
}

}  // namespace

BcsToken BcsLexer::next() {
  ParseContext& context = current_context(run_);
  const std::string& text = buffer_.text;
  const size_t size = text.size();
  // The text ends with a NUL (std::string guarantees text[size]), which
  // stops every scan below, so reading one past a character is safe.
  const char* p = text.data();
  size_t i = buffer_.position;

  // Blanks and line feeds, the bulk of a compiled script, are skipped here
  // with the position kept as skip_blanks_and_comments keeps it; tabs and
  // comments are left to it.
  if (p[i] == ' ' || p[i] == '\n' || p[i] == '\r' || p[i] == '\f') {
    size_t last_start = buffer_.token_start, last_end = buffer_.token_end;
    int line = context.line, column = context.column, width = context.token_width;
    for (;;) {
      const char c = p[i];
      if (c == ' ' || c == '\f' || c == '\r') {
        last_start = i;
        do ++i;
        while (p[i] == ' ' || p[i] == '\f' || p[i] == '\r');
        last_end = i;
        width = static_cast<int>(i - last_start);
        column += width;
      } else if (c == '\n') {
        last_start = i;
        last_end = ++i;
        ++line;
        column = 1;
        width = 0;
      } else {
        break;
      }
    }
    buffer_.token_start = last_start;
    buffer_.token_end = last_end;
    buffer_.position = i;
    context.line = line;
    context.column = column;
    context.token_width = width;
  }
  if (p[i] == '\t' || p[i] == '/') {
    skip_blanks_and_comments(run_, context, buffer_);
    i = buffer_.position;
  }

  const size_t start = i;
  BcsToken token;
  if (start >= size) {
    take_token(context, buffer_, size, size);
    return token;
  }
  const unsigned char c = static_cast<unsigned char>(p[start]);

  if (starts_decimal(p, start)) {
    take_token(context, buffer_, start, read_decimal(p, start, token.number));
    token.kind = BcsTokenKind::Number;
    return token;
  }
  if (is_ascii_letter(c)) {
    size_t end = start + 1;
    while (is_keyword_char(static_cast<unsigned char>(p[end]))) ++end;
    take_token(context, buffer_, start, end);
    if (!keyword_kind(buffer_.last_token(), token.kind)) {
      lexer_error(run_, format("invalid keyword [%s]", std::string(buffer_.last_token()).c_str()));
    }
    return token;
  }
  if (c == '"' || c == '~') {
    size_t close = text.find(static_cast<char>(c), start + 1);
    if (close != std::string::npos) {
      take_string_token(run_, context, buffer_, start, close);
      token.kind = BcsTokenKind::String;
      token.text_start = static_cast<uint32_t>(start + 1);
      token.text_length = static_cast<uint32_t>(close - start - 1);
      return token;
    }
    // An unclosed string matches no rule; its delimiter is the bad character.
  }
  take_token(context, buffer_, start, start + 1);
  switch (c) {
    case '(': token.kind = BcsTokenKind::LeftParen; return token;
    case ')': token.kind = BcsTokenKind::RightParen; return token;
    case '[': token.kind = BcsTokenKind::LeftBracket; return token;
    case ']': token.kind = BcsTokenKind::RightBracket; return token;
    case '.': token.kind = BcsTokenKind::Dot; return token;
    case '!': token.kind = BcsTokenKind::Bang; return token;
    default:
      lexer_error(run_, format("invalid character [%s]", std::string(1, static_cast<char>(c)).c_str()));
  }
}

}  // namespace orvex
