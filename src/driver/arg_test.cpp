/*
 * Tests the parser and its usage listing through a TestRun, which supplies the arguments, standard
 * input and terminal name and captures both output streams. Table provides one option of every
 * kind, plus two that throw, and records the actions in `events`, so a test can compare order and
 * values at once. The paging tests use a table of 61 generated options and check how many lines of
 * input the pauses consume.
 */
#include "driver/arg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TestRun;

// The text ends in a newline and usage adds another, hence the blank line at the top of kListing.
const char kUsage[] = "usage: prog [options] files\n";

// A table with one option of each kind; every action is recorded in `events`.
struct Table {
  // The options hold pointers to the flags and lambdas that capture `this`, so a Table has to stay
  // where it was built; a copy would still act on the first one.
  std::vector<std::string> events;
  bool set = false;
  // Starts as true so that the effect of ClearFlag can be seen.
  bool cleared = true;
  std::vector<arg::Option> options{
      {"-u", arg::Unit{[this] { events.push_back("unit"); }}, "\tunit"},
      {"-s", arg::SetFlag{&set}, "\tset"},
      {"-c", arg::ClearFlag{&cleared}, "\tclear"},
      {"-str", arg::String{[this](const std::string& x) { events.push_back("str " + x); }},
       "X\tstring"},
      {"-int", arg::Integer{[this](int x) { events.push_back("int " + std::to_string(x)); }},
       "X\tinteger"},
      {"-f", arg::Float{[this](double x) { events.push_back("float " + std::to_string(x)); }},
       "X\tfloat"},
      {"-bad", arg::Unit{[] { throw arg::Bad("that was bad"); }}, "\tfails"},
      {"-boom", arg::Unit{[] { throw Failure("not an option error"); }}, "\tfails otherwise"},
      {"-rest", arg::Rest{[this](const std::string& x) { events.push_back("rest " + x); }},
       "X, Y\trest"},
  };
  arg::AnonymousHandler anonymous = [this](const std::string& x) {
    if (x == "reject.me") throw arg::Bad("cannot use [" + x + "]");
    events.push_back("file " + x);
  };
};

// Each line is two spaces, the key, one space and the help text, which brings its own tab. The
// table has nine options, too few for a pause on any terminal.
const char kListing[] =
    "usage: prog [options] files\n\n"
    "  -u \tunit\n"
    "  -s \tset\n"
    "  -c \tclear\n"
    "  -str X\tstring\n"
    "  -int X\tinteger\n"
    "  -f X\tfloat\n"
    "  -bad \tfails\n"
    "  -boom \tfails otherwise\n"
    "  -rest X, Y\trest\n"
    "  -help\t\tdisplay this list of options\n"
    "  --help\tdisplay this list of options\n";

TEST(Arg, EveryKindActsInCommandLineOrder) {
  // "-42" and the second "-u" look like options but are consumed as values, so "unit" appears only
  // once in the events.
  TestRun run({"prog", "a.d", "-str", "x y", "-u", "-s", "-c", "", "-int", "-42", "-str", "-u",
               "-f", "2.5", "b.baf"});
  Table t;
  arg::parse(*run, t.options, t.anonymous, kUsage);
  // An empty argument goes to the anonymous handler; an option's argument is
  // taken as it is, even when it looks like an option.
  EXPECT_EQ(t.events, (std::vector<std::string>{"file a.d", "str x y", "unit", "file ", "int -42",
                                                 "str -u", "float 2.500000", "file b.baf"}));
  EXPECT_TRUE(t.set);
  EXPECT_FALSE(t.cleared);
  EXPECT_EQ(run.err.str(), "");
}

TEST(Arg, RestTakesEveryRemainingArgumentInOrder) {
  // After -rest even "-s" is plain data, which is why the flag must still be false below.
  TestRun run({"prog", "-u", "-rest", "A", "B", "-s", "C"});
  Table t;
  arg::parse(*run, t.options, t.anonymous, kUsage);
  EXPECT_EQ(t.events, (std::vector<std::string>{"unit", "rest A", "rest B", "rest -s", "rest C"}));
  EXPECT_FALSE(t.set);

  // Rest accepts zero arguments, whereas -str in the same place reports a missing one.
  TestRun alone({"prog", "-rest"});
  Table empty;
  arg::parse(*alone, empty.options, empty.anonymous, kUsage);
  EXPECT_TRUE(empty.events.empty());
  EXPECT_EQ(alone.err.str(), "");
}

