// The tokeniser of script source.
#include "scripts/baflexer.h"

#include <cstring>

#include "core/util.h"
#include "scripts/idslexer.h"

namespace orvex {

namespace {

bool is_symbol_char(unsigned char c) {
  return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '#' || c == '-';
}

// The keyword a symbol spells in any case, or Symbol.
BafTokenKind keyword_kind(std::string_view word) {
  struct Keyword {
    std::string_view text;
    BafTokenKind kind;
  };
  static constexpr Keyword kKeywords[] = {
      {"IF", BafTokenKind::If},         {"THEN", BafTokenKind::Then},
      {"END", BafTokenKind::End},       {"RESPONSE", BafTokenKind::Response},
      {"ANYONE", BafTokenKind::Anyone}, {"ACTIONOVERRIDE", BafTokenKind::ActionOverride},
  };
  if (word.size() < 2 || word.size() > 14) return BafTokenKind::Symbol;
  for (const Keyword& keyword : kKeywords) {
    if (keyword.text.size() != word.size()) continue;
    size_t i = 0;
    // Symbols are ASCII, so upper-casing is a matter of a-z.
    while (i < word.size() && (word[i] & ~0x20) == keyword.text[i]) ++i;
    if (i == word.size()) return keyword.kind;
  }
  return BafTokenKind::Symbol;
}

}  // namespace

BafToken BafLexer::next() {
  ParseContext& context = current_context(run_);
  skip_blanks_and_comments(run_, context, buffer_);
  const std::string& text = buffer_.text;
  const size_t size = text.size();
  const size_t start = buffer_.position;
  BafToken token;
  if (start >= size) {
    take_token(context, buffer_, size, size);
    return token;
  }
  // The text ends with a NUL (std::string guarantees text[size]), which
  // stops every scan below.
  const char* p = text.data();
  auto at = [p](size_t i) { return static_cast<unsigned char>(p[i]); };
  const unsigned char c = at(start);

  if (c == '0' && p[start + 1] == 'x' && is_digit(at(start + 2))) {
    // Hexadecimal, but only decimal digits continue it.
    size_t end = start + 2;
    uint32_t value = 0;
    for (; is_digit(at(end)); ++end) value = value * 16 + (at(end) - '0');
    take_token(context, buffer_, start, end);
    token.kind = BafTokenKind::Integer;
    token.number = static_cast<int32_t>(value);
    return token;
  }
  if (is_digit(c) || (c == '-' && is_digit(at(start + 1)))) {
    size_t end = c == '-' ? start + 1 : start;
    uint32_t value = 0;
    for (; is_digit(at(end)); ++end) value = value * 10 + (at(end) - '0');
    if (c == '-') value = 0u - value;
    take_token(context, buffer_, start, end);
    token.kind = BafTokenKind::Integer;
    token.number = static_cast<int32_t>(value);
    return token;
  }
  if (is_ascii_letter(c)) {
    size_t end = start + 1;
    while (is_symbol_char(at(end))) ++end;
    take_token(context, buffer_, start, end);
    token.kind = keyword_kind(std::string_view(p + start, end - start));
    token.text_start = start;
    token.text_length = end - start;
    return token;
  }
  if (c == '"' || c == '~') {
    const size_t close = text.find(static_cast<char>(c), start + 1);
    if (close != std::string::npos) {
      if (std::memchr(p + start, '\n', close - start) == nullptr) {
        take_token(context, buffer_, start, close + 1);
      } else {
        buffer_.token_start = start;
        buffer_.token_end = buffer_.position = close + 1;
        context.token_width = 0;
        note_multiline_token(run_, buffer_);
      }
      token.kind = c == '"' ? BafTokenKind::String : BafTokenKind::TildeString;
      token.text_start = start + 1;
      token.text_length = close - start - 1;
      return token;
    }
    // An unclosed string matches no rule.
  }
  if (c == '@' && is_digit(at(start + 1))) {
    size_t end = start + 1;
    uint32_t value = 0;
    for (; is_digit(at(end)); ++end) value = value * 10 + (at(end) - '0');
    take_token(context, buffer_, start, end);
    token.kind = BafTokenKind::TransRef;
    token.number = static_cast<int32_t>(value);
    return token;
  }
  take_token(context, buffer_, start, start + 1);
  switch (c) {
    case '(': token.kind = BafTokenKind::LeftParen; return token;
    case ')': token.kind = BafTokenKind::RightParen; return token;
    case '[': token.kind = BafTokenKind::LeftBracket; return token;
    case ']': token.kind = BafTokenKind::RightBracket; return token;
    case '.': token.kind = BafTokenKind::Dot; return token;
    case ',': token.kind = BafTokenKind::Comma; return token;
    case '#': token.kind = BafTokenKind::Hash; return token;
    case '!': token.kind = BafTokenKind::Bang; return token;
    default:
      // No rule matches here; the failure's report shows this character.
      throw Failure("lexing: empty token");
  }
}

}  // namespace orvex
