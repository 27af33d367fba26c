// A whole mod through the installer, the way players use one: a mod that
// adds a creature with a compiled dialogue and script, extends a game
// script, appends to a table and to ACTION.IDS and compiles a script using
// the new action, adds a kit and a song and changes a string; then a later
// mod that changes the same files and string. Installed, removed from under
// the later mod, installed again and removed with everything, the game files
// and string entries are compared after each step with a clean install, in a
// fresh game, of what the log then names.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/util_failure.h"
#include "fixtures/installer_game.h"
#include "fixtures/kit_tables.h"
#include "installer/install.h"
#include "installer/install_log.h"

namespace orvex {
namespace {

const char* const kScenarioMod =
    "BACKUP ~scenario-backup~ AUTHOR ~tests~\n"
    "BEGIN ~creature~\n"
    "  COPY_EXISTING ~GUARD01.CRE~ ~override/MYCRE.CRE~ SAY 0x8 ~My creature~\n"
    "  COMPILE ~mymod/mydlg.d~ ~mymod/mycre.baf~\n"
    "BEGIN ~extensions~\n"
    "  EXTEND_BOTTOM ~SAMPLE1.BCS~ ~mymod/extend.baf~\n"
    "  APPEND ~XPLEVEL.2DA~ ~MYROW 1 2 3~\n"
    "  APPEND ~ACTION.IDS~ ~999 MyNewAction(O:Object*)~\n"
    "  COMPILE ~mymod/usesnew.baf~\n"
    "BEGIN ~kit and song~\n"
    "  ADD_KIT ~MYKIT~ ~MYKIT         1 1 0 1~ ~MYKIT 1 2 3 0~ ~MYKIT 15 0 0 0 0 0~\n"
    "    ~MYKIT 0 1 0 0 0 0~ ~MYKIT 17 0 0 0 0 0~ ~MYKIT 15 0 0 0 0 0~\n"
    "    ~MYKIT 1 1 1 0 0 0 0 0 0~ ~MYKIT 0 1 1 1 1 0~ ~mymod/clabmy01.2da~ ~K_F_H K_F_D~\n"
    "    ~0x00004000 2~ ~Myk~ ~2 $ 1 **~ SAY ~my kit~ SAY ~My Kit~ SAY ~The kit's help text.~\n"
    "  ADD_MUSIC ~mysong~ ~mymod/mysong.mus~\n"
    "BEGIN ~string~\n"
    "  STRING_SET ~2~ ~Changed by the scenario~\n";

// Adds no string of its own, so that the strrefs of the first mod's new
// texts do not depend on which of the two is installed first.
const char* const kLaterMod =
    "BACKUP ~later-backup~ AUTHOR ~tests~\n"
    "BEGIN ~later~\n"
    "  APPEND ~XPLEVEL.2DA~ ~LATER 4 5 6~\n"
    "  EXTEND_BOTTOM ~SAMPLE1.BCS~ ~mymod/later.baf~\n"
    "  STRING_SET ~2~ ~Changed later~\n";

testing::SampleGame scenario_game() {
  testing::SampleGame sample = testing::make_sample_game();
  testing::add_kit_tables(sample);
  sample.add_file("scenario-backup/.keep", "");
  sample.add_file("later-backup/.keep", "");
  sample.add_file("music/.keep", "");
  sample.add_file("scenario.tp2", kScenarioMod);
  sample.add_file("later.tp2", kLaterMod);
  sample.add_file("mymod/mydlg.d",
                  "BEGIN ~MYDLG~\nIF ~True()~ THEN BEGIN first SAY ~Well met.~\n"
                  "  IF ~~ THEN REPLY ~Farewell.~ EXIT\nEND\n");
  sample.add_file("mymod/mycre.baf", "IF\n  True()\nTHEN\n  RESPONSE #100\n    NoAction()\nEND\n");
  sample.add_file("mymod/extend.baf", "IF\n  True()\nTHEN\n  RESPONSE #100\n    Wait(1)\nEND\n");
  sample.add_file("mymod/usesnew.baf",
                  "IF\n  True()\nTHEN\n  RESPONSE #100\n    MyNewAction(Myself)\nEND\n");
  sample.add_file("mymod/later.baf", "IF\n  True()\nTHEN\n  RESPONSE #100\n    Wait(2)\nEND\n");
  sample.add_file("mymod/clabmy01.2da", "2DA V1.0\r\n****\r\n  1\r\nABILITY1 ****\r\n");
  sample.add_file("mymod/mysong.mus", "SONG\r\nBD1\r\n");
  return sample;
}

// What a player's game holds: every file outside the backup folders and the
// installer's own records, the text of every string entry the game had
// before any mod (new strings stay in the tables after an uninstallation,
// as files may still name them, and are written to the tables at each
// commit), and the components of the log.
struct GameState {
  std::map<std::string, std::string> files;
  std::vector<std::string> male_texts;
  std::vector<std::string> log_lines;

