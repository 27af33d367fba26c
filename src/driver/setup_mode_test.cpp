// Setup mode: the TP2 chosen from the program's name, what self-update
// takes for an installer copy, and self-update itself on a directory of
// copies with set file times.
#include "driver/setup_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/main_state.h"
#include "driver/main_steps.h"
#include "fixtures/test_run.h"
#include "platform/executable.h"
#include "resources/load_state.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

// The start of an executable of the system the tests run on.
#if defined(_WIN32)
const std::string kNativeHead = "MZ\x90\x00";
// The literal is split in two because a hex escape takes every hex digit that follows it: written
// in one piece, the E of ELF would be read as part of the escape.
const std::string kForeignHead = "\x7F" "ELF";
#elif defined(__APPLE__)
const std::string kNativeHead = "\xCF\xFA\xED\xFE";
// Building a std::string from a literal stops at the first zero byte, so this head holds three
// bytes, not four.
const std::string kForeignHead = "MZ\x90\x00";
#else
// Split for the same reason as any hex escape followed by a letter from A to F: the escape would
// run on into the E.
const std::string kNativeHead = "\x7F" "ELF";
const std::string kForeignHead = "MZ\x90\x00";
#endif

TEST(SetupMode, ExecutableBaseIsTheUpperCasedNameWithoutItsLastExtension) {
  // The drive path must split at its backslashes on every system the tests run on, not just on
  // Windows.
  EXPECT_EQ(executable_base("C:\\Mods\\Setup-MyMod.exe"), "SETUP-MYMOD");
  // Two traps in one path: the dot in dir.d belongs to a directory, and of the two dots in the
  // name only the last starts the extension, so ".B" stays in the base.
  EXPECT_EQ(executable_base("./dir.d/setup-a.b.exe"), "SETUP-A.B");
  EXPECT_EQ(executable_base("Setup-MyMod"), "SETUP-MYMOD");
}

