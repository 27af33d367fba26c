// Tests of putting back the string-table entries a component replaced:
// the saved-strings file (saved_strings.h), removal in any order and from
// the middle of the history (uninstall.h), and the recovery of a run that
// stopped after a removal (journal.h).
#include "installer/uninstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/util_failure.h"
#include "core/util_strings.h"
#include "fixtures/installer_game.h"
#include "installer/install.h"
#include "installer/install_log.h"
#include "installer/journal.h"
#include "installer/saved_strings.h"
#include "resources/load_state.h"

namespace orvex {
namespace {

TEST(SavedStrings, KeepAnyBytesAndRefuseDamagedFiles) {
  TlkEntry odd{0xffff, "SOUND_08", -1, 2147483647, std::string("a\0b\nc\r\n\xff ~", 10)};
  TlkEntry empty{0, "", 0, 0, ""};
  const std::vector<SavedString> entries{{0, empty, std::nullopt}, {12, odd, empty}, {7, odd, odd}};
  const std::string bytes = encode_saved_strings(entries);
  const std::vector<SavedString> back = decode_saved_strings(bytes, "x");
  ASSERT_EQ(back.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(back[i].strref, entries[i].strref);
    EXPECT_EQ(back[i].male, entries[i].male);
    EXPECT_EQ(back[i].female, entries[i].female);
  }
  EXPECT_TRUE(decode_saved_strings(encode_saved_strings({}), "x").empty());

  const std::string head = "Orvex saved strings 1\n";
  for (const std::string& damaged : std::vector<std::string>{
           "",
           "Orvex saved strings 2\n",
           bytes.substr(0, bytes.size() - 1),                 // cut short
           bytes + "x",                                       // something after the last entry
           head + "-1 1\n0 0 0 0 0\n\n",                      // negative strref
           head + "3 3\n0 0 0 0 0\n\n",                       // three tables
           head + "3 1\n0 0 0 0 5\nab\n",                     // text longer than the file
           head + "3 1\n0 0 0 9 0\n123456789\n",              // sound of nine bytes
           head + "3 1\n70000 0 0 0 0\n\n",                   // flags beyond 16 bits
           head + "3 1\n0 0 0 0 99999999999999999999\n\n",   // a length that overflows
           head + "3 1\n0 0 0 0 0\nx",                        // no line break after the text
       }) {
    EXPECT_THROW(decode_saved_strings(damaged, "x"), Failure) << damaged;
  }
  EXPECT_EQ(from_hex(to_hex(bytes)), bytes);
  EXPECT_EQ(from_hex("0g"), std::nullopt);
  EXPECT_EQ(from_hex("abc"), std::nullopt);
}

// Runs of TP2 files against the sample game, with output tables, each TP2
// with a backup folder of its own ("backup-FILE").
class StringsUndo : public ::testing::Test {
 protected:
  StringsUndo() {
    g.t->settings().output_dialog_tlk = "dialog.tlk";
    g.t->settings().output_dialogf_tlk = "dialogf.tlk";
    male = g.game.male;
    female = *g.game.female;
  }

  std::string install(const std::string& file, const std::string& components,
                      const std::string& input) {
    const std::string text = "BACKUP ~backup-" + file + "~ AUTHOR ~me~ " + components;
    g.dir.write("backup-" + file + "/.keep", "");
    g.dir.write(file, text);
    g.t->fs.forget_listings();
    g.t.in.clear();
    g.t.in.str(input);
    read_log(*g.t);
    tp2::Tp2File tp2 = g.parse(text);
    g.take_out();
    install_tp2(*g.t, g.game, g.host, file, tp2);
    return g.take_out();
  }

  // The tables as the disk holds them now.
  StringTable on_disk(const char* name) {
    return read_string_table(*g.t, name, g.dir.read(name));
  }
  std::string text_on_disk(int32_t strref) {
    return on_disk("dialog.tlk").at(static_cast<size_t>(strref)).text.str();
  }
  void expect_original() {
    EXPECT_EQ(g.game.male, male);
    EXPECT_EQ(*g.game.female, female);
    EXPECT_EQ(on_disk("dialog.tlk"), male);
    EXPECT_EQ(on_disk("dialogf.tlk"), female);
  }

