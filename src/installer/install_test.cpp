// Tests of the installation driver (install.h), the installation log
// (install_log.h) and uninstalling from the middle (uninstall.h): prompts and
// answers, the log after each run, and what the console shows.
#include "installer/install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/util_failure.h"
#include "fixtures/installer_game.h"
#include "installer/install_log.h"
#include "installer/installer_state.h"
#include "installer/journal.h"

namespace orvex {
namespace {

const std::string kLogHead =
    "// Log of Currently Installed Orvex Mods\n"
    "// The top of the file is the 'oldest' mod\n"
    "// ~TP2_File~ #language_number #component_number\n";

// A mod of `count` empty components named C0, C1, ... in a.tp2 (or the name
// given), with its backup folder.
std::string mod_text(int count, const std::string& prelude = "") {
  std::string text = "BACKUP ~backup~ AUTHOR ~me~ " + prelude + "\n";
  for (int i = 0; i < count; ++i) text += "BEGIN ~C" + std::to_string(i) + "~\n";
  return text;
}

class Install : public ::testing::Test {
 protected:
  // Runs the TP2 file `file` (written with `text`) with `input` on standard
  // input; returns what was printed.
  // Each mod has a backup folder of its own, "backup-FILE".
  std::string install(const std::string& file, std::string text, const std::string& input) {
    std::string backup = "backup-" + file;
    std::replace(backup.begin(), backup.end(), '~', '_');
    if (text.starts_with("BACKUP ~backup~")) text.replace(8, 6, backup);
    g.dir.write(backup + "/.keep", "");
    g.dir.write(file, text);
    g.t->fs.forget_listings();  // written behind the platform layer's back
    g.t.in.clear();
    g.t.in.str(input);
    read_log(*g.t);
    tp2::Tp2File tp2 = g.parse(text);
    g.take_out();
    try {
      install_tp2(*g.t, g.game, g.host, file, tp2);
    } catch (const std::exception& failure) {
      failed = failure_text(failure);
    }
    return g.take_out();
  }
  std::string log() { return g.dir.read_text("Orvex.log"); }

