// The parsing contexts of every parser (the source and position being read)
// behind the positioned error report, integer literals, and the parse of a
// whole text or file. Covered by util_parsing_test.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/run.h"
#include "core/util_failure.h"
#include "platform/text_file.h"

namespace orvex {

void push_context(Run& run, const std::string& file_name, std::shared_ptr<LexBuffer> buffer);
void pop_context(Run& run);
ParseContext& current_context(Run& run);
std::shared_ptr<LexBuffer> open_lexer_on_string(Run& run, const std::string& file_name,
                                                std::string text);
std::shared_ptr<LexBuffer> open_lexer_on_file(Run& run, const std::string& file_name);
// For a text taken from inside the current source: positions continue the
// current line, and errors are reported as warnings. The caller pops it.
std::shared_ptr<LexBuffer> open_lexer_on_inner_string(Run& run, const std::string& file_name,
                                                      std::string text);
void newline(Run& run);
void tab(Run& run);
void note_token(Run& run, const LexBuffer& buffer);
void note_multiline_token(Run& run, const LexBuffer& buffer);

[[noreturn]] void parse_error(Run& run, const std::string& kind, const std::string& message);
[[noreturn]] void lexer_error(Run& run, const std::string& message);
[[noreturn]] void syntax_error(Run& run, const std::string& message);

// An integer written with an optional "-", in decimal or with the prefixes
// 0x, 0o, 0b; "_" after the first digit is ignored. Wraps modulo 2^32.
int32_t int_or_error(Run& run, std::string_view text);
// The same rules without a report: nullopt when the text is not an integer.
std::optional<int32_t> parse_integer(std::string_view text);

// Runs `parser` on a lexer buffer holding the text, with a parsing context
// pushed for `name`; see parse_file.
void parse_text_with(Run& run, const std::string& name, std::string text, const char* label,
                     const std::function<void(LexBuffer&)>& parser);

template <class Parser>
auto parse_text(Run& run, const std::string& name, std::string text, const char* label,
                Parser&& parser) {
  using Result = decltype(parser(std::declval<LexBuffer&>()));
  std::optional<Result> result;
  parse_text_with(run, name, std::move(text), label,
                  [&](LexBuffer& buffer) { result.emplace(parser(buffer)); });
  return std::move(*result);
}

// Parses a whole file: reports "[name] parsed" on success; on a failure shows
// its position, reports "ERROR: parsing [name]: ..." and passes it on.
template <class Parser>
auto parse_file(Run& run, const std::string& file_name, const char* label, Parser&& parser) {
  return parse_text(run, file_name, platform::text_input(run.fs.read_file(file_name)), label,
                    std::forward<Parser>(parser));
}

}  // namespace orvex
