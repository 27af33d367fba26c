// The tokeniser of script source.
#include "scripts/baflexer.h"

#include <array>

#include "core/util_parsing.h"
#include "scripts/idslexer.h"

namespace orvex {

namespace {

// The characters that continue a symbol, by byte: letters, digits, "_",
// "#" and "-".
constexpr std::array<bool, 256> kSymbolChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                    (c >= '0' && c <= '9') || c == '_' || c == '#' || c == '-';
  }
  return table;
}();

// The keyword a symbol spells in any case, or Symbol. Keywords differ in
// length, so the length picks the one to compare with.
BafTokenKind keyword_kind(std::string_view word) {
  std::string_view keyword;
  BafTokenKind kind;
  switch (word.size()) {
    case 2: keyword = "IF", kind = BafTokenKind::If; break;
    case 3: keyword = "END", kind = BafTokenKind::End; break;
    case 4: keyword = "THEN", kind = BafTokenKind::Then; break;
    case 6: keyword = "ANYONE", kind = BafTokenKind::Anyone; break;
    case 8: keyword = "RESPONSE", kind = BafTokenKind::Response; break;
    case 14: keyword = "ACTIONOVERRIDE", kind = BafTokenKind::ActionOverride; break;
    default: return BafTokenKind::Symbol;
  }
  // Symbols are ASCII, so upper-casing is a matter of a-z; clearing bit 5
  // of anything else never gives a capital letter.
  for (size_t i = 0; i < word.size(); ++i) {
    if ((word[i] & ~0x20) != keyword[i]) return BafTokenKind::Symbol;
  }
  return kind;
}

}  // namespace

bool is_baf_symbol(std::string_view text) {
  if (text.empty() || !is_ascii_letter(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!kSymbolChars[static_cast<unsigned char>(c)]) return false;
  }
  return keyword_kind(text) == BafTokenKind::Symbol;
}

BafToken BafLexer::next_token() {
  // A parse always has its context on top of the stack (and other parses
  // that run meanwhile, an IDS table loading, pop theirs before returning).
  ParseContext& context = run_.util.contexts.back();
  const std::string& text = buffer_.text;
  const size_t size = text.size();
  // The text ends with a NUL (std::string guarantees text[size]), which
  // stops every scan below.
  const char* p = text.data();
  auto at = [p](size_t i) { return static_cast<unsigned char>(p[i]); };

  // Single blanks and line feeds between tokens, the most common ones, are
  // skipped here, with the position kept as skip_blanks_and_comments keeps
  // it; everything else is left to it.
  for (size_t i = buffer_.position;;) {
    if (p[i] == ' ') {
      size_t end = i + 1;
      while (p[end] == ' ') ++end;
      if (p[end] == '\f' || p[end] == '\r') break;  // one run with them
      take_token(context, buffer_, i, end);
      i = end;
    } else if (p[i] == '\n') {
      buffer_.token_start = i;
      buffer_.token_end = buffer_.position = i + 1;
      context.line += 1;
      context.column = 1;
      context.token_width = 0;
      ++i;
    } else {
      break;
    }
  }
  if (buffer_.position < size) {
    const char c = p[buffer_.position];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '/') {
      skip_blanks_and_comments(run_, context, buffer_);
    }
  }
  const size_t start = buffer_.position;
  BafToken token;
  if (start >= size) {
    take_token(context, buffer_, size, size);
    return token;
  }
  const unsigned char c = at(start);

  // The commonest tokens first: symbols, then punctuation.
  if (is_ascii_letter(c)) {
    size_t end = start + 1;
    while (kSymbolChars[at(end)]) ++end;
    take_token(context, buffer_, start, end);
    token.kind = keyword_kind(std::string_view(p + start, end - start));
    token.text_start = start;
    token.text_length = end - start;
    return token;
  }
  if (const BafTokenKind single = kBafPunctuation[c]; single != BafTokenKind::Eof) {
    take_token(context, buffer_, start, start + 1);
    token.kind = single;
    return token;
  }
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
  if (starts_decimal(p, start)) {
    take_token(context, buffer_, start, read_decimal(p, start, token.number));
    token.kind = BafTokenKind::Integer;
    return token;
  }
  if (c == '"' || c == '~') {
    const size_t close = text.find(static_cast<char>(c), start + 1);
    if (close != std::string::npos) {
      take_string_token(run_, context, buffer_, start, close);
      token.kind = c == '"' ? BafTokenKind::String : BafTokenKind::TildeString;
      token.text_start = start + 1;
      token.text_length = close - start - 1;
      return token;
    }
    // An unclosed string matches no rule.
  }
  if (c == '@' && is_digit(at(start + 1))) {
    take_token(context, buffer_, start, read_decimal(p, start + 1, token.number));
    token.kind = BafTokenKind::TransRef;
    return token;
  }
  // No rule matches here; the failure's report shows this character.
  take_token(context, buffer_, start, start + 1);
  throw Failure("lexing: empty token");
}

}  // namespace orvex