TEST(Arg, ErrorsPrintOneLineAndTheListingThenExit) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // the line before the listing
    int status;
  };
  // "12x" fails on the leftover character and 99999999999 because it does not fit an int. The help
  // options print no message line, only the listing, and are the only cases with status 0.
  const Case cases[] = {
      {{"prog", "--bogus"}, "prog: unknown option `--bogus'.\n", 2},
      {{"prog", "-"}, "prog: unknown option `-'.\n", 2},
      {{"prog", "-U"}, "prog: unknown option `-U'.\n", 2},  // keys are case-sensitive
      {{"prog", "-int", "abc"},
       "prog: wrong argument `abc'; option `-int' expects an integer.\n",
       2},
      {{"prog", "-int", "12x"},
       "prog: wrong argument `12x'; option `-int' expects an integer.\n",
       2},
      {{"prog", "-int", ""}, "prog: wrong argument `'; option `-int' expects an integer.\n", 2},
      {{"prog", "-int", "99999999999"},
       "prog: wrong argument `99999999999'; option `-int' expects an integer.\n",
       2},
      {{"prog", "-f", "x"}, "prog: wrong argument `x'; option `-f' expects a float.\n", 2},
      {{"prog", "-str"}, "prog: option `-str' needs an argument.\n", 2},
      {{"prog", "-u", "-int"}, "prog: option `-int' needs an argument.\n", 2},
      {{"prog", "-bad"}, "prog: that was bad.\n", 2},
      {{"prog", "reject.me"}, "prog: cannot use [reject.me].\n", 2},
      {{"prog", "-help"}, "", 0},
      {{"prog", "--help"}, "", 0},
  };
  for (const auto& c : cases) {
    TestRun run(c.arguments);
    Table t;
    try {
      arg::parse(*run, t.options, t.anonymous, kUsage);
      // Reached only if parse returns, which it must not do after an error.
      ADD_FAILURE() << c.arguments[1] << ": no exit";
    } catch (const ExitRequest& exit) {
      EXPECT_EQ(exit.status, c.status) << c.arguments[1];
    }
    // The whole error stream is compared, so a second message or a repeated listing would fail
    // too.
    EXPECT_EQ(run.err.str(), c.message + kListing) << c.arguments[1];
    EXPECT_EQ(run.out.str(), "") << c.arguments[1];
  }
}

TEST(Arg, ErrorStopsParsingAfterTheEarlierActions) {
  TestRun run({"prog", "-u", "-bad", "-s", "x.d"});
  Table t;
  EXPECT_THROW(arg::parse(*run, t.options, t.anonymous, kUsage), ExitRequest);
  // "-u" ran before the error and is not undone; "-s" and "x.d" were never looked at.
  EXPECT_EQ(t.events, std::vector<std::string>{"unit"});
  EXPECT_FALSE(t.set);
}

TEST(Arg, OtherFailuresPassThroughUnreported) {
  TestRun run({"prog", "-boom", "-u"});
  Table t;
  EXPECT_THROW(arg::parse(*run, t.options, t.anonymous, kUsage), Failure);
  // Bad derives from Failure, so the exception type alone proves little. The empty error stream
  // shows that the parser did not handle this one.
  EXPECT_EQ(run.err.str(), "");
  EXPECT_TRUE(t.events.empty());
}

TEST(Arg, ListingOmitsTheHelpLinesTheTableHasItself) {
  TestRun run;
  // The two help spellings are checked separately: the table's own "-help" suppresses only that
  // line, and "--help" is still added.
  std::vector<arg::Option> options{{"-help", arg::Unit{[] {}}, "\tmine"}};
  arg::usage(*run, options, "U\n");
  EXPECT_EQ(run.err.str(), "U\n\n  -help \tmine\n  --help\tdisplay this list of options\n");
}

// 61 entries: pauses before entries 11, 22, 33, 44 and 55.
std::vector<arg::Option> long_table() {
  std::vector<arg::Option> options;
  // After the pause before entry 55 the next would come before entry 66, so 61 entries give
  // exactly five.
  for (int i = 1; i <= 61; ++i)
    options.push_back({"-o" + std::to_string(i), arg::Unit{[] {}}, "h"});
  return options;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches would count as well.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Arg, ListingPausesBeforeEveryEleventhEntryUnlessXterm) {
  const std::string pause = "\n\t\tPress Enter For More Options\n";
  // The terminal name is compared exactly, so neither "xterm-256color" nor "XTERM" turns the
  // pauses off.
  for (const char* term : {"", "vt100", "xterm-256color", "XTERM"}) {
    // Five lines answer the five pauses; the sixth must still be unread afterwards.
    TestRun run({"prog"}, "1\n2\n3\n4\n5\nleft over\n", term);
    arg::usage(*run, long_table(), "U\n");
    std::string listing = run.err.str();
    EXPECT_EQ(count(listing, pause), 5u) << term;
    EXPECT_NE(listing.find("  -o10 h\n" + pause + "  -o11 h\n"), std::string::npos) << term;
    EXPECT_NE(listing.find("  -o54 h\n" + pause + "  -o55 h\n"), std::string::npos) << term;
    // One line of input is read per pause.
    std::string rest;
    std::getline(run.in, rest);
    EXPECT_EQ(rest, "left over") << term;
  }

  // Without pauses the input must not be touched at all.
  TestRun xterm({"prog"}, "untouched\n", "xterm");
  arg::usage(*xterm, long_table(), "U\n");
  EXPECT_EQ(count(xterm.err.str(), "Press Enter"), 0u);
  std::string rest;
  std::getline(xterm.in, rest);
  EXPECT_EQ(rest, "untouched");
}

TEST(Arg, PagingCounterRestartsForEveryListing) {
  TestRun run({"prog", "--help"}, "", "vt100");
  std::vector<arg::Option> options = long_table();
  // Ten entries are the most that fit without a pause. A counter kept between listings would make
  // the second one pause at its first entry.
  options.resize(10);
  arg::usage(*run, options, "U\n");
  // The table has no "--help", so parse prints the second listing by way of its unknown-option
  // path.
  EXPECT_THROW(arg::parse(*run, options, [](const std::string&) {}, "U\n"), ExitRequest);
  EXPECT_EQ(count(run.err.str(), "Press Enter"), 0u);
}

}  // namespace
}  // namespace orvex