TEST(SetupMode, Tp2CandidatesAreTheBaseThenTheSecondDashPiece) {
  struct Case {
    std::string base;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      {"SETUP-MYMOD", {"SETUP-MYMOD.TP2", "MYMOD.TP2"}},
      {"SETUP", {"SETUP.TP2"}},  // one piece: only B.TP2
      {"MYSETUP", {"MYSETUP.TP2"}},
      {"SETUP-A-B", {"SETUP-A-B.TP2", "A.TP2"}},
      // A "-" at either end gives no piece; neither do two in a row.
      {"-SETUP", {"-SETUP.TP2"}},
      {"SETUP-", {"SETUP-.TP2"}},
      {"-SETUP-MYMOD-", {"-SETUP-MYMOD-.TP2", "MYMOD.TP2"}},
      {"SETUP--MYMOD", {"SETUP--MYMOD.TP2", "MYMOD.TP2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setup_tp2_candidates(c.base), c.candidates) << c.base;
  }
}

TEST(SetupMode, ChoosesTheFirstCandidateThatIsNotEmpty) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    // The expected name is spelled as the candidate, in upper case, even when the file on disk is
    // not: MyMod.tp2 is reported as MYMOD.TP2.
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {{{"SETUP-MYMOD.TP2", "BACKUP ~a~"}, {"MYMOD.TP2", "BACKUP ~b~"}}, "SETUP-MYMOD.TP2"},
      // Found whatever the case of the name on disk.
      {{{"MyMod.tp2", "BACKUP ~b~"}}, "MYMOD.TP2"},
      // An empty file counts as missing.
      {{{"SETUP-MYMOD.TP2", ""}, {"mymod.tp2", "BACKUP ~b~"}}, "MYMOD.TP2"},
      {{{"SETUP-MYMOD.TP2", ""}, {"MYMOD.TP2", ""}}, std::nullopt},
      {{{"OTHER.TP2", "BACKUP ~c~"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh directory. With a shared one, the MYMOD.TP2 of the first case would
    // still be there for the last, which expects nothing to be found.
    TempDir dir;
    for (const auto& [name, contents] : c.files) dir.write(name, contents);
    TestRun run;
    EXPECT_EQ(choose_setup_tp2(*run, "SETUP-MYMOD"), c.chosen)
        << (c.files.empty() ? "" : c.files[0].first);
  }
}

TEST(SetupMode, SignatureIsThatOfThisSystem) {
  EXPECT_TRUE(platform::executable_signature_matches(kNativeHead));
  EXPECT_TRUE(platform::executable_signature_matches(kNativeHead + "rest of the file"));
  EXPECT_FALSE(platform::executable_signature_matches(kForeignHead));
  EXPECT_FALSE(platform::executable_signature_matches(""));
  // One byte is a true prefix of the signature but shorter than it, so a partial match must be
  // refused.
  EXPECT_FALSE(platform::executable_signature_matches(kNativeHead.substr(0, 1)));
  EXPECT_FALSE(platform::executable_signature_matches("BACKUP ~setup/backup~"));
  EXPECT_FALSE(platform::executable_signature_matches("#!/bin/sh\n"));
}

TEST(SetupMode, OnlyRegularFilesWithTheSignatureAreExecutables) {
  TempDir dir;
  dir.write("setup-a.exe", kNativeHead + "code");
  dir.write("setup-exact.exe", kNativeHead);
  dir.write("setup-short.exe", kNativeHead.substr(0, 1));
  dir.write("setup-empty.exe", "");
  dir.write("setup-foreign.exe", kForeignHead + "code");
  // This name fits the installer pattern: ".*" matches nothing and "exe" matches the start of
  // EXECUTIONER. Its contents alone show that it is no program.
  dir.write("SETUP-EXECUTIONER.TP2", "BACKUP ~x~");
  // A directory with a fitting name has no contents to compare and must give false, not a failure.
  std::filesystem::create_directory(dir.path() / "setup-folder.exe");
  TestRun run;
  EXPECT_TRUE(is_native_executable(*run, "setup-a.exe"));
  // Asked for in another case than it was written in, and holding nothing beyond the signature.
  EXPECT_TRUE(is_native_executable(*run, "SETUP-EXACT.EXE"));
  for (const char* name : {"setup-short.exe", "setup-empty.exe", "setup-foreign.exe",
                           "SETUP-EXECUTIONER.TP2", "setup-folder.exe", "setup-missing.exe"}) {
    EXPECT_FALSE(is_native_executable(*run, name)) << name;
  }
}

TEST(SetupMode, FindsItselfWithoutTheExecutableSuffix) {
  TempDir dir;
  dir.write("Setup-A.exe", kNativeHead + "self");
  {
    TestRun run({"Setup-A.exe"});
    EXPECT_EQ(find_own_executable(*run), "Setup-A.exe");
  }
  {
    // Started as "Setup-A": Windows finds Setup-A.exe; other systems have
    // no such suffix and ask the system for the program's own file.
    TestRun run({"Setup-A"});
    if (!platform::executable_suffix().empty()) {
      EXPECT_EQ(find_own_executable(*run), "Setup-A.exe");
    } else {
      // Without a suffix the second try repeats "Setup-A", which does not exist here, so the
      // search falls through to the path the system gives.
      EXPECT_EQ(find_own_executable(*run), platform::own_executable_path());
    }
  }
  {
    // Argument 0 names something that is no executable: not taken for
    // the program's own file.
    dir.write("Setup-B.exe", "text");
    TestRun run({"Setup-B.exe"});
    // Only inequality is checked, since the result is then whatever the system reports for the
    // running test program.
    EXPECT_NE(find_own_executable(*run), "Setup-B.exe");
  }
}

// Makes two outputs comparable whatever order the directory was listed in. Duplicates are kept, so
// a line printed twice still shows as a difference; a missing newline at the very end does not.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(SetupMode, SelfUpdateRewritesOnlyExecutablesOlderByMoreThanAMinute) {
  TempDir dir;
  // Whole seconds are exact in a double, so the times can be compared for equality at the end.
  const double now = 1000000;  // printed by %g as 1e+06
  // Both contents start with the native signature and differ only after it, so what a file holds
  // afterwards tells whether it was overwritten.
  const std::string self = kNativeHead + "this version";
  const std::string old_copy = kNativeHead + "old version";
  struct Entry {
    std::string name;
    std::string contents;
    double time;
    bool updated;
  };
  // Ages are counted from the first entry: 7200 seconds is over the limit of 60 and gets updated,
  // 30 and exactly 60 are not, and a newer file has a negative age. The .bak name still fits the
  // pattern, which is bound to the start of the name but not to its end.
  const std::vector<Entry> entries = {
      {"Setup-Self.exe", self, now, false},
      {"setup-two-hours.exe", old_copy, now - 7200, true},
      {"SETUP-THIRTY-SECONDS.EXE", old_copy, now - 30, false},
      {"setup-newer.exe", old_copy, now + 100, false},
      {"setup-one-minute.exe", old_copy, now - 60, false},  // not more than a minute
      {"SETUP-EXECUTIONER.TP2", "BACKUP ~x~", now - 7200, false},
      {"setup-readme.txt.exe.bak", "read me", now - 7200, false},
      {"setup-foreign.exe", kForeignHead + "other system", now - 7200, false},
      {"mysetup-old.exe", old_copy, now - 7200, false},  // the name must start so
  };
  TestRun run({"Setup-Self.exe"});
  for (const Entry& e : entries) {
    dir.write(e.name, e.contents);
    // The times are set after the write, because writing a file gives it the current time.
    run->fs.set_times(e.name, e.time, e.time);
  }
  self_update(*run);

  // The running program fits the pattern too, so it gets a second line as an ordinary entry, with
  // age 0. mysetup-old.exe has no line at all: it is passed over by name before its time is looked
  // at.
  EXPECT_EQ(sorted_lines(run.take_out()),
            sorted_lines("[Setup-Self.exe] this file time = 1e+06\n"
                         "[Setup-Self.exe] file time = 1e+06\n"
                         "[setup-two-hours.exe] file time = 992800\n"
                         "\tUpdated [setup-two-hours.exe]\n"
                         "[SETUP-THIRTY-SECONDS.EXE] file time = 999970\n"
                         "[setup-newer.exe] file time = 1.0001e+06\n"
                         "[setup-one-minute.exe] file time = 999940\n"
                         "[SETUP-EXECUTIONER.TP2] file time = 992800\n"
                         "[SETUP-EXECUTIONER.TP2] is not an executable of this system: left "
                         "alone\n"
                         "[setup-readme.txt.exe.bak] file time = 992800\n"
                         "[setup-readme.txt.exe.bak] is not an executable of this system: "
                         "left alone\n"
                         "[setup-foreign.exe] file time = 992800\n"
                         "[setup-foreign.exe] is not an executable of this system: left "
                         "alone\n"
                         "(Updated 1 other Setup files to this version of Orvex)\n"));
  for (const Entry& e : entries) {
    EXPECT_EQ(dir.read(e.name), e.updated ? self : e.contents) << e.name;
    auto info = run->fs.stat(e.name);
    // Stops the test here if the file is gone, since the next line dereferences the result.
    ASSERT_TRUE(info) << e.name;
    // An updated copy carries the time of the executable it came from, not the time of the
    // copying, so a later run finds its age to be 0.
    EXPECT_EQ(info->modification_time, e.updated ? now : e.time) << e.name;
  }
}

TEST(SetupMode, SetsItsSettingsAndReportsAMissingTp2) {
  TempDir dir;
  // The base SETUP has no dash, so SETUP.TP2 is the single candidate and the one the error names.
  TestRun run({"SETUP.EXE"});
  // A missing TP2 is reported but does not throw: the settings checked below are in place when the
  // step returns.
  steps::setup_mode(*run);
  EXPECT_TRUE(main_state(*run).pause_at_exit);
  EXPECT_EQ(run->settings().output_dialog_tlk, "dialog.tlk");
  EXPECT_EQ(run->settings().output_dialogf_tlk, "dialogf.tlk");
  EXPECT_EQ(load_state(*run).input_dialog_tlk, "dialog.tlk");
  EXPECT_EQ(load_state(*run).input_dialogf_tlk, "dialogf.tlk");
  EXPECT_TRUE(run->settings().tp2_inputs.empty());
  // The whole output is compared, so any further text printed by the step would fail the test.
  EXPECT_EQ(run.take_out(),
            "\n\n** ERROR ** [SETUP.TP2] not found.\nMake sure that you have unpacked the "
            "archive correctly and\nthat you are not trying to run this file from inside an "
            "archive.");
  ASSERT_TRUE(dir.exists("SETUP.DEBUG"));
}

}  // namespace
}  // namespace orvex
