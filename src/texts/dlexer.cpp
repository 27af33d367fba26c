#include "texts/dlexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/util_parsing.h"

namespace orvex {

namespace {

// The order must be that of TokenKind, as token_kind_name uses the enumerator's value as the
// index.
constexpr std::array<const char*, kTokenKindCount> kKindNames = {
    "END_OF_INPUT",
#define ORVEX_VALUE_NAME(kind, type) #kind,
#define ORVEX_PUNCTUATION_NAME(kind, text) #kind,
#define ORVEX_KEYWORD_NAME(word) #word,
    ORVEX_DLEXER_VALUE_TOKENS(ORVEX_VALUE_NAME) ORVEX_DLEXER_PUNCTUATION(ORVEX_PUNCTUATION_NAME)
        ORVEX_DLEXER_KEYWORDS(ORVEX_KEYWORD_NAME)
#undef ORVEX_VALUE_NAME
#undef ORVEX_PUNCTUATION_NAME
#undef ORVEX_KEYWORD_NAME
};

// Every keyword, in an open-addressing table over a cheap hash of the word's
// length and three of its bytes: a word is looked up for every identifier
// read, so this is on the lexer's main path. Built once, never changed.
class KeywordTable {
 public:
  // A word given twice keeps the kind added first: the second entry lands further along the probe
  // path, where find never gets.
  KeywordTable() {
#define ORVEX_KEYWORD_ENTRY(word) add(#word, TokenKind::word);
#define ORVEX_SHORT_FORM_ENTRY(word, kind) add(#word, TokenKind::kind);
    ORVEX_DLEXER_KEYWORDS(ORVEX_KEYWORD_ENTRY)
    ORVEX_DLEXER_SHORT_FORMS(ORVEX_SHORT_FORM_ENTRY)
#undef ORVEX_KEYWORD_ENTRY
#undef ORVEX_SHORT_FORM_ENTRY
  }

  std::optional<TokenKind> find(std::string_view word) const {
    // Every keyword starts with a capital letter and is at most
    // kLongest bytes long.
    if (word.size() > kLongest || word.empty() || word[0] < 'A' || word[0] > 'Z') {
      return std::nullopt;
    }
    // Linear probing from the hashed slot, going round from 511 to 0. The walk ends because the
    // table keeps empty slots; a full one would loop for ever on an unknown word.
    for (size_t i = hash(word);; i = (i + 1) & (kSlots - 1)) {
      const Slot& slot = slots_[i];
      if (slot.length == 0) return std::nullopt;
      if (slot.length == word.size() && std::memcmp(slot.word, word.data(), word.size()) == 0) {
        return slot.kind;
      }
    }
  }

 private:
  static constexpr size_t kSlots = 512;  // a power of two, over four times the keywords
  // add does not check this limit or the capital first letter: a keyword outside them would be
  // stored, but find would never return it.
  static constexpr size_t kLongest = 31;
  // A length of 0 marks a free slot. The word is not owned; it points at a string literal made by
  // the macros.
  struct Slot {
    const char* word = nullptr;
    size_t length = 0;
    TokenKind kind = TokenKind::END_OF_INPUT;
  };

  // For "IF" this is 2 * 131 + 73 * 31 + 70 * 7 + 70 = 3085, and the mask leaves slot 13. The word
  // must not be empty, which find checks first.
  static size_t hash(std::string_view word) {
    const auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(word[i])); };
    return (word.size() * 131 + at(0) * 31 + at(word.size() / 2) * 7 + at(word.size() - 1)) &
           (kSlots - 1);
  }

  void add(const char* word, TokenKind kind) {
    const std::string_view view(word);
    size_t i = hash(view);
    while (slots_[i].length != 0) i = (i + 1) & (kSlots - 1);
    slots_[i] = Slot{word, view.size(), kind};
  }

  std::array<Slot, kSlots> slots_{};
};

const KeywordTable& keyword_table() {
  static const KeywordTable table;
  return table;
}

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter_or_digit(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The bytes of a word after its first (rule 7 of dlexer.h), as a table: every byte of
// every identifier, keyword and number is tested.
constexpr std::array<bool, 256> kWordChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    table[b] = is_letter_or_digit(b) || b == '_' || b == '.' || b == '#' || b == '-';
  }
  return table;
}();
bool is_word_char(unsigned char c) { return kWordChars[c]; }

