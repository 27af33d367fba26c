// The prototype tokeniser of IDS files, and the scanning both tokenisers share.
#include "scripts/idslexer.h"

#include <cstring>

#include "core/util_log.h"
#include "core/util_parsing.h"

namespace orvex {

namespace {

// Moves the buffer only. The caller sets line, column and width itself, since a tab, a line feed
// or a block comment does not move the column by its length.
void set_token(LexBuffer& buffer, size_t start, size_t end) {
  buffer.token_start = start;
  buffer.token_end = end;
  buffer.position = end;
}

bool is_hex_digit(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

void start_token(Run& run) { current_context(run).token_width = 0; }

void take_string_token(Run& run, ParseContext& context, LexBuffer& buffer, size_t start,
                       size_t close) {
  if (std::memchr(buffer.text.data() + start, '\n', close - start) == nullptr) {
    take_token(context, buffer, start, close + 1);
    return;
  }
  // The bounds are stored first because note_multiline_token gets nothing but the run and the
  // buffer to find the token in.
  buffer.token_start = start;
  buffer.token_end = buffer.position = close + 1;
  context.token_width = 0;
  note_multiline_token(run, buffer);
}


void skip_blanks_and_comments(Run& run, LexBuffer& buffer) {
  skip_blanks_and_comments(run, current_context(run), buffer);
}

// The position is kept here rather than through note_token and newline: this
// runs between every two tokens.
void skip_blanks_and_comments(Run& run, ParseContext& context, LexBuffer& buffer) {
  const std::string& text = buffer.text;
  const size_t size = text.size();
  // Each round consumes one stretch of blanks, one tab, one line feed or one comment; the function
  // returns at the end of the text or at the first character that starts none of these.
  for (;;) {
    const size_t start = buffer.position;
    if (start >= size) return;
    const char c = text[start];
    if (c == ' ' || c == '\f' || c == '\r') {
      size_t end = start + 1;
      while (end < size && (text[end] == ' ' || text[end] == '\f' || text[end] == '\r')) ++end;
      take_token(context, buffer, start, end);
    } else if (c == '\t') {
      set_token(buffer, start, start + 1);
      // From column 3 this gives 3 - 3 + 8 = 8, and from column 8 it gives 8 - 0 + 8 = 16.
      context.column = context.column - context.column % 8 + 8;
    } else if (c == '\n') {
      set_token(buffer, start, start + 1);
      context.line += 1;
      context.column = 1;
      context.token_width = 0;
    } else if (c == '/' && start + 1 < size && text[start + 1] == '/') {
      // The line feed that ends the comment is left for the next round.
      size_t end = text.find('\n', start);
      take_token(context, buffer, start, end == std::string::npos ? size : end);
    } else if (c == '/' && start + 1 < size && text[start + 1] == '*') {
      int depth = 1;
      size_t i = start + 2;
      while (i < size && depth > 0) {
        if (text[i] == '/' && i + 1 < size && text[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (text[i] == '*' && i + 1 < size && text[i + 1] == '/') {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      }
      set_token(buffer, start, i);
      context.token_width = 0;
      note_multiline_token(run, buffer);
      // Depth is still above 0 only when the text ran out. The token is recorded before the error
      // is raised, so the report has the comment's position.
      if (depth > 0) lexer_error(run, "unterminated comment");
    } else {
      return;
    }
  }
}

// The blank and "/" continue a word, so "ELF // x" is a single word and not a word and a comment.
bool is_prototype_word_char(unsigned char c) {
  if (is_ascii_letter(c) || is_digit(c)) return true;
  switch (c) {
    case '_': case ' ': case '!': case '#': case '\'': case '-': case '.': case '/':
      return true;
    default:
      return false;
  }
}

IdsLexer prototype_ids_lexer(Run& run, LexBuffer& buffer) {
  return IdsLexer(run, buffer, is_prototype_word_char);
}

IdsToken IdsLexer::next() {
  ParseContext& context = current_context(run_);
  skip_blanks_and_comments(run_, context, buffer_);
  const std::string& text = buffer_.text;
  const size_t size = text.size();
  const size_t start = buffer_.position;
  IdsToken token;
  if (start >= size) {
    // An empty token at the end: the position stays there, so further calls return End again.
    take_token(context, buffer_, size, size);
    return token;
  }
  auto at = [&](size_t i) -> unsigned char {
    return i < size ? static_cast<unsigned char>(text[i]) : 0;
  };
  const unsigned char c = at(start);

  // Must come before the decimal test, which would take the 0 of "0x400F" as a whole number and
  // leave "x400F" as a word.
  if (c == '0' && at(start + 1) == 'x' && is_hex_digit(at(start + 2))) {
    size_t end = start + 2;
    uint32_t value = 0;
    for (; is_hex_digit(at(end)); ++end) {
      unsigned char d = at(end);
      // Setting bit 0x20 turns an upper-case letter to lower case: "F" becomes "f", which gives
      // 15.
      uint32_t digit = is_digit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
      value = value * 16 + digit;
    }
    take_token(context, buffer_, start, end);
    token.kind = IdsTokenKind::Number;
    token.number = static_cast<int32_t>(value);
    return token;
  }
  if (starts_decimal(text.c_str(), start)) {
    take_token(context, buffer_, start, read_decimal(text.c_str(), start, token.number));
    token.kind = IdsTokenKind::Number;
    return token;
  }
  if (is_ascii_letter(c) || c == '_') {
    size_t end = start + 1;
    while (end < size && word_char_(at(end))) ++end;
    // The token keeps its trailing blanks so that position and column pass over them; only the
    // text below is trimmed.
    take_token(context, buffer_, start, end);
    size_t last = end;
    while (last > start && text[last - 1] == ' ') --last;
    token.kind = IdsTokenKind::Word;
    token.text.assign(text, start, last - start);
    return token;
  }
  take_token(context, buffer_, start, start + 1);
  switch (c) {
    case '(': token.kind = IdsTokenKind::LeftParen; return token;
    case ')': token.kind = IdsTokenKind::RightParen; return token;
    case ':': token.kind = IdsTokenKind::Colon; return token;
    case '*': token.kind = IdsTokenKind::Star; return token;
    case ',': token.kind = IdsTokenKind::Comma; return token;
    default:
      lexer_error(run_, format("invalid character [%s]", std::string(1, static_cast<char>(c)).c_str()));
  }
}

IdsLexer::Mark IdsLexer::mark() const {
  const ParseContext& context = current_context(run_);
  return Mark{buffer_.position, buffer_.token_start, buffer_.token_end,
              context.line,     context.column,      context.token_width};
}

// Line, column and width must go back together with the buffer, or characters read twice would be
// counted twice. The context that was current at mark() must be current again.
void IdsLexer::reset(const Mark& mark) {
  buffer_.position = mark.position;
  buffer_.token_start = mark.token_start;
  buffer_.token_end = mark.token_end;
  ParseContext& context = current_context(run_);
  context.line = mark.line;
  context.column = mark.column;
  context.token_width = mark.token_width;
}

}  // namespace orvex
