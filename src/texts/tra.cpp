#include "texts/tra.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "core/util_failure.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "texts/dparser.h"
#include "texts/text_spans.h"
#include "texts/texts_state.h"
#include "texts/translations.h"
#include "texts/tra_parser.tab.h"

namespace orvex {

namespace {

// Room for the entries of a TRA file, made before its parse. Every entry
// starts with "@", so the count of them is an upper bound that is exact for
// most files; texts and comments full of "@" would make it far too high, so
// it is also held to one entry per 8 bytes (an entry of a real file is
// longer), and a file above that grows its list as usual.
size_t expected_tra_entries(const LexBuffer& buffer) {
  const std::string& text = buffer.text;
  if (buffer.position >= text.size()) return 0;
  const char* p = text.data() + buffer.position;
  const char* const end = text.data() + text.size();
  const size_t cap = static_cast<size_t>(end - p) / 8 + 1;
  size_t count = 0;
  while (count < cap) {
    const void* found = std::memchr(p, '@', static_cast<size_t>(end - p));
    if (found == nullptr) break;
    ++count;
    p = static_cast<const char*>(found) + 1;
  }
  return count;
}

// Where the lexer stands in its buffer and parsing context.
struct LexerPlace {
  explicit LexerPlace(Run& run, const LexBuffer& buffer)
      : position(buffer.position), token_start(buffer.token_start), token_end(buffer.token_end) {
    const ParseContext& context = current_context(run);
    line = context.line;
    column = context.column;
    token_width = context.token_width;
  }
  void restore(Run& run, LexBuffer& buffer) const {
    buffer.position = position;
    buffer.token_start = token_start;
    buffer.token_end = token_end;
    ParseContext& context = current_context(run);
    context.line = line;
    context.column = column;
    context.token_width = token_width;
  }
  size_t position, token_start, token_end;
  int line = 1, column = 1, token_width = 0;
};

// The entries of a TRA file read straight from the lexer into the list: the
// grammar moves every text through several symbols of its stack on the way,
// which was most of the time of a TRA parse. The grammar is small enough to
// follow by hand:
//   entry      TRANS_REF EQUALS FORCED_STRING_REF* plain_text
//   plain_text STRING [SOUND] [STRING [SOUND]] | STRING_REF | TRANS_REF
// and nullopt is returned at the first token that breaks it, a syntax error,
// which the caller has the grammar report.
//
// Every action of the grammar is done here by the same call at the same
// token as the parser does it, so that what a failure (a lexical error, a
// translation or forced string that cannot be resolved) leaves behind is
// the same: the parser completes a phrase at once when nothing may follow
// it in the phrase (a strref, a translation reference, a text that ends with
// the female sound), else when the token after it is read and may follow
// the phrase; before a token that may not, it reports the error without
// completing anything.
class TraEntryReader {
 public:
  TraEntryReader(DparserFrame& frame, size_t expected) : frame_(frame), lexer_(frame.lexer) {
    entries_.reserve(expected);
  }

  std::optional<std::vector<Translation>> read() {
    next();
    for (;;) {
      if (token_.kind == TokenKind::END_OF_INPUT) return std::move(entries_);
      if (token_.kind != TokenKind::TRANS_REF) return std::nullopt;
      const int32_t number = token_.number;
      next();
      if (token_.kind != TokenKind::EQUALS) return std::nullopt;
      next();
      if (!read_text(number)) return std::nullopt;
    }
  }

 private:
  void next() { token_ = lexer_.next_token(); }
  static bool ends_entry(TokenKind kind) {
    return kind == TokenKind::TRANS_REF || kind == TokenKind::END_OF_INPUT;
  }

