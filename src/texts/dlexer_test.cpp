/*
 * Runs the lexer over short literal texts and compares tokens, error reports and positions with
 * expected values. Most cases go through one helper that drains the lexer into a single line of
 * text, so that a whole token sequence is checked by one string comparison. Lexical errors show up
 * twice: the bare message ends that line, while the positioned report goes to the run's output and
 * is taken from there. Keyword lookup and token spans are tested directly, since the dump shows
 * neither.
 */
#include "texts/dlexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util_failure.h"
#include "core/util_parsing.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

using ::orvex::testing::TestRun;

// Every token of the text, "KIND" or "KIND(value)", joined by blanks; a
// lexical error ends the list with "error: message".
std::string lex_all(TestRun& t, const std::string& text) {
  // The popping at the end belongs to this call. A SyntaxError is caught in between, so both the
  // normal and the failing path reach it.
  auto buffer = open_lexer_on_string(*t, "t.tra", text);
  Dlexer lexer(*t, *buffer);
  std::string dump;
  try {
    for (;;) {
      DToken token = lexer.next_token();
      // Leaving before anything is appended keeps the end of input out of the dump, so an empty
      // text gives an empty string.
      if (token.kind == TokenKind::END_OF_INPUT) break;
      if (!dump.empty()) dump += ' ';
      dump += token_kind_name(token.kind);
      // Only these kinds carry a value. Keywords and punctuation are told by their kind name
      // alone, which is why a short form such as CHAIN appears as CHAIN3.
      switch (token.kind) {
        case TokenKind::STRING:
        case TokenKind::SOUND:
          dump += "(" + token.text + ")";
          break;
        case TokenKind::STRING_REF:
        case TokenKind::TRANS_REF:
        case TokenKind::FORCED_STRING_REF:
          dump += "(" + std::to_string(token.number) + ")";
          break;
        default:
          break;
      }
    }
  } catch (const SyntaxError& error) {
    if (!dump.empty()) dump += ' ';
    // The first error ends the list, as the loop lies inside the try block; tokens read before it
    // stay in the dump, as in "STRING(x) error: invalid character [$]".
    dump += std::string("error: ") + error.what();
  }
  pop_context(*t);
  return dump;
}

