// The tokeniser of compiled scripts.
#include "scripts/bcslexer.h"

#include <string>

#include "driver/util.h"
#include "scripts/idslexer.h"

namespace orvex {

namespace {

bool is_keyword_char(unsigned char c) {
  return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '#' || c == '.' || c == '-';
}

bool keyword_kind(std::string_view word, BcsTokenKind& kind) {
  if (word.size() != 2) return false;
  static constexpr struct {
    const char* text;
    BcsTokenKind kind;
  } kKeywords[] = {
      {"SC", BcsTokenKind::SC}, {"CR", BcsTokenKind::CR}, {"CO", BcsTokenKind::CO},
      {"TR", BcsTokenKind::TR}, {"RS", BcsTokenKind::RS}, {"RE", BcsTokenKind::RE},
      {"AC", BcsTokenKind::AC}, {"OB", BcsTokenKind::OB},
  };
  for (const auto& keyword : kKeywords) {
    if (word == keyword.text) {
      kind = keyword.kind;
      return true;
    }
  }
  return false;
}

}  // namespace

BcsToken BcsLexer::next() {
  skip_blanks_and_comments(run_, buffer_);
  const std::string& text = buffer_.text;
  const size_t size = text.size();
  const size_t start = buffer_.position;
  auto at = [&](size_t i) -> unsigned char {
    return i < size ? static_cast<unsigned char>(text[i]) : 0;
  };
  auto take = [&](size_t end) {
    buffer_.token_start = start;
    buffer_.token_end = end;
    buffer_.position = end;
  };
  BcsToken token;
  if (start >= size) {
    take(size);
    note_token(run_, buffer_);
    return token;
  }
  const unsigned char c = at(start);

  if (is_digit(c) || (c == '-' && is_digit(at(start + 1)))) {
    size_t end = c == '-' ? start + 1 : start;
    uint32_t value = 0;
    for (; is_digit(at(end)); ++end) value = value * 10 + (at(end) - '0');
    if (c == '-') value = 0u - value;
    take(end);
    note_token(run_, buffer_);
    token.kind = BcsTokenKind::Number;
    token.number = static_cast<int32_t>(value);
    return token;
  }
  if (is_ascii_letter(c)) {
    size_t end = start + 1;
    while (is_keyword_char(at(end))) ++end;
    take(end);
    note_token(run_, buffer_);
    if (!keyword_kind(buffer_.last_token(), token.kind)) {
      lexer_error(run_, format("invalid keyword [%s]", std::string(buffer_.last_token()).c_str()));
    }
    return token;
  }
  if (c == '"' || c == '~') {
    size_t close = text.find(static_cast<char>(c), start + 1);
    if (close != std::string::npos) {
      take(close + 1);
      note_multiline_token(run_, buffer_);
      token.kind = BcsTokenKind::String;
      token.text = std::string_view(text).substr(start + 1, close - start - 1);
      return token;
    }
    // An unclosed string matches no rule; its delimiter is the bad character.
  }
  take(start + 1);
  note_token(run_, buffer_);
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
