/*
 * Runs log texts through parse_text and the log grammar and compares what comes out with expected
 * strings. The parse helper folds both outcomes, entries or failure, into one string, so a table
 * of cases can state either. The error cases then also read the output gathered by the test run,
 * which holds the positioned report. Table cases each get a fresh run, so no output carries over.
 */
#include "installer/tp_log.h"

#include <gtest/gtest.h>

#include "core/util_parsing.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TestRun;

// Entries become NAME:language:component joined by blanks, so an empty log gives an empty string;
// a Failure becomes "error: " and its message.
std::string parse(TestRun& t, const std::string& text) {
  try {
    std::string out;
    for (const LogEntry& e : parse_text(*t, "Orvex.log", text, "parsing .log files",
                                        [&](LexBuffer& b) { return parse_log_file(*t, b); })) {
      if (!out.empty()) out += ' ';
      out += e.tp2 + ":" + std::to_string(e.language) + ":" + std::to_string(e.component);
      EXPECT_EQ(e.state, LogState::kInstalled);
    }
    return out;
  } catch (const Failure& failure) {
    return std::string("error: ") + failure.what();
  }
}

TEST(LogFile, EntriesInOrderWithUpperCaseNames) {
  struct Case { std::string text; std::string entries; };
  const Case cases[] = {
      {"", ""},
      {"// Log of Currently Installed Orvex Mods\n"
       "// The top of the file is the 'oldest' mod\n"
       "// ~TP2_File~ #language_number #component_number\n"
       "~MyMod/Setup-MyMod.tp2~ #0 #0\n"
       "// Recently Uninstalled: ~OTHER.TP2~ #0 #1\n"
       "~other.tp2~ #1 #12\n"
       "~MyMod/Setup-MyMod.tp2~ #0 #2\n",
       "MYMOD/SETUP-MYMOD.TP2:0:0 OTHER.TP2:1:12 MYMOD/SETUP-MYMOD.TP2:0:2"},
      {"bare.tp2 #-1 #3", "BARE.TP2:-1:3"},
  };
  for (const auto& c : cases) {
    TestRun t;
    EXPECT_EQ(parse(t, c.text), c.entries) << c.text;
  }
}

TEST(LogFile, DamagedLinesArePositionedErrors) {
  struct Case { std::string text; std::string error; std::string report; };
  // Columns count from 1 and include both ends. The first text is 10 characters long, so the end
  // of file is the empty range 11-10.
  const Case cases[] = {
      {"~a.tp2~ #0", "error: syntax error, unexpected end of file, expecting STRING_REF",
       "\n[Orvex.log] PARSE ERROR at line 1 column 11-10\n"},
      {"~a.tp2~ #0 1", "error: syntax error, unexpected STRING, expecting STRING_REF",
       "\n[Orvex.log] PARSE ERROR at line 1 column 12-12\nNear Text: 1\n"},
      {"~a.tp2~ @0 #1", "error: syntax error, unexpected TRANS_REF, expecting STRING_REF",
       "\n[Orvex.log] PARSE ERROR at line 1 column 9-10\n"},
  };
  for (const auto& c : cases) {
    TestRun t;
    EXPECT_EQ(parse(t, c.text), c.error) << c.text;
    // Compares only as many characters as the expected report has; output after that is ignored.
    EXPECT_EQ(t.take_out().substr(0, c.report.size()), c.report) << c.text;
  }
}

TEST(LogFile, ManyLines) {
  TestRun t;
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "~mod.tp2~ #0 #" + std::to_string(i) + "\n";
  auto entries = parse_text(*t, "Orvex.log", text, "parsing .log files",
                            [&](LexBuffer& b) { return parse_log_file(*t, b); });
  // Stops the test on a wrong count, because back() needs a non-empty vector.
  ASSERT_EQ(entries.size(), 100000u);
  EXPECT_EQ(entries.back().component, 99999);
}

}  // namespace
}  // namespace orvex