// The length of the UTF-8 sequence that starts at `p`, or 1 when the bytes
// there are not one: an invalid character is shown whole in the report.
size_t character_length(const std::string& text, size_t p) {
  const auto c = static_cast<unsigned char>(text[p]);
  size_t length = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
  if (c >= 0xF8) length = 1;
  if (p + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[p + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

const char* token_kind_name(TokenKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < kKindNames.size() ? kKindNames[index] : "?";
}

std::optional<TokenKind> keyword_kind(std::string_view word) {
  return keyword_table().find(word);
}

DToken Dlexer::next_token() {
  ParseContext& context = current_context(run_);
  const std::string& text = buffer_.text;
  const size_t size = text.size();
  size_t p = buffer_.position;

  // Rules 1 to 3 of dlexer.h: what lies between tokens.
  for (;;) {
    if (p >= size) break;
    const auto c = static_cast<unsigned char>(text[p]);
    if (c == ' ' || c == '\r' || c == '\f') {
      ++context.column;
      ++p;
    } else if (c == '\t') {
      context.column = context.column - context.column % 8 + 8;
      ++p;
    } else if (c == '\n') {
      ++context.line;
      context.column = 1;
      context.token_width = 0;
      ++p;
    } else if (c == '/' && p + 1 < size && text[p + 1] == '/') {
      const size_t end = text.find('\n', p);
      context.column += static_cast<int>((end == std::string::npos ? size : end) - p);
      p = end == std::string::npos ? size : end;
    } else if (c == '/' && p + 1 < size && text[p + 1] == '*') {
      const SourcePoint opening{context.line, context.column, p};
      size_t depth = 1;
      size_t i = p + 2;
      context.column += 2;
      while (depth > 0 && i < size) {
        const char ch = text[i];
        if (ch == '/' && i + 1 < size && text[i + 1] == '*') {
          ++depth;
          i += 2;
          context.column += 2;
        } else if (ch == '*' && i + 1 < size && text[i + 1] == '/') {
          --depth;
          i += 2;
          context.column += 2;
        } else if (ch == '\n') {
          ++context.line;
          context.column = 1;
          context.token_width = 0;
          ++i;
        } else if (ch == '\t') {
          context.column = context.column - context.column % 8 + 8;
          ++i;
        } else {
          ++context.column;
          ++i;
        }
      }
      if (depth > 0) {
        // Shown at its opening mark: that is where the reader must look,
        // and the rest of the file would make a useless "Near Text".
        context.line = opening.line;
        context.column = opening.column;
        buffer_.token_start = p;
        buffer_.token_end = p + 2;
        buffer_.position = size;
        note_token(run_, buffer_);
        lexer_error(run_, "unterminated comment");
      }
      p = i;
    } else {
      break;
    }
  }

  DToken token;
  token.span.begin = SourcePoint{context.line, context.column, p};
  size_t end = p;
  bool multiline = false;

  if (p >= size) {
    token.kind = TokenKind::END_OF_INPUT;
  } else {
    const auto c = static_cast<unsigned char>(text[p]);
    const auto next = p + 1 < size ? static_cast<unsigned char>(text[p + 1]) : '\0';
    auto delimited = [&](char close, TokenKind kind) {
      const void* found = std::memchr(text.data() + p + 1, close, size - p - 1);
      if (found == nullptr) return false;
      const size_t q = static_cast<size_t>(static_cast<const char*>(found) - text.data());
      token.kind = kind;
      token.text.assign(text, p + 1, q - p - 1);
      end = q + 1;
      multiline = true;
      return true;
    };
    // The digits of a reference after its mark (and a minus sign where one
    // is allowed); false when there are none.
    auto reference = [&](TokenKind kind, bool sign) {
      size_t i = p + 1;
      const bool negative = sign && i < size && text[i] == '-';
      if (negative) ++i;
      if (i >= size || !is_digit(static_cast<unsigned char>(text[i]))) return false;
      uint32_t value = 0;
      bool above_int32 = false;
      while (i < size && is_digit(static_cast<unsigned char>(text[i]))) {
        const uint64_t grown = uint64_t{value} * 10u + static_cast<uint32_t>(text[i] - '0');
        above_int32 = above_int32 || grown > 0x7FFFFFFFu;
        value = static_cast<uint32_t>(grown);
        ++i;
      }
      // Strrefs wrap modulo 2^32 as every game number does; a translation
      // number has no sign, and a wrapped one would name another
      // translation (or a negative one) than the one written.
      if (kind == TokenKind::TRANS_REF && above_int32) {
        buffer_.token_start = p;
        buffer_.token_end = i;
        buffer_.position = i;
        note_token(run_, buffer_);
        lexer_error(run_, "the translation reference [" + std::string(text.substr(p, i - p)) +
                              "] is too large");
      }
      token.kind = kind;
      token.number = static_cast<int32_t>(negative ? 0u - value : value);
      end = i;
      return true;
    };

    bool matched = true;
    switch (c) {
      case '(': token.kind = TokenKind::LPAREN; end = p + 1; break;
      case ')': token.kind = TokenKind::RPAREN; end = p + 1; break;
      case '?': token.kind = TokenKind::QUESTION; end = p + 1; break;
      case ':': token.kind = TokenKind::COLON; end = p + 1; break;
      case '+': token.kind = TokenKind::PLUS; end = p + 1; break;
      case '-': token.kind = TokenKind::MINUS; end = p + 1; break;
      case '*': token.kind = TokenKind::TIMES; end = p + 1; break;
      case '/': token.kind = TokenKind::DIVIDE; end = p + 1; break;
      case '=':
        token.kind = next == '=' ? TokenKind::EQUALSEQUALS : TokenKind::EQUALS;
        end = p + (next == '=' ? 2 : 1);
        break;
      case '>':
        token.kind = next == '=' ? TokenKind::GTE : TokenKind::GT;
        end = p + (next == '=' ? 2 : 1);
        break;
      case '<':
        token.kind = next == '=' ? TokenKind::LTE : TokenKind::LT;
        end = p + (next == '=' ? 2 : 1);
        break;
      case '[': matched = delimited(']', TokenKind::SOUND); break;
      case '~': matched = delimited('~', TokenKind::STRING); break;
      case '"': matched = delimited('"', TokenKind::STRING); break;
      case '#': matched = reference(TokenKind::STRING_REF, true); break;
      case '!': matched = reference(TokenKind::FORCED_STRING_REF, true); break;
      case '@': matched = reference(TokenKind::TRANS_REF, false); break;
      default:
        if (is_letter_or_digit(c)) {
          end = p + 1;
          while (end < size && is_word_char(static_cast<unsigned char>(text[end]))) ++end;
          const std::string_view word(text.data() + p, end - p);
          if (auto keyword = keyword_kind(word)) {
            token.kind = *keyword;
          } else {
            token.kind = TokenKind::STRING;
            token.text.assign(word);
          }
        } else {
          matched = false;
        }
    }
    if (!matched) {
      buffer_.token_start = p;
      buffer_.token_end = p + character_length(text, p);
      buffer_.position = buffer_.token_end;
      note_token(run_, buffer_);
      lexer_error(run_, "invalid character [" + std::string(buffer_.last_token()) + "]");
    }
  }

  buffer_.token_start = p;
  buffer_.token_end = end;
  buffer_.position = end;
  if (multiline) {
    // As note_multiline_token counts it: a line feed starts a new line,
    // every other byte moves the column by one, and the width is what lies
    // after the last line feed.
    const char* first = text.data() + p;
    const char* last = text.data() + end;
    // Most texts hold no line feed: one memchr tells, faster than looking
    // for the last one byte by byte from the end (memrchr would do, but it
    // is a GNU extension that Windows lacks).
    const auto* line_feed = static_cast<const char*>(std::memchr(first, '\n', end - p));
    if (line_feed == nullptr) {
      context.token_width = static_cast<int>(end - p);
      context.column += context.token_width;
    } else {
      context.line += static_cast<int>(std::count(line_feed, last, '\n'));
      line_feed = first + std::string_view(first, end - p).rfind('\n');
      context.token_width = static_cast<int>(last - line_feed - 1);
      context.column = 1 + context.token_width;
    }
  } else {
    context.token_width = static_cast<int>(end - p);
    context.column += context.token_width;
  }
  token.span.end = SourcePoint{context.line, context.column, end};
  return token;
}

}  // namespace orvex
