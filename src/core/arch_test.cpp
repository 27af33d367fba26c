/*
 * Checks path search, command rewriting and shell calls against real files and a real shell. A
 * test that needs files creates its TempDir first and then names paths relative to it, so the two
 * depend on the current directory, and a test that changes that directory has to change it back.
 * Searches go through glob_all, which turns the callback's calls into a list. The shell tests
 * depend on run_command dropping cached directory listings, since a command can create files
 * without the run noticing.
 */
#include "core/arch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "core/util_failure.h"
#include "fixtures/test_run.h"
#include "platform/process.h"
#include "platform/wildcard.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(Arch, ToBackslashes) {
  EXPECT_EQ(to_backslashes("override/a/b.itm"), "override\\a\\b.itm");
  EXPECT_EQ(to_backslashes("a\\b"), "a\\b");
  EXPECT_EQ(to_backslashes(""), "");
}

// The rewrite needs four letters spelling VIEW and then the end, a space or a tab. "vie" is too
// short, and "viewer.exe" has an "e" at index 4, so both stay as they are. Whatever follows the
// word is kept, including its leading space.
TEST(Arch, ViewCommand) {
  const std::string opener = platform::document_opener();
  struct Case { const char* command; std::string expected; };
  const Case cases[] = {
      {"view readme.txt", opener + " readme.txt"},
      {"VIEW mymod/readme.txt", opener + " mymod/readme.txt"},
      {"ViEw a view b", opener + " a view b"},  // only the first word is replaced
      {"notepad view.txt", "notepad view.txt"},
      {"vie", "vie"},
      {"viewer.exe readme.txt", "viewer.exe readme.txt"},
      {"VIEW", opener},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(view_command(c.command), c.expected) << c.command;
}

TEST(Arch, RegistryPathsWithoutARegistry) {
  EXPECT_EQ(game_registry_paths(),
            (std::vector<std::string>{".", ".", ".", ".",
                                      "C:\\Program Files\\Black Isle\\BGII - SoA\\"}));
  // A fresh run must already hold the same answers, in the same order.
  TestRun run;
  EXPECT_EQ(run->arch.registry_answers, game_registry_paths());
}

// Keeps the paths in the order of the callbacks, so comparing with a list checks the order and any
// duplicates as well as the matches.
std::vector<std::string> glob_all(TestRun& run, const std::string& pattern) {
  std::vector<std::string> found;
  glob(*run, pattern, [&](const std::string& path) { found.push_back(path); });
  return found;
}

TEST(Arch, GlobListsMatchingFilesInByteOrder) {
  TempDir dir;
  for (const char* name : {"mymod/c.itm", "mymod/a.itm", "mymod/B.ITM", "mymod/_z.itm",
                           "mymod/readme.txt", "mymod/a.itm.bak", "mymod/x.itm/inside.itm"}) {
    dir.write(name, "x");
  }
  TestRun run;
  const std::vector<std::string> expected{"mymod\\B.ITM", "mymod\\_z.itm", "mymod\\a.itm",
                                          "mymod\\c.itm"};
  EXPECT_EQ(glob_all(run, "mymod\\*.itm"), expected);
  EXPECT_EQ(glob_all(run, "mymod/*.itm"), expected);   // forward slashes too
  EXPECT_EQ(glob_all(run, "mymod\\*.ITM"), expected);  // case-insensitive matching
  // A component without wildcards appears in the result as the pattern spells it, while a matched
  // one takes its spelling from the disk. "?" stands for exactly one character, so _z.itm drops
  // out.
  EXPECT_EQ(glob_all(run, "MyMod\\?.itm"),
            (std::vector<std::string>{"MyMod\\B.ITM", "MyMod\\a.itm", "MyMod\\c.itm"}));
  EXPECT_EQ(glob_all(run, "*\\*.txt"), std::vector<std::string>{"mymod\\readme.txt"});
  EXPECT_TRUE(glob_all(run, "missing\\*.itm").empty());
}

// "**" is tried as zero levels first, which gives top.bcs, and then as "*\**", which enters a, b
// and c.bcs in sorted order. Within a the same rule applies again, so its own files come before
// those of a\deep. The directory c.bcs is not reported as a file but is still searched.
TEST(Arch, GlobDoubleStarWalksOwnFilesFirstThenSubdirectoriesDepthFirst) {
  TempDir dir;
  for (const char* name :
       {"mymod/top.bcs", "mymod/b/two.bcs", "mymod/a/z.bcs", "mymod/a/one.bcs",
        "mymod/a/deep/three.bcs", "mymod/a/deep/skip.baf", "mymod/c.bcs/four.bcs"}) {
    dir.write(name, "x");
  }
  TestRun run;
  EXPECT_EQ(glob_all(run, "mymod\\**\\*.bcs"),
            (std::vector<std::string>{"mymod\\top.bcs", "mymod\\a\\one.bcs", "mymod\\a\\z.bcs",
                                      "mymod\\a\\deep\\three.bcs", "mymod\\b\\two.bcs",
                                      "mymod\\c.bcs\\four.bcs"}));
}

// An absolute pattern keeps its root: the matches are found from it, not
// from the current directory.
TEST(Arch, GlobKeepsTheRootOfAnAbsolutePattern) {
  TempDir dir;
  dir.write("mymod/a.itm", "a");
  dir.write("mymod/b.itm", "b");
  std::filesystem::create_directory("elsewhere");
  const std::string root = dir.path().string();
  // A POSIX root is "/", a Windows one a drive ("C:\").
  const bool posix_root = root.front() == '/';
  // Run from elsewhere: a pattern that lost its root would find nothing,
  // or the wrong files.
  if (posix_root) dir.write("elsewhere" + root + "/mymod/wrong.itm", "w");
  std::filesystem::current_path(dir.path() / "elsewhere");
  TestRun run;
  // Joined with backslashes below the root, as every joined path is.
  std::string backslashed = root;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  // Only the separator right after the root component is copied from the pattern; the later ones
  // are joined with backslashes. A root of "/tmp/t" therefore comes back as "/tmp\t".
  const std::string found = posix_root ? "/" + backslashed.substr(1) : backslashed;
  EXPECT_EQ(glob_all(run, root + "/mymod/*.itm"),
            (std::vector<std::string>{found + "\\mymod\\a.itm", found + "\\mymod\\b.itm"}));
  EXPECT_EQ(glob_all(run, backslashed + "\\mymod\\?.itm"),
            (std::vector<std::string>{backslashed + "\\mymod\\a.itm",
                                      backslashed + "\\mymod\\b.itm"}));
  // Each directory matched, whether it holds the file or not.
  EXPECT_EQ(glob_all(run, root + "/*/a.itm"),
            (std::vector<std::string>{found + "\\elsewhere\\a.itm", found + "\\mymod\\a.itm"}));
  // Back to the temporary directory, because the "C:" pattern below is looked up relative to it on
  // POSIX.
  std::filesystem::current_path(dir.path());
  // A drive keeps its backslash: "C:mymod" would be relative to the drive's
  // current directory. (Here "C:" is a directory, as POSIX sees the name;
  // on Windows it is the drive, which the test leaves alone.)
  if (!posix_root) return;
  dir.write("C:/mymod/c.itm", "c");
  EXPECT_EQ(glob_all(run, "C:\\mymod\\*.itm"), std::vector<std::string>{"C:\\mymod\\c.itm"});
}

TEST(Arch, GlobPassesAPatternWithoutWildcardsOnceAsItIs) {
  TempDir dir;
  TestRun run;
  // 6 + 250 + 4 = 260 characters, beyond the limit of 200 for joined paths. It must still pass,
  // since nothing is joined without a wildcard.
  const std::string long_name = "mymod/" + std::string(250, 'n') + ".itm";
  for (const std::string& pattern :
       {std::string("mymod\\missing.itm"), std::string("mymod/missing.itm"), long_name}) {
    EXPECT_EQ(glob_all(run, pattern), std::vector<std::string>{pattern});
  }
  EXPECT_EQ(run.err.str(), "");
}

// The folder's 150 characters fit, but adding a separator and the 64 of the file name gives 215,
// over the limit of 200. The ExitRequest must also get past the handler in the search that
// swallows a Failure from an unreadable directory.
TEST(Arch, GlobEndsTheProgramWhenAJoinedPathIsTooLong) {
  TempDir dir;
  const std::string folder(150, 'd');
  dir.write(folder + "/" + std::string(60, 'f') + ".itm", "x");
  TestRun run;
  try {
    glob_all(run, folder + "\\*.itm");
    ADD_FAILURE() << "no exit";
  } catch (const ExitRequest& exit) {
    EXPECT_EQ(exit.status, -1);
  }
  EXPECT_EQ(run.err.str(), "Path too long\n");
}

// A pattern must cover the whole name, "*" may stand for nothing and "?" needs one character.
// "a*b*c" against "abcbc" shows that a star has to give way: the first "c" is not the end of the
// name, so the second star must stretch to "cb" or the match would fail.
TEST(Arch, WildcardMatch) {
  struct Case { const char* pattern; const char* name; bool matches; };
  const Case cases[] = {
      {"*", "anything.itm", true},   {"*", "", true},
      {"", "", true},                {"", "a", false},
      {"?", "", false},              {"?", "a", true},
      {"a?c", "abc", true},          {"a?c", "ac", false},
      {"*.itm", "sw1h01.ITM", true}, {"*.itm", "x.itmx", false},
      {"*.itm", ".itm", true},       {"SW*", "sw1h01.itm", true},
      {"a*b*c", "aXbYc", true},      {"a*b*c", "aXbY", false},
      {"a*b*c", "abcbc", true},      {"*a*", "bbb", false},
      {"**?", "x", true},            {"x*", "", false},
      {"\xe9t\xe9", "\xc9T\xc9", true},  // ISO 8859-1 letters fold too
      {"\xf7", "\xd7", false},           // but the division sign is no letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::wildcard_match(c.pattern, c.name), c.matches)
        << c.pattern << " / " << c.name;
  }
}

// Nothing here measures time. A matcher that tried every split for every star would practically
// never finish the first case, where the missing "b" defeats each attempt.
TEST(Arch, WildcardMatchOnPathologicalPatterns) {
  const std::string name(20000, 'a');
  EXPECT_FALSE(platform::wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(platform::wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*", name));
  EXPECT_TRUE(platform::wildcard_match(std::string(5000, '*') + "a", name));
}

// A word quoted for the shell comes back as that one word.
TEST(Arch, QuoteForShellKeepsOneWord) {
  if (platform::shell_wants_backslashes()) GTEST_SKIP() << "for cmd: process_win32_test.cpp";
  TempDir dir;
  TestRun run;
  const std::string words[] = {"orvex", "./build/orvex", "/opt/my games/orvex", "it's",
                               "a\"b", "$HOME", "x;y", "tab\there", "*", ""};
  for (const std::string& word : words) {
    const std::string quoted = platform::quote_for_shell(word);
    // The bar marks where a word ends, so an empty word still leaves a trace. printf repeats its
    // format for each argument: "/opt/my games/orvex" without quotes would print
    // "/opt/my|games/orvex|" and fail the comparison.
    EXPECT_EQ(run_command(*run, "printf '%s|' " + quoted + " > out.txt"), 0) << word;
    EXPECT_EQ(dir.read("out.txt"), word + "|") << quoted;
  }
  EXPECT_EQ(platform::quote_for_shell("./build/orvex"), "./build/orvex");
  EXPECT_EQ(platform::quote_for_shell("/opt/my games/orvex"), "'/opt/my games/orvex'");
}

TEST(Arch, RunCommandReturnsTheExitStatusAndForgetsListings) {
  TempDir dir;
  dir.write("a.txt", "x");
  TestRun run;
  // With no match the name comes back as given. This call has to precede the commands: it fills
  // the cache that run_command must drop, or the last lookup would still miss new.txt.
  EXPECT_EQ(run->fs.resolve("NEW.TXT"), "NEW.TXT");  // the listing of "." is now cached
  EXPECT_EQ(run_command(*run, "exit 3"), 3);
  EXPECT_EQ(run_command(*run, "echo x> new.txt"), 0);  // in sh and in cmd
  EXPECT_EQ(run->fs.resolve("NEW.TXT"), "new.txt");
}

}  // namespace
}  // namespace orvex