  // From the token after "=" to the token after the text; false at a token
  // the grammar does not allow there.
  bool read_text(int32_t number) {
    std::vector<int32_t> forced;
    const SourcePoint begin = token_.span.begin;
    while (token_.kind == TokenKind::FORCED_STRING_REF) {
      forced.push_back(token_.number);
      next();
    }
    SourceSpan span{token_.span.begin, token_.span.end};
    // The text is made where the list keeps it: a local string is four
    // strings, and moving it there from a value costs as much as the rest.
    TextRef* text = nullptr;
    bool complete = true;  // the token after the text is still to be read
    switch (token_.kind) {
      case TokenKind::STRING_REF:
        text = &entries_.emplace_back(number, text_of_strref(token_.number)).second;
        break;
      case TokenKind::TRANS_REF:
        text = &entries_.emplace_back(number, text_of_translation(texts_frame(frame_), span,
                                                                  token_.number)).second;
        break;
      case TokenKind::STRING: {
        std::string male = std::move(token_.text);
        std::string male_sound;
        std::string female;
        std::string female_sound;
        bool has_female = false;
        complete = false;
        next();
        if (token_.kind == TokenKind::SOUND) {
          male_sound = std::move(token_.text);
          span.end = token_.span.end;
          next();
        }
        if (token_.kind == TokenKind::STRING) {
          has_female = true;
          female = std::move(token_.text);
          span.end = token_.span.end;
          next();
          if (token_.kind == TokenKind::SOUND) {
            female_sound = std::move(token_.text);
            span.end = token_.span.end;
            complete = true;
          }
        }
        if (!complete && !ends_entry(token_.kind)) return false;
        // As text_of_string and text_of_strings make it: one text is both
        // the male and the female one.
        // Braces: the copies are made before the moves.
        text = &entries_
                    .emplace_back(number,
                                  has_female ? LocalString{std::move(male), std::move(male_sound),
                                                           std::move(female),
                                                           std::move(female_sound)}
                                             : LocalString{male, male_sound, std::move(male),
                                                           std::move(male_sound)})
                    .second;
        note_local_string(frame_.run, *std::get_if<LocalString>(text));
        break;
      }
      default:
        return false;
    }
    if (forced.empty()) {
      note_text(frame_, span, *text);
    } else {
      const SourceSpan whole{begin, span.end};
      *text = noted_text(frame_, whole,
                         text_of_forced(texts_frame(frame_), whole, forced, std::move(*text)));
    }
    if (complete) next();
    return ends_entry(token_.kind);
  }

  DparserFrame& frame_;
  Dlexer& lexer_;
  DToken token_;
  std::vector<Translation> entries_;
};

}  // namespace

std::vector<Translation> parse_tra_file(Run& run, LexBuffer& buffer, TextMode text_mode) {
  const size_t expected = expected_tra_entries(buffer);
  const LexerPlace start(run, buffer);
  std::vector<SpannedText>* spans = texts_state(run).text_spans;
  const size_t spans_before = spans ? spans->size() : 0;
  {
    DparserFrame frame(run, buffer);
    frame.text_mode = text_mode;
    if (auto entries = TraEntryReader(frame, expected).read()) return std::move(*entries);
  }
  // A syntax error: the grammar reads the file again from its start to report
  // it as it does. It must not resolve or set again what was resolved and set
  // (a resolution counts in the statistics; a forced string set twice would
  // be logged twice), so it keeps its texts as written; the texts it notes
  // replace those noted so far, and a local string in the traify collection
  // is kept once however often it comes.
  if (spans) spans->erase(spans->begin() + static_cast<std::ptrdiff_t>(spans_before), spans->end());
  start.restore(run, buffer);
  parse_tra_file_by_grammar(run, buffer, TextMode::kKeepAsWritten);
  // Not reached: what the reader turns away, the grammar does too.
  throw Failure("TRA parse: the grammar accepted what the entry reader did not");
}

std::vector<Translation> parse_tra_file_by_grammar(Run& run, LexBuffer& buffer,
                                                   TextMode text_mode) {
  return parse_entries<tra_grammar::Parser, Translation>(run, buffer, text_mode,
                                                         expected_tra_entries(buffer));
}

size_t load_tra_file(Run& run, const std::string& file_name, TextMode text_mode) {
  std::vector<Translation> entries =
      parse_file(run, file_name, "parsing .tra files",
                 [&](LexBuffer& buffer) { return parse_tra_file(run, buffer, text_mode); });
  const size_t count = entries.size();
  log_or_print(run, "[%s] has %d translation strings\n", file_name.c_str(), static_cast<int>(count));
  add_translations(run, std::move(entries));
  return count;
}

}  // namespace orvex