TEST(Dlexer, TokenKindsAndValues) {
  struct Case {
    std::string input;
    std::string tokens;
  };
  const std::vector<Case> cases = {
      // Keywords: exact case, short forms give the long form's token.
      {"BEGIN begin Begin", "BEGIN STRING(begin) STRING(Begin)"},
      {"EXTEND EXTEND_BOTTOM EXTEND_TOP", "EXTEND_BOTTOM EXTEND_BOTTOM EXTEND_TOP"},
      {"CHAIN CHAIN3 CHAIN2", "CHAIN3 CHAIN3 CHAIN2"},
      {"A_S_T A_T_T I_C_T I_S_I R_A_T R_B_B R_S_T R_T_T",
       "ADD_STATE_TRIGGER ADD_TRANS_TRIGGER INTERJECT_COPY_TRANS IF_SIZE_IS "
       "REPLACE_ACTION_TEXT REPLACE_BCS_BLOCK REPLACE_STATE_TRIGGER REPLACE_TRIGGER_TEXT"},
      {"SET_2DA_ENTRY AND OR NOT", "SET_2DA_ENTRY AND OR NOT"},
      {"BEGIN_X IF.1", "STRING(BEGIN_X) STRING(IF.1)"},  // longest match beats the keyword
      // Identifiers and numbers.
      {"ab#1 a-b.c_d", "STRING(ab#1) STRING(a-b.c_d)"},
      {"123 0x1F", "STRING(123) STRING(0x1F)"},
      {"-5", "MINUS STRING(5)"},
      {"#12a", "STRING_REF(12) STRING(a)"},
      // References.
      {"#-5 !-7 !0 @3", "STRING_REF(-5) FORCED_STRING_REF(-7) FORCED_STRING_REF(0) TRANS_REF(3)"},
      {"#99999999999", "STRING_REF(1215752191)"},  // wraps modulo 2^32
      {"@-1", "error: invalid character [@]"},
      // A translation number past 2^31 - 1 is refused as written, not wrapped.
      {"@2147483647", "TRANS_REF(2147483647)"},
      {"@999999999999", "error: the translation reference [@999999999999] is too large"},
      {"@2147483648", "error: the translation reference [@2147483648] is too large"},
      {"# 5", "error: invalid character [#]"},
      {"!x", "error: invalid character [!]"},
      // Strings and sounds.
      {"~a\nb~", "STRING(a\nb)"},
      {"~~ \"\"", "STRING() STRING()"},
      {"\"x~y\" ~a\"b~", "STRING(x~y) STRING(a\"b)"},
      {"~a~~b~", "STRING(a) STRING(b)"},
      {"[SND] [] [a b]", "SOUND(SND) SOUND() SOUND(a b)"},
      {"~a /* not a comment */~", "STRING(a /* not a comment */)"},
      {"~unterminated", "error: invalid character [~]"},
      {"\"unterminated", "error: invalid character [\"]"},
      {"[abc", "error: invalid character [[]"},
      // Comments and blanks.
      {"/* a /* b */ c */ X", "STRING(X)"},
      {"/* a /* b */ c", "error: unterminated comment"},
      {"/*/ X */ Y", "STRING(Y)"},
      {"// c\nX // d", "STRING(X)"},
      {"x/*c*/y x//y", "STRING(x) STRING(y) STRING(x)"},
      {"\t\r\f\n X", "STRING(X)"},
      // Punctuation, longest first.
      {"( ) ? : + - * / = == > < >= <=",
       "LPAREN RPAREN QUESTION COLON PLUS MINUS TIMES DIVIDE EQUALS EQUALSEQUALS GT LT GTE LTE"},
      {"=== >== */", "EQUALSEQUALS EQUALS GTE EQUALS TIMES DIVIDE"},
      {"a=b", "STRING(a) EQUALS STRING(b)"},
      // Any other character.
      {"_a", "error: invalid character [_]"},
      {"x $", "STRING(x) error: invalid character [$]"},
      {"\xC3\xA9t\xC3\xA9", "error: invalid character [\xC3\xA9]"},
      {"\xFF", "error: invalid character [\xFF]"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // A new run for each case keeps the state left by a lexical error out of the next one.
    TestRun t;
    EXPECT_EQ(lex_all(t, c.input), c.tokens) << c.input;
  }
}

TEST(Dlexer, EveryKeywordIsItsOwnToken) {
  // Counts both lists: 91 keywords and 10 short forms make the 101 expected below, so adding or
  // removing an entry in either list means changing that number.
  int keywords = 0;
// Expanded once per entry of the list that also makes the enum and the lookup table. It checks the
// way from word to kind and back to the name; short forms are checked one way only, since their
// kind bears the long name.
#define ORVEX_CHECK_KEYWORD(word)                                         \
  EXPECT_EQ(keyword_kind(#word), TokenKind::word) << #word;               \
  EXPECT_STREQ(token_kind_name(TokenKind::word), #word);                  \
  ++keywords;
  ORVEX_DLEXER_KEYWORDS(ORVEX_CHECK_KEYWORD)
#undef ORVEX_CHECK_KEYWORD
#define ORVEX_CHECK_SHORT_FORM(word, kind) \
  EXPECT_EQ(keyword_kind(#word), TokenKind::kind) << #word; \
  ++keywords;
  ORVEX_DLEXER_SHORT_FORMS(ORVEX_CHECK_SHORT_FORM)
#undef ORVEX_CHECK_SHORT_FORM
  EXPECT_EQ(keywords, 101);
  // STRING names a token kind but is not in the keyword list, so as a word in a source it is
  // ordinary text.
  EXPECT_FALSE(keyword_kind("STRING"));
  EXPECT_FALSE(keyword_kind("begin"));
  // Near misses: a prefix, a longer word, another case, nothing.
  for (const char* word : {"BEGI", "BEGINS", "Begin", "A_S_TX", "IF_", "", "_IF", "1F"}) {
    EXPECT_FALSE(keyword_kind(word)) << word;
  }
}

// The report names the file, the line and the columns of the offending text.
TEST(Dlexer, ErrorsArePositioned) {
  struct Case {
    std::string input;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"~a\nb~ $", "\n[t.tra] LEXER ERROR at line 2 column 4-4\nNear Text: $\n\tinvalid character [$]\n"},
      {"x\n  /* a\n /* b */\n", "\n[t.tra] LEXER ERROR at line 2 column 3-4\nNear Text: /*\n"
                                "\tunterminated comment\n"},
      {"/* one */ /* two\n\n", "\n[t.tra] LEXER ERROR at line 1 column 11-12\nNear Text: /*\n"
                               "\tunterminated comment\n"},
      {"\t$", "\n[t.tra] LEXER ERROR at line 1 column 8-8\nNear Text: $\n\tinvalid character [$]\n"},
      {"abc  ~x\ny", "\n[t.tra] LEXER ERROR at line 1 column 6-6\nNear Text: ~\n"
                     "\tinvalid character [~]\n"},
      {"// only a comment\n@-", "\n[t.tra] LEXER ERROR at line 2 column 1-1\nNear Text: @\n"
                                "\tinvalid character [@]\n"},
  };
  for (const Case& c : cases) {
    TestRun t;
    // The dump is dropped here; only the report written to the run's output matters.
    lex_all(t, c.input);
    EXPECT_EQ(t.take_out(), c.report) << c.input;
  }
}

TEST(Dlexer, SpansOfTokens) {
  TestRun t;
  // A text over three lines ends at the column after its last line feed.
  auto buffer = open_lexer_on_string(*t, "t.tra", "@12 = ~a\nbc~ [S]\n  END ~x\n\nyz~");
  Dlexer lexer(*t, *buffer);
  struct Span {
    int line0, column0, line1, column1;
  };
  // Ends are exclusive: "@12" covers columns 1 to 3 and ends at 4. The string from 1:7 has "bc~"
  // after its line feed, so it ends at 2:4. The last entry is the end of input, an empty span
  // where the text stops.
  const std::vector<Span> expected = {{1, 1, 1, 4}, {1, 5, 1, 6}, {1, 7, 2, 4}, {2, 5, 2, 8},
                                      {3, 3, 3, 6}, {3, 7, 5, 4}, {5, 4, 5, 4}};
  for (const Span& span : expected) {
    DToken token = lexer.next_token();
    EXPECT_EQ(token.span.begin.line, span.line0) << token_kind_name(token.kind);
    EXPECT_EQ(token.span.begin.column, span.column0) << token_kind_name(token.kind);
    EXPECT_EQ(token.span.end.line, span.line1) << token_kind_name(token.kind);
    EXPECT_EQ(token.span.end.column, span.column1) << token_kind_name(token.kind);
  }
  EXPECT_EQ(lexer.next_token().kind, TokenKind::END_OF_INPUT);  // and again
  pop_context(*t);
}

TEST(Dlexer, HostileInputsEndWithoutDeepRecursion) {
  {
    // Nesting is held in a counter, not on the call stack, so this depth costs no recursion.
    TestRun t;  // 200,000 nested comments, closed
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "/*\n";
    for (int i = 0; i < 200000; ++i) text += "*/";
    EXPECT_EQ(lex_all(t, text + " X"), "STRING(X)");
  }
  {
    TestRun t;  // the same with one closing mark missing
    std::string text = "A\n";
    for (int i = 0; i < 200000; ++i) text += "/*\n";
    for (int i = 0; i < 199999; ++i) text += "*/";
    EXPECT_EQ(lex_all(t, text), "STRING(A) error: unterminated comment");
    EXPECT_NE(t.take_out().find("at line 2 column 1-2"), std::string::npos);
  }
  {
    TestRun t;  // a 2 MB string
    std::string big(2 << 20, 'x');
    big[1000] = '\n';
    EXPECT_EQ(lex_all(t, "~" + big + "~ $").substr(0, 8), "STRING(x");
    EXPECT_NE(t.take_out().find("at line 2 column "), std::string::npos);
  }
}

}  // namespace
}  // namespace orvex
