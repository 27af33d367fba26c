// Tests of actions.h: the actions the runner carries out itself, on the
// sample game, with the files they write compared byte for byte with what the
// compilers give for the same sources.
#include "installer/actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/arch.h"
#include "core/util_backup.h"
#include "core/util_bytes.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "fixtures/installer_game.h"
#include "installer/game_files.h"
#include "installer/install.h"
#include "installer/install_log.h"
#include "installer/installer_state.h"
#include "installer/uninstall.h"
#include "installer/var.h"
#include "resources/load_state.h"
#include "scripts/bafparser.h"
#include "scripts/bcs.h"
#include "scripts/bcsparser.h"
#include "texts/translations.h"

namespace orvex {
namespace {

using testing::InstallerGame;

// The quoted text becomes a strref when the script is compiled. A test that compiles this source
// itself and compares the bytes with the action's output relies on the same text getting the same
// strref both times.
const char* const kAddedBaf =
    "IF\n  See([ENEMY])\nTHEN\n  RESPONSE #100\n    DisplayStringHead(Myself,~Added line~)\nEND\n";

// A script that adds no string, so that the strrefs the dialogue gets do not
// depend on the order in which the two are compiled.
const char* const kScriptBaf =
    "IF\n  See([ENEMY])\nTHEN\n  RESPONSE #100\n    DisplayStringHead(Myself,7)\nEND\n";

// The reply is @1, so the source compiles only while a translation for it is in force, which is
// what the USING files supply. The output takes its name from BEGIN, so mydlg.d gives MYDLG.DLG.
const char* const kDialogue =
    "BEGIN ~MYDLG~\n"
    "IF ~True()~ THEN BEGIN first SAY ~Greetings, traveller.~\n"
    "  IF ~~ THEN REPLY @1 EXIT\n"
    "END\n";

// The BCS bytes of a script.
std::string bcs_bytes(const LoadedGame& game, const Script& script) {
  std::string bytes;
  write_bcs(game, bytes, script);
  return bytes;
}

// The script the BAF compiler makes of the text, its strings resolved
// against the game.
Script compiled(InstallerGame& g, const std::string& text) {
  // Strings in the source become strrefs of this game only while it is the resolution target. The
  // target is cleared again afterwards because expect_translations_balanced() demands that none is
  // left set.
  set_resolution_target(*g.t, &g.game);
  Script script = compile_baf(*g.t, g.game, text, "source.baf");
  set_resolution_target(*g.t, nullptr);
  return script;
}

// The whole translation stack is as it was: no @1 defined, no game to
// resolve against.
void expect_translations_balanced(InstallerGame& g) {
  // Number 1 stands for the whole stack because the TRA files of the tests that call this define
  // @1. If a pushed copy were not popped, @1 would still be found here.
  EXPECT_EQ(find_translation(*g.t, 1), nullptr);
  EXPECT_EQ(resolution_target(*g.t), nullptr);
}

// Runs the actions (TP2 source) after parsing them, so that the output taken
// afterwards is the actions' own.
void run(InstallerGame& g, const std::string& source) {
  // Parsing comes first and its output is discarded, so callers can compare take_out() exactly
  // with what the actions print.
  const std::vector<tp2::Action> actions = g.actions(source);
  g.take_out();
  run_actions(*g.t, g.context, actions);
}

// Passes only if the actions throw a Failure whose text contains the message. The match is on a
// part of the text, so a file name is enough. Output printed before the failure is left in place
// for the caller to take.
void expect_failure(InstallerGame& g, const std::string& actions, const std::string& message) {
  try {
    run(g, actions);
    ADD_FAILURE() << "no failure: " << actions;
  } catch (const Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find(message), std::string::npos)
        << actions << "\n  failed with: " << failure.what();
  }
}

// --- COMPILE -------------------------------------------------------------------

TEST(Compile, ScriptsAndDialoguesGoToOverride) {
  std::string expected_dlg;
  {
    // The dialogue as the D compiler writes it by itself, in a game of its own,
    // its texts resolved as they are parsed.
    InstallerGame g;
    g.dir.write("mymod/tra/x.tra", "@1 = ~Farewell.~\n");
    g.dir.write("mymod/dlg/mydlg.d", kDialogue);
    // The TRA file is loaded into a pushed copy, so that pop_translations() drops @1 again. It has
    // to be loaded before the dialogue, whose @1 is resolved while it is parsed.
    push_copy_of_translations(*g.t);
    g.host.load_tra("mymod/tra/x.tra");
    set_resolution_target(*g.t, &g.game);
    g.host.load_d(g.game, "mymod/dlg/mydlg.d");
    set_resolution_target(*g.t, nullptr);
    // The resolution target is already cleared at this point: the texts got their strrefs in
    // load_d(), and this step writes the dialogue to the folder.
    g.host.process_d(g.game, "override");
    pop_translations(*g.t);
    expected_dlg = g.dir.read("override/MYDLG.DLG");
  }
  InstallerGame g;
  g.dir.write("mymod/tra/x.tra", "@1 = ~Farewell.~\n");
  g.dir.write("mymod/added.baf", kScriptBaf);
  g.dir.write("mymod/dlg/mydlg.d", kDialogue);
  g.dir.write("mymod/dlg/readme.txt", "not a source");
  g.dir.write("mymod/dlg/sub/other.d", "this is not read: no recursion");
  // One argument is a file and the other a directory. From the directory only mydlg.d counts as a
  // source, which with added.baf makes the two that are processed.
  run(g, "COMPILE ~mymod/added.baf~ ~mymod/dlg~ USING ~mymod/tra/x.tra~");
  const std::string out = g.take_out();
  EXPECT_NE(out.find("Compiling 2 dialogues/scripts ...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Skipping [mymod/dlg/readme.txt]: not a .D or .BAF file\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Processing 2 dialogues/scripts ...\n"), std::string::npos) << out;
  // The subdirectory is passed over silently, without even the "Skipping" message that readme.txt
  // gets.
  EXPECT_EQ(out.find("sub"), std::string::npos) << out;

  // Compiling the source again after the run gives the same bytes, because its only string is the
  // plain number 7 and nothing is added to the game's strings.
  EXPECT_EQ(g.dir.read("override/added.bcs"), bcs_bytes(g.game, compiled(g, kScriptBaf)));
  EXPECT_EQ(g.dir.read("override/MYDLG.DLG"), expected_dlg);
  expect_translations_balanced(g);
}

// The scripts and dialogues a COMPILE replaces are saved beside the list
// (scripts by the folder they come from, dialogues before the first one is
// written), every output is listed once, and restoring the list gives back
// the files as they were: an existing one byte for byte, a new one deleted.
TEST(Compile, WhatItReplacesIsSavedAndListedAndComesBack) {
  InstallerGame g;
  g.dir.write("backup/.keep", "");
  g.dir.write("mymod/tra/x.tra", "@1 = ~Farewell.~\n");
  g.dir.write("mymod/src/added.baf", kScriptBaf);
  g.dir.write("mymod/src/fresh.baf", kScriptBaf);
  g.dir.write("mymod/src/mydlg.d", kDialogue);
  // The old contents need not be a valid script or dialogue: COMPILE replaces these files and
  // saves their bytes without having to parse them.
  g.dir.write("override/added.bcs", "SC\nthe old script\n");
  g.dir.write("override/MYDLG.DLG", "the old dialogue");
  // Component 0 of the folder "backup" makes backup/0 the place for the saved copies and the list.
  // Without a backup directory set there would be no list to restore from below.
  set_backup_directory(*g.t, "backup", 0);
  run(g, "COMPILE ~mymod/src~ USING ~mymod/tra/x.tra~");
  clear_backup_directory(*g.t);
  EXPECT_EQ(g.dir.read("override/added.bcs"), bcs_bytes(g.game, compiled(g, kScriptBaf)));
  EXPECT_TRUE(g.dir.exists("override/fresh.bcs"));
  EXPECT_NE(g.dir.read("override/MYDLG.DLG"), "the old dialogue");
  // The dialogue comes after both scripts. fresh.bcs is listed although no such file stood there
  // before, since the restore has to know which new files to delete.
  EXPECT_EQ(g.dir.read("backup/0/UNINSTALL.0"),
            "override/added.bcs\noverride/fresh.bcs\noverride/MYDLG.DLG\n");
  EXPECT_EQ(g.dir.read("backup/0/added.bcs"), "SC\nthe old script\n");
  EXPECT_EQ(g.dir.read("backup/0/MYDLG.DLG"), "the old dialogue");

  ASSERT_TRUE(restore_files(*g.t, "backup", 0, read_uninstall_list(*g.t, "backup", 0)));
  EXPECT_EQ(g.dir.read("override/added.bcs"), "SC\nthe old script\n");
  EXPECT_EQ(g.dir.read("override/MYDLG.DLG"), "the old dialogue");
  EXPECT_FALSE(g.dir.exists("override/fresh.bcs"));
  expect_translations_balanced(g);
}

// Two sources of translations work together here: the automatic TRA file, found by the base name
// of the source, and the USING file. In both paths %s becomes the directory of the chosen
// language, so greet.baf gets mymod/english/greet.tra and both sources get
// mymod/english/common.tra.
TEST(Compile, AutoTraAndUsingFollowTheLanguage) {
  InstallerGame g;
  g.tp2 = g.parse(
      "BACKUP ~backup~ AUTHOR ~tests~ AUTO_TRA ~mymod/%s~ "
      "LANGUAGE ~English~ ~english~ ~mymod/english/setup.tra~");
  // This points into g.tp2, so the parsed TP2 must be stored there first and not be replaced while
  // the context is in use.
  g.context.language = &g.tp2.languages[0];
  g.dir.write("mymod/english/greet.tra", "@1 = ~Hello from the automatic file~\n");
  g.dir.write("mymod/english/common.tra", "@2 = ~Hello from USING~\n");
  g.dir.write("mymod/greet.baf",
              "IF\n  True()\nTHEN\n  RESPONSE #100\n    DisplayStringHead(Myself,@1)\n"
              "    DisplayStringHead(Myself,@2)\nEND\n");
  // greet.d has no TRA file of its own: it is skipped, and @2 comes from USING.
  g.dir.write("mymod/other.d",
              "BEGIN ~OTHER~ IF ~True()~ THEN BEGIN a SAY @2 IF ~~ THEN EXIT END\n");
  run(g, "COMPILE ~mymod/greet.baf~ ~mymod/other.d~ USING ~mymod/%s/common.tra~");
  std::vector<std::string> texts;
  for (const auto& [text, strref] : pending_strings(*g.t)) texts.push_back(text.male_text);
  // The USING text is listed once although both greet.baf and other.d refer to @2: equal texts
  // share one new string.
  EXPECT_EQ(texts, (std::vector<std::string>{"Hello from the automatic file", "Hello from USING"}));
  EXPECT_TRUE(g.dir.exists("override/greet.bcs"));
  EXPECT_TRUE(g.dir.exists("override/OTHER.DLG"));
  // The shared check below looks only at @1, so the number that comes from USING is checked here.
  EXPECT_EQ(find_translation(*g.t, 2), nullptr);
  expect_translations_balanced(g);
}

TEST(Compile, AFailedCompileLeavesTheTranslationsAsTheyWere) {
  InstallerGame g;
  g.dir.write("mymod/tra.tra", "@1 = ~one~\n");
  g.dir.write("mymod/bad.baf", "IF\n  NoSuchTrigger()\nTHEN\nEND\n");
  g.dir.write("mymod/bad.d", "BEGIN ~X~ IF ~True()~ THEN BEGIN\n");
  // Both compilers are made to fail, one on an unknown trigger and one on a source that ends too
  // early. USING has brought @1 into force by then, so the check shows that it is removed on the
  // failure path as well.
  for (const char* file : {"mymod/bad.baf", "mymod/bad.d"}) {
    EXPECT_THROW(run(g, std::string("COMPILE ~") + file + "~ USING ~mymod/tra.tra~"), Failure)
        << file;
    expect_translations_balanced(g);
  }
  EXPECT_FALSE(g.dir.exists("override/bad.bcs"));
}

// --- EXTEND_TOP, EXTEND_BOTTOM ----------------------------------------------------

TEST(Extend, AddedBlocksGoAboveOrBelowTheGameScript) {
  InstallerGame g;
  g.dir.write("backup/.keep", "");
  g.dir.write("mymod/added.baf", kAddedBaf);
  // The expected scripts are put together before the run. Read afterwards, SAMPLE2.BCS would
  // already be the extended one, and the added blocks would be counted twice.
  const Script added = compiled(g, kAddedBaf);
  auto game_script = [&](const std::string& name) {
    return read_bcs(*g.t, read_game_resource(*g.t, g.game, name).contents, name);
  };
  const Script sample1 = game_script("SAMPLE1.BCS");  // in the archive
  const Script sample2 = game_script("SAMPLE2.BCS");  // in override
  Script top = added;
  top.insert(top.end(), sample1.begin(), sample1.end());
  Script bottom = sample2;
  bottom.insert(bottom.end(), added.begin(), added.end());

  set_backup_directory(*g.t, "backup", 0);
  run(g,
      "EXTEND_TOP ~sample1.bcs~ ~mymod/added.baf~ "
      "EXTEND_BOTTOM ~SAMPLE2.BCS~ ~mymod/added.baf~");
  clear_backup_directory(*g.t);
  // The output keeps the spelling used in the action, so sample1.bcs is written in lower case
  // although the game's own name for it is SAMPLE1.BCS.
  EXPECT_EQ(g.dir.read("override/sample1.bcs"), bcs_bytes(g.game, top));
  EXPECT_EQ(g.dir.read("override/SAMPLE2.BCS"), bcs_bytes(g.game, bottom));
  // sample1.bcs came from the archive and had no file in override, yet it is listed too, so that
  // an uninstall can take it away again.
  EXPECT_EQ(g.dir.read("backup/0/UNINSTALL.0"), "override/sample1.bcs\noverride/SAMPLE2.BCS\n");
  const std::string out = g.take_out();
  EXPECT_NE(out.find("Extending game scripts ...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Extended script [sample1.bcs] with [mymod/added.baf]\n"), std::string::npos)
      << out;
  expect_translations_balanced(g);
}

TEST(Extend, RegexpTargetsLastMatchFirst) {
  InstallerGame g;
  g.dir.write("mymod/added.baf", kAddedBaf);
  // The pattern is in lower case and still finds SAMPLE1.BCS, so matching ignores case.
  run(g, "EXTEND_BOTTOM_REGEXP ~sample[0-9]\\.bcs~ ~mymod/added.baf~");
  const std::string out = g.take_out();
  const size_t first = out.find("Extended script [SAMPLE1.BCS]");
  ASSERT_NE(first, std::string::npos) << out;
  // SAMPLE2.BCS is only in override, not in the KEY: the pattern does not
  // see it.
  EXPECT_EQ(out.find("Extended script [SAMPLE2.BCS]"), std::string::npos) << out;
  const Script script =
      read_bcs(*g.t, read_game_resource(*g.t, g.game, "SAMPLE1.BCS").contents, "SAMPLE1.BCS");
  // Here the result only has to parse as a script with blocks in it; the exact bytes are compared
  // in the test above.
  EXPECT_FALSE(script.empty());
}

TEST(Extend, AnAllowedMissingScriptBecomesTheExtension) {
  InstallerGame g;
  g.dir.write("mymod/added.baf", kAddedBaf);
  // The entry is in upper case while the action says newscript.bcs, so the lookup does not depend
  // on case. The missing script counts as empty, which leaves the compiled extension alone as the
  // result.
  load_state(*g.t).allowed_missing = {"NEWSCRIPT.BCS"};
  run(g, "EXTEND_BOTTOM ~newscript.bcs~ ~mymod/added.baf~");
  EXPECT_EQ(g.dir.read("override/newscript.bcs"), bcs_bytes(g.game, compiled(g, kAddedBaf)));
}

TEST(Extend, BadTargetsAndSourcesFailTheComponentAndWriteNothing) {
  InstallerGame g;
  g.dir.write("mymod/added.baf", kAddedBaf);
  g.dir.write("mymod/bad.baf", "IF\n  NoSuchTrigger()\nTHEN\nEND\n");
  g.dir.write("mymod/tra.tra", "@1 = ~one~\n");
  const std::string sample2 = g.dir.read("override/SAMPLE2.BCS");
  struct Case {
    const char* actions;
    const char* message;
  };
  // The first two targets are refused because they contain a path, where a bare resource name is
  // wanted. The third fails after USING has loaded its translations, the fourth has no source
  // file, and the fifth names a script that the game lacks and that is not allowed to be missing.
  for (const Case& c : std::vector<Case>{
           {"EXTEND_TOP ~../x.bcs~ ~mymod/added.baf~", "[../x.bcs]"},
           {"EXTEND_TOP ~override/SAMPLE2.BCS~ ~mymod/added.baf~", "[override/SAMPLE2.BCS]"},
           {"EXTEND_TOP ~SAMPLE2.BCS~ ~mymod/bad.baf~ USING ~mymod/tra.tra~", "NoSuchTrigger"},
           {"EXTEND_TOP ~SAMPLE2.BCS~ ~mymod/missing.baf~", "missing.baf"},
           {"EXTEND_TOP ~NOSUCH.BCS~ ~mymod/added.baf~", "NOSUCH"},
       }) {
    expect_failure(g, c.actions, c.message);
    expect_translations_balanced(g);
  }
  EXPECT_EQ(g.dir.read("override/SAMPLE2.BCS"), sample2);
  EXPECT_FALSE(g.dir.exists("x.bcs"));
  EXPECT_FALSE(g.dir.exists("override/NOSUCH.BCS"));
}

// --- Files ---------------------------------------------------------------------------

TEST(FileChecks, PresentMeansNotEmpty) {
  InstallerGame g;
  g.dir.write("full.txt", "abc");
  g.dir.write("empty.txt", "");
  struct Case {
    const char* file;
    bool present;
  };
  // An empty file is treated exactly like a missing one by both actions, down to the "not found"
  // message.
  for (const Case& c : std::vector<Case>{{"full.txt", true}, {"empty.txt", false},
                                         {"missing.txt", false}}) {
    const std::string file = c.file;
    if (c.present) {
      run(g, "REQUIRE_FILE ~" + file + "~ ~needed~");
      EXPECT_EQ(g.take_out(), "Checking for required files ...\n[full.txt] 3 bytes");
      // The two texts go different ways: the exception names the file, while the message written
      // in the action is printed.
      expect_failure(g, "FORBID_FILE ~" + file + "~ ~Not with this file!~", file);
      EXPECT_EQ(g.take_out(), "Checking for forbidden files ...\n[full.txt] found: 3 bytes\n"
                              "\nNot with this file!\n");
    } else {
      expect_failure(g, "REQUIRE_FILE ~" + file + "~ ~You need it.~", file);
      EXPECT_EQ(g.take_out(),
                "Checking for required files ...\n[" + file + "] not found\n\nYou need it.\n");
      run(g, "FORBID_FILE ~" + file + "~ ~x~");
      EXPECT_EQ(g.take_out(),
                "Checking for forbidden files ...\n[" + file + "] not found (as desired)\n");
    }
  }
}

TEST(Mkdir, MakesDirectoriesInsideTheGameOnly) {
  InstallerGame g;
  g.dir.write("exists/.keep", "");
  // Names are handled in order, so mymod exists by the time mymod/sub is made. An existing
  // directory is no error, and neither is one whose parent is missing: it is just not made. The
  // count printed is of the names given, not of the directories made.
  run(g, "MKDIR ~mymod~ ~mymod/sub~ ~exists~ ~no/such/parent~");
  EXPECT_EQ(g.take_out(), "Creating 4 directories\n");
  EXPECT_TRUE(std::filesystem::is_directory(g.dir.path() / "mymod/sub"));
  EXPECT_FALSE(g.dir.exists("no"));
  // These cover an absolute path, one that climbs out at once, one that goes down first and then
  // climbs out (mymod/../../outside comes to ../outside), and a drive prefix.
  for (const char* bad : {"/tmp/orvex-outside", "../outside", "mymod/../../outside", "C:x"}) {
    expect_failure(g, std::string("MKDIR ~") + bad + "~", bad);
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/orvex-outside"));
  EXPECT_FALSE(std::filesystem::exists(g.dir.path().parent_path() / "outside"));
}

// --- Commands, messages, conditions ----------------------------------------------

TEST(AtExit, CommandsAreQueuedNewestFirstOnce) {
  InstallerGame g;
  // Each new command goes to the front: VIEW, then "echo done" before it, then "echo asked" before
  // both. The second VIEW is already queued and changes nothing, not even its place. The two
  // uninstall commands are not queued by an installation.
  run(g, "AT_EXIT ~VIEW readme.txt~ AT_EXIT ~echo done~ AT_EXIT ~VIEW readme.txt~ "
        "AT_INTERACTIVE_EXIT ~echo asked~ AT_UNINSTALL ~echo gone~ "
        "AT_INTERACTIVE_UNINSTALL ~echo gone too~");
  // As while re-installing: the interactive command that follows must leave the queue untouched.
  g.context.interactive = false;
  run(g, "AT_INTERACTIVE_EXIT ~echo not asked~");
  const std::vector<std::string> expected{"echo asked", "echo done",
                                          view_command("VIEW readme.txt")};
  EXPECT_EQ(g.t->util.end_of_run_commands, expected);
  // Makes sure that view_command() really rewrites VIEW; if it returned its argument, the
  // comparison above would pass without showing any translation.
  EXPECT_NE(expected[2], "VIEW readme.txt");
}

TEST(StringSet, ReplacesEntriesByNumberOrText) {
  InstallerGame g;
  const int32_t sword = 2;  // "Long Sword +1"
  ASSERT_EQ(g.game.male.at(sword).text, "Long Sword +1");
  // A first argument that reads as a number is taken as the strref itself; other text is looked up
  // among the game's strings.
  run(g, "STRING_SET ~2~ ~Short Sword~");
  EXPECT_EQ(g.take_out(), "Changing string #2\n");
  EXPECT_EQ(g.game.male[sword].text, "Short Sword");
  EXPECT_EQ(g.game.male[sword].flags, 7);
  // The text just set is found again, though the index still has the old one.
  add_translations(*g.t, {{5, LocalString{"Blade", "", "Blade", ""}}});
  run(g, "STRING_SET ~Short Sword~ @5");
  EXPECT_EQ(g.game.male[sword].text, "Blade");
  // The female strings are optional, but where the game has them the entry changes in both.
  if (g.game.female) {
    EXPECT_EQ((*g.game.female)[sword].text, "Blade");
  }

  expect_failure(g, "STRING_SET ~Blade~ #5", "SET_STRING does not allow #strrefs");
  expect_failure(g, "STRING_SET ~No such text~ ~x~", "ERROR: STRING_SET");
  // The text that was not found is named only in the printed output; the exception carries the
  // general error.
  EXPECT_NE(g.take_out().find("ERROR: Cannot find string [No such text]\n"), std::string::npos);
  expect_failure(g, "STRING_SET ~999999~ ~x~", "SET_STRING out of range");
  expect_failure(g, "STRING_SET ~Blade~ @77", "@77");
  // None of the four failures may have touched the entry, which keeps the last text that was set
  // successfully.
  EXPECT_EQ(g.game.male[sword].text, "Blade");
}

TEST(StringSet, AFailedComponentPutsTheOldEntryBack) {
  InstallerGame g(testing::make_sample_game(), "y\n");
  g.dir.write("backup/.keep", "");
  const TlkEntry old = g.game.male.at(2);
  // STRING_SET stands before FAIL, so the entry has really been changed when the component fails,
  // and the equality below can only come from the rollback.
  const tp2::Tp2File tp2 = g.parse(
      "BACKUP ~backup~ AUTHOR ~tests~ BEGIN ~change~ STRING_SET ~2~ ~Changed~ FAIL ~stop~");
  // The failure stays inside the component: install_tp2() returns normally, and the log shows the
  // component as not installed.
  install_tp2(*g.t, g.game, g.host, "test.tp2", tp2);
  EXPECT_EQ(g.game.male.at(2), old);
  EXPECT_FALSE(is_installed(*g.t, "test.tp2", 0));
}

TEST(ForcedStrings, SetWhenTheActionRunsAgainstTheTranslationsOfThatTime) {
  InstallerGame g(testing::make_sample_game(), "y\ny\n");
  g.dir.write("backup/.keep", "");
  g.dir.write("mymod/english.tra", "@4 = ~Forced in English~\n");
  const TlkEntry old = g.game.male.at(2);
  // The TP2 parses with no game to resolve against, and @4 is not defined
  // before the language is chosen.
  const tp2::Tp2File tp2 = g.parse(
      "BACKUP ~backup~ AUTHOR ~tests~ LANGUAGE ~English~ ~english~ ~mymod/english.tra~ "
      "BEGIN ~ok~ COPY_EXISTING ~sw1h01.itm~ ~override~ SAY 0x8 !2 @4 "
      "BEGIN ~fails~ COPY_EXISTING ~sw1h01.itm~ ~override~ SAY 0xc !3 ~Lost~ FAIL ~stop~");
  // Taken before the installation, as the second component overwrites entry 3 before it fails.
  const TlkEntry before_failed = g.game.male.at(3);
  g.t->settings().output_dialog_tlk = "dialog.tlk";
  install_tp2(*g.t, g.game, g.host, "test.tp2", tp2);
  EXPECT_EQ(g.game.male.at(2).text, "Forced in English");
  EXPECT_NE(g.game.male.at(2), old);
  // SAY with !2 does two things: it replaces entry 2 of the game's strings and writes the number 2
  // at offset 0x8 of the item.
  EXPECT_EQ(read_int(g.dir.read("override/SW1H01.ITM"), 8), 2);
  EXPECT_TRUE(is_installed(*g.t, "test.tp2", 0));
  // The failed component's forced string is undone with it.
  EXPECT_EQ(g.game.male.at(3), before_failed);
  EXPECT_FALSE(is_installed(*g.t, "test.tp2", 1));
}

TEST(Messages, PrintAndFail) {
  InstallerGame g;
  set_variable(*g.t, "count", "3");
  run(g, "PRINT ~There are %count% swords.~");
  EXPECT_EQ(g.take_out(), "\nThere are 3 swords.\n");
  // The exact output checked next has no "after", which shows that the actions behind the failing
  // one are not run.
  expect_failure(g, "PRINT ~before~ FAIL ~Cannot go on.~ PRINT ~after~", "Cannot go on.");
  EXPECT_EQ(g.take_out(), "\nbefore\nFAILURE:\nCannot go on.\n");
}

TEST(ActionIf, RunsTheChosenBranch) {
  InstallerGame g;
  g.dir.write("empty.txt", "");
  g.dir.write("full.txt", "x");
  const char* const actions =
      "ACTION_IF FILE_EXISTS ~%s~ THEN BEGIN PRINT ~a~ END ELSE BEGIN PRINT ~b~ END";
  for (const auto& [file, expected] :
       std::vector<std::pair<std::string, std::string>>{
           {"missing.txt", "IF evaluates to false\n\nb\n"},
           {"empty.txt", "IF evaluates to false\n\nb\n"},
           {"full.txt", "IF evaluates to true\n\na\n"}}) {
    run(g, format(actions, file.c_str()));
    EXPECT_EQ(g.take_out(), expected) << file;
  }
  // As deep as the parser lets blocks nest, without the machine stack.
  std::string deep;
  for (int i = 0; i < 999; ++i) deep += "ACTION_IF FILE_EXISTS ~full.txt~ THEN BEGIN ";
  deep += "PRINT ~deep~";
  for (int i = 0; i < 999; ++i) deep += " END";
  run(g, deep);
  // Each of the 999 conditions prints its own result line, so the message is searched for instead
  // of comparing the whole output.
  EXPECT_NE(g.take_out().find("\ndeep\n"), std::string::npos);
}

TEST(Uninstall, RemovesAnotherModsComponent) {
  InstallerGame g;
  // Removing a component that is not installed counts as success, so a mod can ask for it without
  // checking first.
  run(g, "UNINSTALL ~other.tp2~ 3");
  EXPECT_EQ(g.take_out(), "other.tp2 component #3 not present, good.\n");

  // Component 0 of other.tp2 created override/NEW.ITM.
  g.dir.write("other/backup/.keep", "");
  g.dir.write("other.tp2", "BACKUP ~other/backup~ AUTHOR ~o~ BEGIN ~new item~ MKDIR ~x~\n");
  // The installed state is built by hand: a write with a backup puts NEW.ITM on the uninstall list
  // of component 0, and the log entry marks that component as installed. The removal needs both,
  // along with other.tp2 on the disk.
  set_backup_directory(*g.t, "other/backup", 0);
  write_game_file(*g.t, "override/NEW.ITM", "new", Backup::kYes);
  clear_backup_directory(*g.t);
  // The log has the name in upper case and the action in lower case; they must still match.
  installer_state(*g.t).log.push_back(LogEntry{"OTHER.TP2", 0, 0, LogState::kInstalled});
  run(g, "UNINSTALL ~other.tp2~ 0");
  EXPECT_FALSE(g.dir.exists("override/NEW.ITM"));
  EXPECT_FALSE(is_installed(*g.t, "other.tp2", 0));

  // A component whose TP2 is gone cannot be removed: this component fails.
  installer_state(*g.t).log.push_back(LogEntry{"GONE.TP2", 0, 1, LogState::kInstalled});
  expect_failure(g, "UNINSTALL ~gone.tp2~ 1", "gone.tp2");
  // The log entry survives the failed removal, so the component still counts as installed.
  EXPECT_TRUE(is_installed(*g.t, "gone.tp2", 1));
}

}  // namespace
}  // namespace orvex
