/*
 * Checks Regex against tables of patterns and texts: which calls match, where a match lies, what a
 * replacement yields and which patterns are refused. Patterns stand as C++ literals, so a doubled
 * backslash in a row is a single one to the engine. search and search_from share a shortcut for
 * patterns beginning with ".*", and replace_all loops over search_from, so a change to search_from
 * can also alter the replacement rows.
 */
#include "core/util_regex.h"

#include <gtest/gtest.h>

#include <string>

#include "core/util_failure.h"

namespace orvex {
namespace {

// Runs every row through search, match_prefix and match_all, which ask for more and more: a row
// with all set must have prefix and search set too. "a$" on "a\nb" separates the last two, since
// the match ends at the line break and leaves "\nb" over.
TEST(Regex, EmacsSyntax) {
  struct Case {
    const char* pattern;
    const char* text;
    bool search, prefix, all;
  };
  const Case cases[] = {
      {".", "a", true, true, true},
      {"a.c", "abc", true, true, true},
      {"a.c", "xabcx", true, false, false},
      {"a.c", "ac", false, false, false},
      {"ab*c", "ac", true, true, true},
      {"ab*c", "abbbc", true, true, true},
      {"ab+c", "ac", false, false, false},
      {"ab+c", "abbc", true, true, true},
      {"ab?c", "ac", true, true, true},
      {"ab?c", "abbc", false, false, false},
      {"[a-c]x", "bx", true, true, true},
      {"[a-c]x", "dx", false, false, false},
      {"[^a-c]x", "bx", false, false, false},
      {"[^a-c]x", "dx", true, true, true},
      {"[]a]", "]", true, true, true},
      {"^abc", "xabc", false, false, false},
      {"abc$", "abcx", false, false, false},
      {"^b", "a\nb", true, false, false},  // anchors work at line boundaries
      {"a$", "a\nb", true, true, false},
      {"\\(ab\\)*c", "ababc", true, true, true},
      {"cat\\|dog", "dog", true, true, true},
      {"cat\\|dog", "hotdogs", true, false, false},
      {"\\bdog\\b", "hot dog!", true, false, false},
      {"\\bdog\\b", "hotdog", false, false, false},
      // Without a backslash the grouping and alternative characters are literal.
      {"(a|b)", "(a|b)", true, true, true},
      {"a|b", "a", false, false, false},
      {"a{2}", "a{2}", true, true, true},
      // A backslash takes any other special character literally.
      {"a\\.b", "a.b", true, true, true},
      {"a\\.b", "axb", false, false, false},
      {"a\\*", "a*", true, true, true},
      {"a\\+\\?", "a+?", true, true, true},
      {"\\[x\\]", "[x]", true, true, true},
      {"\\^\\$", "^$", true, true, true},
      {"\\\\", "\\", true, true, true},
      // Case matters unless asked otherwise.
      {"ABC", "xabcx", false, false, false},
      {"SW1H.*\\.ITM", "sw1h01.itm", false, false, false},
  };
  for (const auto& c : cases) {
    Regex r(c.pattern, Regex::kCaseSensitive);
    EXPECT_EQ(r.search(c.text), c.search) << c.pattern << " in " << c.text;
    EXPECT_EQ(r.match_prefix(c.text), c.prefix) << c.pattern << " at start of " << c.text;
    EXPECT_EQ(r.match_all(c.text), c.all) << c.pattern << " all of " << c.text;
  }
}

TEST(Regex, CaseInsensitiveMode) {
  Regex r("SW1H.*\\.ITM", Regex::kCaseInsensitive);
  EXPECT_TRUE(r.match_all("sw1h01.itm"));
  EXPECT_TRUE(r.match_prefix("Sw1h01.Itm.bak"));
  // match_prefix adds match_continuous, so the leading "x" may not be skipped as search would do.
  EXPECT_FALSE(r.match_prefix("xsw1h01.itm"));
  EXPECT_TRUE(Regex("[a-c]", Regex::kCaseInsensitive).match_all("B"));
}

TEST(Regex, SearchFromReportsPositionsAndGroups) {
  Regex r("\\(a+\\)\\(b*\\)", Regex::kCaseSensitive);
  Regex::Match m;
  // The leftmost match covers bytes 1 to 3 of "xaab-ab"; end is one past the last, hence 4.
  ASSERT_TRUE(r.search_from("xaab-ab", 0, m));
  EXPECT_EQ(m.start, 1u);
  EXPECT_EQ(m.end, 4u);
  EXPECT_EQ(m.groups, (std::vector<std::string>{"aab", "aa", "b"}));
  // The pattern has only groups 0 to 2; a higher number gives an empty string instead of reading
  // past the vector.
  EXPECT_EQ(m.group(7), "");
  ASSERT_TRUE(r.search_from("xaab-ab", 3, m));
  EXPECT_EQ(m.start, 5u);
  // Here `from` equals the text's size: still a valid place to try, but "a+" needs a character.
  // The 100 below is past the end and returns before the engine runs.
  EXPECT_FALSE(r.search_from("xaab-ab", 7, m));
  EXPECT_FALSE(r.search_from("xaab-ab", 100, m));

  // The text before `from` still counts for anchors and word boundaries.
  Regex word("\\bana", Regex::kCaseSensitive);
  // match_prev_avail lets the engine look at the "b" before `from`. Without it, the "a" at 1 would
  // seem to start a word and match.
  EXPECT_FALSE(word.search_from("banana", 1, m));
  EXPECT_TRUE(word.search_from("b ana", 1, m));
  EXPECT_EQ(m.start, 2u);
  Regex line("^a", Regex::kCaseSensitive);
  EXPECT_FALSE(line.search_from("ba", 1, m));
  EXPECT_TRUE(line.search_from("b\na", 1, m));
  EXPECT_EQ(m.start, 2u);
}

TEST(Regex, PatternsStartingWithAnyTextAnswerOnLongLines) {
  // Tried at every place of a 20,000-byte line, ".*q" costs the square of
  // the line and the engine would give up; its matches start at lines.
  const std::string line(20000, 'a');
  // One attempt at byte 0 fails, and with no line break to go on from, the search ends there.
  EXPECT_FALSE(Regex(".*q", Regex::kCaseSensitive).search(line));
  EXPECT_TRUE(Regex(".*q", Regex::kCaseSensitive).search(line + "q"));
  EXPECT_TRUE(Regex(".*Q", Regex::kCaseInsensitive).search(line + "q"));
  // The same matches as a search at every place would find.
  struct Case {
    const char* pattern;
    const char* text;
    size_t from;
    size_t start, end;  // start == end == 99: no match
  };
  // A `from` in mid-line is itself a place to try, so 1 gives 1 to 4. From 4 the attempt at the
  // line break fails and the next starts at 5, giving 5 to 7.
  const Case cases[] = {
      {".*b", "xxab\nyb", 0, 0, 4},  {".*b", "xxab\nyb", 1, 1, 4},
      {".*b", "xxab\nyb", 4, 5, 7},
      {".*b", "xxa\nyb", 0, 4, 6},   {".*\\bq", "a q\nq", 0, 0, 3},
      {".*c$", "abc\nc", 2, 2, 3},   {".*z", "ab\ncd", 0, 99, 99},
  };
  for (const auto& c : cases) {
    Regex r(c.pattern, Regex::kCaseSensitive);
    Regex::Match m;
    const bool found = r.search_from(c.text, c.from, m);
    if (c.start == 99) {
      EXPECT_FALSE(found) << c.pattern << " in " << c.text;
      continue;
    }
    ASSERT_TRUE(found) << c.pattern << " in " << c.text;
    EXPECT_EQ(m.start, c.start) << c.pattern << " in " << c.text;
    EXPECT_EQ(m.end, c.end) << c.pattern << " in " << c.text;
  }
}

// Covers group references, an escaped backslash and empty matches. "x*" on "abc" matches emptily
// at 0, 1, 2 and 3: each time the replacement is added, then the character there is copied and the
// position moves on by one. Without that step the loop would stay at 0; the match at 3, the end of
// the text, gives the last "-".
TEST(Regex, ReplaceAll) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* replacement;
    const char* result;
  };
  const Case cases[] = {
      {"o", "foo boo", "0", "f00 b00"},
      {"\\(a\\)\\(b\\)", "abab-ab", "\\2\\1", "baba-ba"},
      {"[0-9]+", "x12y3", "<\\0>", "x<12>y<3>"},
      {"b", "abc", "\\\\", "a\\c"},
      {"x*", "abc", "-", "-a-b-c-"},
      {"z", "abc", "-", "abc"},
      {"c$", "abc\nabc", "C", "abC\nabC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern, Regex::kCaseSensitive).replace_all(c.text, c.replacement), c.result)
        << c.pattern << " in " << c.text;
  }
  EXPECT_EQ(Regex("SAY", Regex::kCaseInsensitive).replace_all("say Say", "X"), "X X");
}

// An unclosed group, an unclosed set and a stray closing group must each throw Failure from the
// constructor, with the pattern in brackets in the message. For "[abc" the text looked for is
// therefore "[[abc]".
TEST(Regex, BadPatternsFailNamingThePattern) {
  for (const char* pattern : {"\\(ab", "[abc", "a\\)"}) {
    try {
      Regex r(pattern, Regex::kCaseSensitive);
      ADD_FAILURE() << pattern << " compiled";
    } catch (const Failure& failure) {
      EXPECT_NE(std::string(failure.what()).find(std::string("[") + pattern + "]"),
                std::string::npos)
          << failure.what();
    }
  }
}

}  // namespace
}  // namespace orvex
