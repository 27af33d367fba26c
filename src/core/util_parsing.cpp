/*
 * Keeps a stack of parsing contexts in run.util.contexts, each pairing a source with the position
 * reached in it, and reads integer literals. Opening a lexer pushes a context; the position
 * functions and error reports work on the top one. A lexer has to pass on its tokens, tabs and
 * newlines, or the columns in the reports drift. parse_text_with joins the steps for a whole text:
 * push, parse, report and pop, on success and on a Failure.
 */
#include "core/util_parsing.h"

#include "core/stats.h"
#include "core/util_log.h"

namespace orvex {

void push_context(Run& run, const std::string& file_name, std::shared_ptr<LexBuffer> buffer) {
  ParseContext context;
  context.file_name = file_name;
  context.buffer = std::move(buffer);
  run.util.contexts.push_back(std::move(context));
}

void pop_context(Run& run) {
  if (!run.util.contexts.empty()) run.util.contexts.pop_back();
}

// Fetch the reference again after a push or pop, since the entry it names may have moved or gone.
ParseContext& current_context(Run& run) {
  if (run.util.contexts.empty()) {
    log_and_print(run, "ERROR: no current parsing context\n");
    throw Failure("no current parsing context");
  }
  return run.util.contexts.back();
}

std::shared_ptr<LexBuffer> open_lexer_on_string(Run& run, const std::string& file_name,
                                                std::string text) {
  auto buffer = std::make_shared<LexBuffer>();
  buffer->name = file_name;
  buffer->text = std::move(text);
  // The context and the caller share one buffer, so the token bounds set by the lexer are the ones
  // parse_error reads.
  push_context(run, file_name, buffer);
  return buffer;
}

std::shared_ptr<LexBuffer> open_lexer_on_file(Run& run, const std::string& file_name) {
  return open_lexer_on_string(run, file_name, platform::text_input(run.fs.read_file(file_name)));
}

std::shared_ptr<LexBuffer> open_lexer_on_inner_string(Run& run, const std::string& file_name,
                                                      std::string text) {
  ParseContext& outer = current_context(run);
  ParseContext inner;
  inner.line = outer.line;
  // Goes back to where the outer token began: column 10 with a width of 3 gives 7. The outer
  // fields are copied before the push below, which may move the outer context.
  inner.column = outer.column - outer.token_width;
  inner.token_width = 0;
  // Changes only the word printed; parse_error still throws.
  inner.warnings_only = true;
  inner.file_name = file_name;
  inner.buffer = std::make_shared<LexBuffer>();
  inner.buffer->name = file_name;
  inner.buffer->text = std::move(text);
  auto buffer = inner.buffer;
  run.util.contexts.push_back(std::move(inner));
  return buffer;
}

void newline(Run& run) {
  ParseContext& context = current_context(run);
  context.line += 1;
  context.column = 1;
  context.token_width = 0;
}

void tab(Run& run) {
  ParseContext& context = current_context(run);
  // Moves to the next multiple of 8, and a full 8 when already on one: 1 goes to 8, and 8 to 16.
  context.column = context.column - (context.column % 8) + 8;
}

void note_token(Run& run, const LexBuffer& buffer) {
  ParseContext& context = current_context(run);
  context.token_width = static_cast<int>(buffer.last_token().size());
  context.column += context.token_width;
}

void note_multiline_token(Run& run, const LexBuffer& buffer) {
  ParseContext& context = current_context(run);
  // The width counts this token only, as note_token does.
  context.token_width = 0;
  for (char c : buffer.last_token()) {
    if (c == '\n') {
      newline(run);
    } else {
      context.column += 1;
      context.token_width += 1;
    }
  }
}

// The column stands just past the token, so the range printed runs from column - token_width to
// column - 1: column 10 and width 3 give 7-9. The context stays on the stack for its owner to pop.
// With an empty stack, current_context throws a plain Failure before anything is reported here.
void parse_error(Run& run, const std::string& kind, const std::string& message) {
  ParseContext& context = current_context(run);
  std::string token(context.buffer ? context.buffer->last_token() : std::string_view());
  log_and_print(run, "\n[%s] %s %s at line %d column %d-%d\nNear Text: %s\n\t%s\n",
                context.file_name.c_str(), kind.c_str(),
                context.warnings_only ? "WARNING" : "ERROR", context.line,
                context.column - context.token_width, context.column - 1, token.c_str(),
                message.c_str());
  throw SyntaxError(message);
}

void lexer_error(Run& run, const std::string& message) { parse_error(run, "LEXER", message); }
void syntax_error(Run& run, const std::string& message) { parse_error(run, "PARSE", message); }

std::optional<int32_t> parse_integer(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int base = 10;
  // A prefix needs a character after the zero, so "0" alone stays decimal; "0x" gets through here
  // and fails below for want of a digit.
  if (i + 1 < text.size() && text[i] == '0') {
    switch (text[i + 1]) {
      case 'x': case 'X': base = 16; i += 2; break;
      case 'o': case 'O': base = 8; i += 2; break;
      case 'b': case 'B': base = 2; i += 2; break;
      default: break;
    }
  }
  uint32_t value = 0;
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Before the first digit, "_" falls through to the refusal below, so "_1" and "0x_1" are no
    // integers.
    if (c == '_' && any_digit) continue;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // Letters up to f are decoded in every base; this check refuses the "a" of a decimal number or
    // the "8" of "0o8".
    if (digit >= base) return std::nullopt;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    any_digit = true;
  }
  if (!any_digit) return std::nullopt;
  // Unsigned subtraction wraps without overflow: 42 becomes 4294967254, which the cast turns into
  // -42.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t int_or_error(Run& run, std::string_view text) {
  auto value = parse_integer(text);
  if (!value) syntax_error(run, "Not An Integer");
  // syntax_error never returns, so a value is present here.
  return *value;
}

// One context is pushed and one popped, so the parser must leave the stack as it found it.
void parse_text_with(Run& run, const std::string& name, std::string text, const char* label,
                     const std::function<void(LexBuffer&)>& parser) {
  auto buffer = open_lexer_on_string(run, name, std::move(text));
  try {
    time_phase(run, label, [&] { parser(*buffer); });
  } catch (const Failure& failure) {
    try {
      // Shows the position for failures that carry none; one raised by syntax_error has already
      // been reported, so its position appears twice. parse_error ends by throwing, hence the
      // inner try.
      parse_error(run, "", failure.what());
    } catch (const Failure&) {
      // The report's own failure is discarded; the original one goes on.
    }
    // Popped only after the report, which reads the position from this context.
    pop_context(run);
    log_and_print(run, "ERROR: parsing [%s]: %s\n", name.c_str(), failure.what());
    throw;
  }
  pop_context(run);
  log_or_print(run, "[%s] parsed\n", name.c_str());
}

}  // namespace orvex