  testing::InstallerGame g;
  StringTable male, female;
};

// Entry 8 has its own female text; 2 is changed twice by one component, so
// only the first change may save it.
const char* const kA = "BEGIN ~A0~ STRING_SET ~2~ ~A two~ STRING_SET ~2~ ~A again~ "
                       "STRING_SET ~8~ ~A eight~";
const char* const kB = "BEGIN ~B0~ STRING_SET ~2~ ~B two~ STRING_SET ~3~ ~B three~";

TEST_F(StringsUndo, RemovingPutsBackEveryEntryAsItWas) {
  install("a.tp2", kA, "y\n");
  EXPECT_EQ(text_on_disk(2), "A again");
  EXPECT_EQ(on_disk("dialogf.tlk").at(8).text, "A eight");
  ASSERT_TRUE(g.dir.exists("backup-a.tp2/0/UNINSTALL.0.TLK"));
  install("a.tp2", kA, "u\n");
  expect_original();
  EXPECT_FALSE(g.dir.exists("backup-a.tp2/0/UNINSTALL.0.TLK"));
  EXPECT_FALSE(g.dir.exists(kJournalName));
  // Re-installing removes the old installation first and saves the
  // originals again, not its own texts.
  install("a.tp2", kA, "y\n");
  install("a.tp2", kA, "r\n");
  EXPECT_EQ(text_on_disk(2), "A again");
  install("a.tp2", kA, "u\n");
  expect_original();
}

TEST_F(StringsUndo, RemovingFromTheMiddleKeepsWhatTheLaterComponentSet) {
  // A0 then B0 change entry 2. Removing A0 takes B0 out and puts it back:
  // B0's text stays, and removing B0 afterwards gives the original back.
  install("a.tp2", kA, "y\n");
  install("b.tp2", kB, "y\n");
  install("a.tp2", kA, "u\n");
  EXPECT_EQ(text_on_disk(2), "B two");
  EXPECT_EQ(text_on_disk(3), "B three");
  EXPECT_EQ(on_disk("dialogf.tlk").at(8), female.at(8));
  install("b.tp2", kB, "u\n");
  expect_original();

  // Removing only the later one gives back the earlier one's text.
  install("a.tp2", kA, "y\n");
  install("b.tp2", kB, "y\n");
  install("b.tp2", kB, "u\n");
  EXPECT_EQ(text_on_disk(2), "A again");
  EXPECT_EQ(text_on_disk(3), male.at(3).text);
  install("a.tp2", kA, "u\n");
  expect_original();
}

TEST_F(StringsUndo, ARemovalThatCannotSaveTheTablesFailsAndChangesNothing) {
  install("a.tp2", kA, "y\n");
  g.t->settings().output_dialog_tlk.reset();
  g.t->settings().output_dialogf_tlk.reset();
  const std::string out = install("a.tp2", kA, "u\n");
  EXPECT_NE(out.find("Error Uninstalling [A.TP2] component 0:\nit must put back entries of the "
                     "string table, but no output table was given ('--tlkout dialog.tlk'): it "
                     "stays installed\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(is_installed(*g.t, "a.tp2", 0));
  EXPECT_EQ(g.game.male.at(2).text, "A again");
  EXPECT_TRUE(g.dir.exists("backup-a.tp2/0/UNINSTALL.0"));
  EXPECT_TRUE(g.dir.exists("backup-a.tp2/0/UNINSTALL.0.TLK"));
}

TEST_F(StringsUndo, AFolderWithoutSavedEntriesRestoresNoEntry) {
  // As an older version left it: the list and the copies, no saved entries.
  install("a.tp2", kA, "y\n");
  std::filesystem::remove(g.dir.path() / "backup-a.tp2/0/UNINSTALL.0.TLK");
  g.t->fs.forget_listings();
  const std::string out = install("a.tp2", kA, "u\n");
  EXPECT_NE(out.find("SUCCESSFULLY REMOVED [A0]"), std::string::npos) << out;
  EXPECT_FALSE(is_installed(*g.t, "a.tp2", 0));
  EXPECT_EQ(text_on_disk(2), "A again");
}

TEST_F(StringsUndo, AFileOfTheComponentNamedLikeTheSavedEntriesIsRefused) {
  const std::string out = install(
      "a.tp2",
      std::string(kA) + " COPY_EXISTING ~SW1H01.ITM~ ~override/UNINSTALL.0.TLK~", "y\n");
  EXPECT_NE(out.find("would replace the saved string-table entries"), std::string::npos) << out;
  EXPECT_FALSE(is_installed(*g.t, "a.tp2", 0));
  EXPECT_EQ(g.game.male, male);
  EXPECT_FALSE(g.dir.exists("override/UNINSTALL.0.TLK"));
}

TEST_F(StringsUndo, ARunStoppedAfterARemovalIsFinishedByTheNextOne) {
  // A0 then B0 installed; a run removes A0 (taking B0 out) and stops before
  // it writes the tables: the journal holds the entries put back, the
  // saved-strings files are gone.
  install("a.tp2", kA, "y\n");
  install("b.tp2", kB, "y\n");
  ASSERT_TRUE(uninstall_component(*g.t, g.game, g.host, "a.tp2", 0, false));
  EXPECT_FALSE(g.dir.exists("backup-a.tp2/0/UNINSTALL.0.TLK"));
  EXPECT_FALSE(g.dir.exists("backup-b.tp2/0/UNINSTALL.0.TLK"));
  installer_state(*g.t).journal.reset();
  EXPECT_EQ(text_on_disk(2), "B two");

  // The next run loads the game as the disk holds it and recovers.
  read_log(*g.t);
  LoadedGame next = load_game(*g.t);
  recover_interrupted_run(*g.t, next);
  EXPECT_EQ(on_disk("dialog.tlk"), male);
  EXPECT_EQ(on_disk("dialogf.tlk"), female);
  EXPECT_EQ(next.male, male);
  EXPECT_FALSE(g.dir.exists(kJournalName));
  EXPECT_FALSE(is_installed(*g.t, "a.tp2", 0));
  EXPECT_FALSE(is_installed(*g.t, "b.tp2", 0));
}

// A removal failed at any one operation, then finished by the next run (its
// recovery first, then the removal again if the component stayed), must
// leave the files the component had replaced as they were; so must the
// recovery of a removal killed before it restored anything, failed at any
// operation itself. A failure while the saved copies are deleted must never
// leave a list naming copies that are gone, whose files the next restore
// would take for new ones and delete.
TEST_F(StringsUndo, ARemovalOrItsRecoveryFailedAtAnyOperationKeepsTheOriginals) {
  const char* const kC = "BEGIN ~C0~ COPY ~mod.itm~ ~override/one.itm~ "
                         "COPY ~mod.itm~ ~override/two.itm~";
  g.dir.write("override/one.itm", "ONE");
  g.dir.write("override/two.itm", "TWO");
  g.dir.write("mod.itm", "NEW");
  for (const bool in_recovery : {false, true}) {
    for (uint64_t n = 1;; ++n) {
      ASSERT_LT(n, 200u) << "the run never got through";
      install("c.tp2", kC, "y\n");
      ASSERT_TRUE(is_installed(*g.t, "c.tp2", 0));
      ASSERT_EQ(g.dir.read("override/one.itm"), "NEW");
      if (in_recovery) {
        // As a removal killed right after it noted its intent leaves it.
        journal_note(*g.t, JournalEvent::kRemove, "c.tp2", 0, "backup-c.tp2");
        installer_state(*g.t).journal.reset();
      }
      const uint64_t fault = g.t->fs.operation_count() + n;
      g.t->fs.set_fault_plan(platform::FaultPlan{fault, platform::FaultKind::kFail});
      try {
        if (in_recovery) {
          read_log(*g.t);
          recover_interrupted_run(*g.t, g.game);
        } else {
          install("c.tp2", kC, "u\n");
        }
      } catch (const std::exception&) {
        // The run stopped; the next one recovers.
      }
      const bool reached = g.t->fs.operation_count() >= fault;
      g.t->fs.set_fault_plan(std::nullopt);
      installer_state(*g.t).journal.reset();
      g.t->fs.forget_listings();
      read_log(*g.t);
      ASSERT_NO_THROW(recover_interrupted_run(*g.t, g.game)) << "fault at " << n;
      if (is_installed(*g.t, "c.tp2", 0)) install("c.tp2", kC, "u\n");
      EXPECT_FALSE(is_installed(*g.t, "c.tp2", 0)) << in_recovery << ", fault at " << n;
      for (const char* name : {"one", "two"}) {
        const std::string path = std::string("override/") + name + ".itm";
        ASSERT_TRUE(g.dir.exists(path)) << path << " deleted, " << in_recovery << ", fault at " << n;
        EXPECT_EQ(g.dir.read(path), upper(name)) << in_recovery << ", fault at " << n;
      }
      if (::testing::Test::HasFailure()) return;
      if (!reached) break;
    }
  }
}

}  // namespace
}  // namespace orvex
