/*
 * Checks integer literals, the tracking of lines and columns, and the exact text of the error
 * reports. No real lexer runs: the tests set token_start and token_end in the buffer and call the
 * note functions themselves, as a lexer would after matching a token. The whole-text tests also
 * require an empty context stack after success and after failure.
 */
#include "core/util_parsing.h"

#include <gtest/gtest.h>

#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(IntOrError, Forms) {
  struct Case { const char* text; int32_t value; };
  const Case good[] = {
      {"0", 0},          {"42", 42},        {"-42", -42},        {"0x1F", 31},
      {"0XfF", 255},     {"0o17", 15},      {"0b101", 5},        {"1_000_000", 1000000},
      {"0x1_0", 16},
  };
  for (const auto& c : good) {
    EXPECT_EQ(parse_integer(c.text), c.value) << c.text;
  }
  EXPECT_EQ(parse_integer("4294967295"), -1);  // wraps modulo 2^32
  EXPECT_EQ(parse_integer("0xFFFFFFFF"), -1);
  // These cover a missing digit, a leading underscore, digits too large for their base, and
  // characters that are no digits, among them a leading space.
  for (const char* bad : {"", "-", "abc", "12a", "_1", "0x", "0b2", "0o8", "1.5", " 1"}) {
    EXPECT_EQ(parse_integer(bad), std::nullopt) << bad;
  }
}

TEST(ParseError, PositionedReportAndWarningsInsideAnotherSource) {
  TestRun t;
  auto outer = open_lexer_on_string(*t, "mod.d", "BEGIN foo");
  // Characters 6 up to 9 of "BEGIN foo" are "foo", the token the report shows.
  outer->token_start = 6;
  outer->token_end = 9;
  ParseContext& context = current_context(*t);
  context.line = 3;
  // The column is one past the token, as note_token leaves it, so the report says 7-9.
  context.column = 10;
  context.token_width = 3;
  EXPECT_THROW(syntax_error(*t, "boom"), SyntaxError);
  EXPECT_EQ(t.take_out(), "\n[mod.d] PARSE ERROR at line 3 column 7-9\nNear Text: foo\n\tboom\n");

  // A text from inside the D file keeps the enclosing line and only warns.
  auto inner = open_lexer_on_inner_string(*t, "mod.d", "~oops");
  inner->token_end = 5;
  // The inner context starts at 10 - 3 = 7; these 5 characters move it to 12, which gives the
  // range 7-11.
  note_token(*t, *inner);
  EXPECT_THROW(lexer_error(*t, "unterminated string"), SyntaxError);
  EXPECT_EQ(t.take_out(),
            "\n[mod.d] LEXER WARNING at line 3 column 7-11\nNear Text: ~oops\n\tunterminated string\n");
  // The errors popped nothing, so both contexts are still there to remove.
  pop_context(*t);
  pop_context(*t);
  EXPECT_THROW(current_context(*t), Failure);
  EXPECT_EQ(t.take_out(), "ERROR: no current parsing context\n");
}

TEST(ParseContext, TabsNewlinesAndMultilineTokens) {
  TestRun t;
  auto buffer = open_lexer_on_string(*t, "x", "ab\ncd");
  ParseContext& context = current_context(*t);
  tab(*t);
  EXPECT_EQ(context.column, 8);
  tab(*t);
  EXPECT_EQ(context.column, 16);
  buffer->token_start = 0;
  buffer->token_end = 5;
  // "ab" first moves the column from 16 to 18; the line break then sets it back to 1, and "cd"
  // brings it to 3.
  note_multiline_token(*t, *buffer);
  EXPECT_EQ(context.line, 2);
  EXPECT_EQ(context.column, 3);
  EXPECT_EQ(context.token_width, 2);
  newline(*t);
  EXPECT_EQ(context.line, 3);
  EXPECT_EQ(context.column, 1);

  // A multi-line token on one line counts only its own characters.
  buffer->token_start = 3;
  buffer->token_end = 5;
  // Leaves column 3 and width 2 behind. The next call must start its width from 0 again, giving 2
  // and not 4, while the column goes on to 5.
  note_token(*t, *buffer);
  note_multiline_token(*t, *buffer);
  EXPECT_EQ(context.column, 5);
  EXPECT_EQ(context.token_width, 2);
}

TEST(ParseText, ReportsSuccessAndFailure) {
  TestRun t;
  int value = parse_text(*t, "n.txt", "12x", "parsing numbers", [&](LexBuffer& buffer) {
    // The token covers only "12"; the "x" stays unread, and parse_text does not object to text
    // left over.
    buffer.token_end = 2;
    note_token(*t, buffer);
    return int_or_error(*t, buffer.last_token());
  });
  EXPECT_EQ(value, 12);
  EXPECT_EQ(t.take_out(), "[n.txt] parsed\n");
  EXPECT_TRUE(t->util.contexts.empty());

  EXPECT_THROW(parse_text(*t, "n.txt", "zz", "parsing numbers",
                          [&](LexBuffer& buffer) {
                            buffer.token_end = 2;
                            note_token(*t, buffer);
                            return int_or_error(*t, buffer.last_token());
                          }),
               SyntaxError);
  // The first report comes from syntax_error. The second comes from parse_text_with, whose empty
  // kind leaves two spaces before ERROR.
  EXPECT_EQ(t.take_out(),
            "\n[n.txt] PARSE ERROR at line 1 column 1-2\nNear Text: zz\n\tNot An Integer\n"
            "\n[n.txt]  ERROR at line 1 column 1-2\nNear Text: zz\n\tNot An Integer\n"
            "ERROR: parsing [n.txt]: Not An Integer\n");
  EXPECT_TRUE(t->util.contexts.empty());
}

}  // namespace
}  // namespace orvex
