/*
 * Checks the escaping on small strings, then builds the page from the program's own option table
 * and usage message and searches it for entries, headings and sections. A change to the wording,
 * order or version of the options can therefore call for a change here.
 */
#include "driver/man_page.h"

#include <gtest/gtest.h>

#include "driver/main.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

TEST(ManPage, RoffEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"--game", "\\-\\-game"},
      {"make data\\X.bif", "make data\\eX.bif"},
      {".D files\n'quoted", "\\&.D files\n\\&'quoted"},
      {"do not emit .D \"// from:\"", "do not emit .D \\(dq// from:\\(dq"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(roff_escape(text), escaped) << text;
}

// Every option of the listing is on the page, under the section the listing
// puts it in, with its argument and its words.
TEST(ManPage, FollowsTheOptionTable) {
  testing::TestRun t;
  const std::vector<arg::Option> options = option_table(*t);
  const std::string page = man_page(options, usage_message());
  for (const arg::Option& option : options) {
    if (option.key.empty()) continue;
    const std::string key = roff_escape(option.key);
    // What follows the key in each pattern keeps a key from being found inside a longer one, as
    // --biff-get is in --biff-get-rest.
    EXPECT_TRUE(page.find(".B " + key + "\n") != std::string::npos ||
                page.find(".BI \"" + key + " \"") != std::string::npos)
        << option.key;
  }
  // Entries that include a neighbouring .SS line also pin down the order: a heading comes right
  // after the option whose help carries it.
  const std::string expected_entries[] = {
      ".SS General Input Options\n.TP\n.BI \"\\-\\-game \" \"X\"\nset main game directory to X\n",
      ".TP\n.B \\-\\-uninstall\nanswer all TP2 questions with 'Uninstall'\n"
      ".SS General Output Options\n",
      ".SS Help Options\n.TP\n.B \\-help\n",
      ".TP\n.B \\-\\-version\nprint \\(dqOrvex version 124\\(dq and exit\n",
      ".TP\n.BI \"\\-\\-biff\\-get\\-rest \" \"X, Y, ...\"\n",
  };
  for (const auto& entry : expected_entries) {
    EXPECT_NE(page.find(entry), std::string::npos) << entry;
  }
  for (const char* section : {".SH SETUP MODE", ".SH EXIT STATUS", ".SH FILES", ".SH EXAMPLES"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
  // No line of the page starts a request it did not mean.
  size_t start = 0;
  // Relies on the page ending with a newline: on npos, end + 1 would wrap to 0 and the walk would
  // start over.
  while (start < page.size()) {
    size_t end = page.find('\n', start);
    std::string line = page.substr(start, end - start);
    // Only the quote is tested, since a leading dot also begins the page's intended macros.
    if (line.starts_with("'")) ADD_FAILURE() << line;
    start = end + 1;
  }
}

}  // namespace
}  // namespace orvex