  bool operator==(const GameState&) const = default;
};

class Session {
 public:
  Session() : g(scenario_game()), original_entries(g.game.male.size()) {
    g.t->settings().output_dialog_tlk = "dialog.tlk";
  }

  // Runs one TP2 file with the answers on standard input; a failure fails
  // the test.
  void run(const std::string& file, const std::string& answers) {
    g.t.in.clear();
    g.t.in.str(answers);
    read_log(*g.t);
    const tp2::Tp2File tp2 = g.parse(g.dir.read(file));
    try {
      install_tp2(*g.t, g.game, g.host, file, tp2);
    } catch (const std::exception& failure) {
      ADD_FAILURE() << file << ": " << failure_text(failure) << "\n" << g.take_out();
    }
    EXPECT_FALSE(g.t->item_failed) << file << "\n" << g.take_out();
    g.take_out();
  }

  GameState state() const {
    GameState state;
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(g.dir.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string name = fs::relative(entry.path(), g.dir.path()).generic_string();
      if (name.starts_with("scenario-backup/") || name.starts_with("later-backup/") ||
          name == "Orvex.log" || name == "dialog.tlk" || name == "dialogf.tlk") {
        continue;
      }
      state.files[name] = g.dir.read(name);
    }
    for (size_t i = 0; i < original_entries; ++i) state.male_texts.push_back(g.game.male.at(i).text.str());
    if (g.dir.exists("Orvex.log")) {
      std::string log = g.dir.read_text("Orvex.log");
      size_t start = 0;
      for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        if (log[start] != '/') state.log_lines.push_back(log.substr(start, end - start));
      }
    }
    return state;
  }

  testing::InstallerGame g;
  size_t original_entries;
};

// A clean install, in a fresh game, of the runs given (file and answers).
GameState clean_install(const std::vector<std::pair<std::string, std::string>>& runs) {
  Session session;
  for (const auto& [file, answers] : runs) session.run(file, answers);
  return session.state();
}

// Where two states differ, for the failure message.
std::string difference(const GameState& got, const GameState& want) {
  std::string out;
  for (const auto& [name, bytes] : want.files) {
    auto it = got.files.find(name);
    if (it == got.files.end()) out += "missing " + name + "\n";
    else if (it->second != bytes) out += "differs " + name + "\n";
  }
  for (const auto& [name, bytes] : got.files) {
    if (!want.files.count(name)) out += "extra " + name + "\n";
  }
  if (got.male_texts != want.male_texts) out += "string entries differ\n";
  if (got.log_lines != want.log_lines) out += "log differs\n";
  return out;
}

TEST(ModScenario, InstallRemoveFromUnderALaterModReinstallAndRemoveAll) {
  const std::string all = "y\ny\ny\ny\n";
  const std::string none = "u\nu\nu\nu\n";
  const GameState original = clean_install({});
  const GameState later_alone = clean_install({{"later.tp2", "y\n"}});
  const GameState later_then_scenario = clean_install({{"later.tp2", "y\n"}, {"scenario.tp2", all}});

  Session s;
  s.run("scenario.tp2", all);
  const GameState installed = s.state();
  // The script compiled after ACTION.IDS grew uses the new action's number.
  ASSERT_TRUE(installed.files.count("override/usesnew.bcs"));
  EXPECT_NE(installed.files.at("override/usesnew.bcs").find("999"), std::string::npos);
  EXPECT_EQ(installed.male_texts.at(2), "Changed by the scenario");
  EXPECT_TRUE(installed.files.count("override/MYDLG.DLG"));
  EXPECT_TRUE(installed.files.count("music/mysong.mus"));

  s.run("later.tp2", "y\n");
  EXPECT_EQ(s.state().male_texts.at(2), "Changed later");

  // Removed from under the later mod, which is taken out and put back.
  s.run("scenario.tp2", none);
  EXPECT_EQ(s.state(), later_alone) << difference(s.state(), later_alone);

  s.run("scenario.tp2", all);
  EXPECT_EQ(s.state(), later_then_scenario) << difference(s.state(), later_then_scenario);

  s.run("later.tp2", "u\n");
  s.run("scenario.tp2", none);
  EXPECT_EQ(s.state(), original) << difference(s.state(), original);
}

}  // namespace
}  // namespace orvex