  testing::InstallerGame g;
  std::string failed;
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(Install, HighLevelMenusOnlyForMoreThanFourComponents) {
  const char* kMenu = "This mod has 5 distinct optional components.";
  EXPECT_TRUE(has(install("a.tp2", mod_text(5), "s\n"), kMenu));
  EXPECT_FALSE(has(install("b.tp2", mod_text(4), "q\n"), "distinct optional"));
  EXPECT_FALSE(has(install("c.tp2", mod_text(5, "ASK_EVERY_COMPONENT"), "q\n"), "distinct optional"));
  EXPECT_FALSE(g.dir.exists("Orvex.log"));  // nothing was changed
}

TEST_F(Install, AnswersAndTheLog) {
  // Blanks and a CR around an answer do not count; Q skips the rest.
  std::string out = install("a.tp2", mod_text(4), " y \r\nn\nq\n");
  EXPECT_TRUE(has(out, "\nInstalling [C0]\n"));
  EXPECT_TRUE(has(out, "\nSkipping [C1]\n"));
  EXPECT_FALSE(has(out, "[C3]"));
  EXPECT_EQ(log(), kLogHead + "~A.TP2~ #0 #0\n");
  EXPECT_EQ(installer_state(*g.t).success_messages,
            std::vector<std::string>{"\nSUCCESSFULLY INSTALLED [C0]\n"});

  // Installed components get the other question; U on one that is not
  // installed is an error and the question comes again.
  out = install("a.tp2", mod_text(4), "n\nu\ny\n");
  EXPECT_TRUE(has(out, "\nInstall Component [C0]\n[R]e-Install, [N]o Change or [U]ninstall or [Q]uit? "));
  EXPECT_TRUE(has(out, "Internal Error: trying to uninstall non-installed mod component [a.tp2] 1\n"
                       "ERROR: uninstallation error\n"));
  EXPECT_EQ(log(), kLogHead + "~A.TP2~ #0 #0\n~A.TP2~ #0 #1\n");
}

TEST_F(Install, TheEndOfInputEndsEveryQuestion) {
  // A component question at the end of input is Quit, the menus Skip.
  EXPECT_FALSE(has(install("a.tp2", mod_text(3), "y\n"), "[C2]"));
  EXPECT_EQ(log(), kLogHead + "~A.TP2~ #0 #0\n");
  std::string out = install("b.tp2", mod_text(6), "");
  EXPECT_TRUE(has(out, "[S]kip them, [A]sk about each one? "));
  EXPECT_FALSE(has(out, "Install Component"));
  // The language question fails the TP2 before anything is written.
  std::string languages = "BACKUP ~backup~ AUTHOR ~me~ LANGUAGE ~English~ ~en~ LANGUAGE ~French~ ~fr~ BEGIN ~X~";
  out = install("c.tp2", languages, "7\nx\n");
  size_t asked = 0;
  for (size_t at = out.find("Choose your language:"); at != std::string::npos;
       at = out.find("Choose your language:", at + 1)) {
    ++asked;
  }
  EXPECT_EQ(asked, 3u);  // 7 and x repeat it; the end of input ends it
  EXPECT_EQ(failed, "no language was chosen (end of input)");
  EXPECT_EQ(log(), kLogHead + "~A.TP2~ #0 #0\n");
}

TEST_F(Install, YesAndUninstallOptions) {
  g.t->settings().answer_all_yes = true;
  install("a.tp2", mod_text(6), "");
  EXPECT_EQ(log(), kLogHead + "~A.TP2~ #0 #0\n~A.TP2~ #0 #1\n~A.TP2~ #0 #2\n~A.TP2~ #0 #3\n"
                              "~A.TP2~ #0 #4\n~A.TP2~ #0 #5\n");
  g.t->settings().answer_all_yes = false;
  g.t->settings().answer_all_uninstall = true;
  install("a.tp2", mod_text(6), "");
  EXPECT_EQ(log(), kLogHead);
}

TEST_F(Install, RemovingFromTheMiddleTakesLaterComponentsOutAndPutsThemBack) {
  // A0, B0, A1 in that order; removing A0 takes out A1 and B0, newest first,
  // and puts back B0 then A1.
  install("a.tp2", mod_text(2), "y\nn\n");
  install("b.tp2", mod_text(1), "y\n");
  install("a.tp2", mod_text(2), "n\ny\n");
  EXPECT_EQ(log(), kLogHead + "~A.TP2~ #0 #0\n~B.TP2~ #0 #0\n~A.TP2~ #0 #1\n");
  std::string out = install("a.tp2", mod_text(2), "u\nn\n");
  const size_t a1 = out.find("We must temporarily uninstall [A.TP2] component 1");
  const size_t b0 = out.find("We must temporarily uninstall [B.TP2] component 0");
  ASSERT_NE(a1, std::string::npos);
  ASSERT_NE(b0, std::string::npos);
  EXPECT_LT(a1, b0);
  EXPECT_LT(out.find("Re-Installing [B.TP2] component 0"), out.find("Re-Installing [A.TP2] component 1"));
  EXPECT_EQ(log(), kLogHead + "~B.TP2~ #0 #0\n~A.TP2~ #0 #1\n");
  EXPECT_FALSE(g.dir.exists(kJournalName));
}

TEST_F(Install, LogNamesMatchByBaseName) {
  g.dir.write("Orvex.log", kLogHead + "~A/SETUP-B.TP2~ #0 #3\n");
  g.dir.write("setup-b.tp2", mod_text(4));
  g.t->fs.forget_listings();
  read_log(*g.t);
  EXPECT_TRUE(is_installed(*g.t, "setup-b.tp2", 3));
  EXPECT_FALSE(is_installed(*g.t, "setup-b.tp2", 2));
  EXPECT_EQ(find_tp2_file(*g.t, {"A/SETUP-B.TP2"}), "SETUP-B.TP2");
}

TEST_F(Install, AnUnreadableLogIsKeptAndStopsTheRun) {
  const std::string garbage = "~A.TP2~ #0 garbage\n";
  g.dir.write("Orvex.log", garbage);
  EXPECT_THROW(read_log(*g.t), Failure);
  EXPECT_EQ(g.dir.read_text("Orvex.log"), garbage);
}

TEST_F(Install, ANameHoldingATildeReadsBack) {
  install("a~b.tp2", mod_text(1), "y\n");
  EXPECT_EQ(log(), kLogHead + "\"A~B.TP2\" #0 #0\n");
  read_log(*g.t);
  EXPECT_TRUE(is_installed(*g.t, "a~b.tp2", 0));
}

}  // namespace
}  // namespace orvex
