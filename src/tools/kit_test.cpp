// Tests of kit.h: kits extracted from a game whose rule tables are shaped
// like the games' own, the statements compared byte for byte with text
// written from the tables, parsed again, and installed by ADD_KIT into a
// game that must then hold the same strings.
#include "tools/kit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/util_log.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/game_formats.h"
#include "fixtures/installer_game.h"
#include "fixtures/kit_tables.h"

namespace orvex {
namespace {

using testing::crlf_lines;
using testing::Effect;
using testing::installed_text;

// The first strref past the sample game's strings, where the kits' strings begin.
int32_t base() {
  // Each new sample game is expected to start with the same strings, so the number this throwaway
  // copy gives its first added string is also that of the first one in kit_game(). The static
  // avoids building a sample on every call.
  static const int32_t first = testing::make_sample_game().add_string("");
  return first;
}

// With start 2 the rows numbered 0 and 1 are passed over. CLABMISS is not among the files
// kit_game() adds, which sends BERSERK to the fighter's table.
std::string kit_list() {
  return crlf_lines({
      "2DA V1.0",
      "*",
      "       ROWNAME        LOWER   MIXED   HELP    ABILITIES  PROFICIENCY  UNUSABLE    CLASS",
      "0      *              *       *       *       *          *            *           *",
      "1      BERSERKER      25133   25149   25165   CLABFI02   1            0x00004000  2",
      format("3      KENSAI         %d      %d      %d      CLABKE01   3            0x00004000  2",
             base(), base() + 1, base() + 2),
      format("7      BERSERK        %d      %d      %d      CLABMISS   1            0x00004000  2",
             base() + 3, base() + 4, base() + 5),
  });
}
// One grant for each outcome: SPCL100 is added by kit_game(), SPCL101 is absent from the game,
// ../../x is no plain name, and SPWI112 is there without kit_game() adding it.
const std::string kKensaiAbilities = crlf_lines({
    "2DA V1.0",
    "****",
    "          1           2",
    "ABILITY1  GA_SPCL100  AP_SPCL101",
    "ABILITY2  GA_../../x  AP_SPWI112",
});
// The word **** is too short to be a grant, so BERSERK, which falls back to this table, adds no
// spell.
const std::string kFighterAbilities = crlf_lines({"2DA V1.0", "****", "   1", "ABILITY1  ****"});

// The sample game with the kit tables, two kits past kit 2 (KENSAI, whose
// rows the tables have, and BERSERK, a prefix of BERSERKER that has none)
// and the kits' strings from base() on.
testing::SampleGame kit_game(const std::string& extra_kit_line = "") {
  // The strings must be added in this order and before any others, since kit_list() uses base()
  // plus fixed offsets. The extra line lands after kit 7, so a bad row is reached once both good
  // kits are written.
  testing::SampleGame sample = testing::make_sample_game();
  testing::add_kit_tables(sample);
  sample.add_string("kensai");                   // base()
  sample.add_string("Kensai");                   // + 1
  sample.add_string("Help ~with~ tildes.");      // + 2
  sample.add_string("berserk", "", "berserka");  // + 3
  sample.add_string("Both ~ and \".");           // + 4: no TP2 string holds it
  sample.add_string("Berserk help", "HELP01");   // + 5
  sample.add_file("override/KITLIST.2DA", kit_list() + extra_kit_line);
  // The FIGHTER row has exactly the eight words read_tables() asks for. K_F_H stands in it twice
  // and must be used once, and ../X and * are no plain names.
  sample.add_file(
      "override/KITTABLE.2DA",
      crlf_lines({"2DA V1.0", "*", "         A      B      C      D      E      F      G",
                  "FIGHTER  K_F_H  K_F_D  K_F_H  ../X   *      *      *"}));
  sample.add_file("override/CLABKE01.2DA", kKensaiAbilities);
  sample.add_file("override/CLABFI01.2DA", kFighterAbilities);
  // The spell's name is base() and its effect refers to base() + 5, which gives the two SAY lines
  // of its copy in kCopies.
  sample.add_file("override/SPCL100.SPL",
                  testing::spl_bytes(base(), {Effect{139, 1, base() + 5, 0, 0, ""}}));
  // Already in the output folder, not written by the extraction: left out
  // of the COPY lines.
  sample.add_file("out/OLD.ITM", testing::itm_bytes(base(), {}));
  return sample;
}

// The argument may have at most 30 characters: beyond that the unsigned subtraction wraps and the
// string constructor throws. ~out/SPCL100.SPL~ has 17, so 13 spaces follow.
std::string pad30(const std::string& s) { return s + std::string(30 - s.size(), ' '); }

// Must match the line that ends a statement in KitWriter::kit(); the install test also cuts the
// output at it.
const std::string kSeparator = "\n\n/" + std::string(74, '*') + "/\n\n";
const std::string kFix = "~!XXX YOU MUST FIX ME XXX!~\n";

// The fixture has no KENSAI row in ALIGNMNT, so kFix stands between the ABDCSCRQ and DUALCLAS
// rows, and one message about a missing line is expected. The help text holds tildes and so gets
// double quotes.
const std::string kKensai =
    "ADD_KIT ~KENSAI~\n"
    "~KENSAI        1            1            0    1~\n"
    "~KENSAI 2  2  2  0 ~\n"
    "~KENSAI        12       15       0        0        0        0~\n"
    "~KENSAI        0    0    0    0    0    0~\n"
    "~KENSAI        17       17       0        0        0        0~\n"
    "~KENSAI        15       15       0        0        0        0~\n" +
    kFix +
    "~KENSAI        0        0       0     0      0      0~\n"
    "~out/CLABKE01.2DA~\n"
    "~ K_F_H  K_F_D ~\n"
    "~0x00004000 2~\n"
    "~Ken~\n"
    "~ 0  0  2  1 ~\n"
    "SAY ~kensai~\n"
    "SAY ~Kensai~\n"
    "SAY \"Help ~with~ tildes.\"\n" +
    kSeparator;

// A function, because the text needs base(), which builds a sample game. The bare ~BERSERK~ and
// the two ~~ come from columns and kit tables without an entry for the kit.
std::string berserk() {
  return "ADD_KIT ~BERSERK~\n" + kFix + "~BERSERK~\n" + kFix + kFix + kFix + kFix + kFix + kFix +
         "~out/CLABMISS.2DA~\n"
         "~~\n"
         "~0x00004000 2~\n"
         "~YOU~\n"
         "~~\n"
         "SAY ~berserk~ ~berserka~\n" +
         format("SAY #%d // text #%d holds a tilde and a double quote, or a ] in its sound\n",
                base() + 4, base() + 4) +
         "SAY ~Berserk help~ [HELP01]\n" + kSeparator;
}

// The ability tables get no lines here, only a "Not automating" message. The spells come in the
// set's sorted order, SPCL100 before SPWI112.
const std::string kCopies =
    "\nCOPY " + pad30("~out/SPCL100.SPL~") + " " + pad30("~override/SPCL100.SPL~") + "\n" +
    "  SAY NAME1 ~kensai~ ~kensai~\n"
    "  SAY 0x76 ~Berserk help~ [HELP01] ~Berserk help~ [HELP01]\n"
    "\nCOPY " +
    pad30("~out/SPWI112.SPL~") + " " + pad30("~override/SPWI112.SPL~") + "\n" +
    "  SAY NAME1 ~Magic Missile~ ~Magic Missile~\n"
    "  SAY 0xa6 ~Your skin tingles.~ ~Your skin tingles.~\n";

std::string cannot_find(const std::string& kit) {
  return "Kit.extract: cannot find line starting with ~" + kit + "~\n";
}

TEST(KitExtraction, WritesEveryKitPastTheStartAndCopiesWhatItNeeds) {
  testing::InstallerGame g(kit_game());
  std::ostringstream out;
  extract_kits(*g.t, g.game, out, "out", 2);
  EXPECT_EQ(out.str(), kKensai + berserk() + kCopies);
  std::string berserk_missing;
  // One message for each find_line() call in kit(): CLASWEAP, the six tables of the loop and
  // LUABBR. A missing column prints nothing.
  for (int i = 0; i < 8; ++i) berserk_missing += cannot_find("BERSERK");
  EXPECT_EQ(testing::table_edit_messages(g.take_out()),
            "Kit.extract: Processing KENSAI\n" + cannot_find("KENSAI") +
                "WARNING: [out/CLABKE01.2DA] grants [../../x], which is no plain resource name: "
                "it is not copied\n"
                "Kit.extract: Processing BERSERK\n" +
                berserk_missing +
                format("WARNING: text #%d holds a tilde and a double quote, or a ] in its sound; "
                       "it is written as its strref\n",
                       base() + 4) +
                "Not automating [out/CLABKE01.2DA]\n"
                "Not automating [out/CLABMISS.2DA]\n");
  EXPECT_EQ(g.dir.read("out/CLABKE01.2DA"), kKensaiAbilities);
  EXPECT_EQ(g.dir.read("out/CLABMISS.2DA"), kFighterAbilities);
  EXPECT_EQ(g.dir.read("out/SPCL100.SPL"), g.dir.read("override/SPCL100.SPL"));
  EXPECT_TRUE(g.dir.exists("out/SPWI112.SPL"));
  EXPECT_FALSE(g.dir.exists("out/SPCL101.SPL"));  // the game has no such spell
  EXPECT_FALSE(g.dir.exists("x.SPL"));
  EXPECT_FALSE(g.t->item_failed);

  // Every statement parses again.
  EXPECT_NO_THROW(g.parse("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~\n" + out.str()));

  // Started at the last kit, only the copies of nothing are left.
  std::ostringstream none;
  // Kit 7 is not above 7, so no row qualifies. The copies from the first call still lie in out,
  // yet get no lines, because the list of written files starts empty.
  extract_kits(*g.t, g.game, none, "out", 7);
  EXPECT_EQ(none.str(), "");
}

TEST(KitExtraction, AKitThatCannotBeExtractedFailsTheRunAfterTheKitsBeforeIt) {
  struct Case {
    std::string line;
    std::string error;
  };
  // The rows fail at different depths: the first at the name check, before its table is read; the
  // second before kit() is called; the third at the last SAY, when the other strings are built and
  // the table is copied.
  const Case cases[] = {
      {"8      EVIL           1       1       1       GA_../../x 1            0x0  2",
       "the ability table [GA_../../x] is no plain resource name"},
      {"X8     NUMBERLESS     1       1       1       CLABKE01   1            0x0  2",
       "the kit number [X8] is not an integer"},
      {"8      BADREF         1       1       1x6     CLABKE01   1            0x0  2",
       "the strref [1x6] is not an integer"},
  };
  for (const Case& c : cases) {
    testing::InstallerGame g(kit_game(c.line + "\r\n"));
    std::ostringstream out;
    try {
      extract_kits(*g.t, g.game, out, "out", 2);
      ADD_FAILURE() << c.line;
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), c.error);
    }
    // The kits before it are written whole, nothing of the failed one.
    EXPECT_EQ(out.str(), kKensai + berserk());
    const std::string printed = g.take_out();
    EXPECT_NE(printed.find("\nKit.extract: ~" + c.line + "~\n\t" + c.error + "\n\n"),
              std::string::npos)
        << printed;
    EXPECT_FALSE(g.dir.exists("x.2DA"));
    EXPECT_FALSE(g.dir.exists("GA_.2DA"));
  }
}

TEST(KitExtraction, ATableTextNoStringHoldsIsReplacedWithAWarning) {
  testing::SampleGame sample = kit_game();
  // The KENSAI entry holds both delimiters and must give the placeholder, while B~n holds only a
  // tilde and must come out in double quotes.
  sample.add_file("override/LUABBR.2DA",
                  crlf_lines({"2DA V1.0", "*", "   ABBREV", "KENSAI   K~\"n", "BERSERK  B~n"}));
  testing::InstallerGame g(sample);
  std::ostringstream out;
  extract_kits(*g.t, g.game, out, "out", 2);
  const std::string text = out.str();
  EXPECT_NE(text.find("~0x00004000 2~\n~!XXX YOU MUST FIX ME XXX!~ // holds a tilde and a double "
                      "quote: K~\"n\n~ 0  0  2  1 ~\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("~0x00004000 2~\n\"B~n\"\n~~\n"), std::string::npos) << text;
  EXPECT_NE(g.take_out().find("WARNING: no TP2 string can hold ~K~\"n~ (a tilde and a double "
                              "quote)\n"),
            std::string::npos);
  // Parsing shows that the comment after the placeholder ends with its line and swallows no
  // argument.
  EXPECT_NO_THROW(g.parse("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~\n" + text));
}

TEST(KitExtraction, LinesAndColumns) {
  const std::vector<std::string> lines = testing::kit_tables().count("WEAPPROF.2DA")
                                             ? table_lines(testing::kit_tables().at("WEAPPROF.2DA"))
                                             : std::vector<std::string>{};
  // Three header lines and four rows. An absent fixture gives an empty list and stops here instead
  // of throwing from at().
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(table_lines("a\r\n\r\n\nb\rc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(table_words(" \tA  b\tc "), (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(column(lines, "KENSAI"), (std::vector<std::string>{"2", "2", "2", "0"}));
  // The column-name line has no row label: ID names the first column.
  EXPECT_EQ(column(lines, "ID"), (std::vector<std::string>{"89", "90", "91", "92"}));
  EXPECT_EQ(column(lines, "MAGE"), std::vector<std::string>{});
  // A line too short for the column gives no entry.
  EXPECT_EQ(column({"  A  B", "X 1 2", "Y 3", "Z 5 6"}, "B"), (std::vector<std::string>{"2", "6"}));

  testing::TestRun t;
  // The first word must be the kit's name, not begin with it.
  EXPECT_EQ(find_line(*t, {"BERSERKER 1", "BERSERK 2"}, "BERSERK"), "BERSERK 2");
  EXPECT_EQ(find_line(*t, {"BERSERKER 1", "X BERSERK"}, "BERSERK"), kFixMe);
  // The dot is matched as itself, not as a pattern, so BXRSERK below is a miss.
  EXPECT_EQ(find_line(*t, {"B.RSERK 1"}, "B.RSERK"), "B.RSERK 1");
  EXPECT_EQ(find_line(*t, {"BXRSERK 1"}, "B.RSERK"), kFixMe);
  EXPECT_EQ(t.take_out(), cannot_find("BERSERK") + cannot_find("B.RSERK"));

  const std::pair<const char*, bool> names[] = {
      {"SPWI101", true},    {"CLAB_F01", true}, {"A#-!$@", true}, {"", false},
      {"TOOLONGXX", false}, {"../x", false},    {"a/b", false},   {"a\\b", false},
      {"C:x", false},       {"a.b", false},     {"a b", false},   {"a~b", false},
      {"%VAR%", false},     {"a\nb", false},
  };
  for (const auto& [name, plain] : names) EXPECT_EQ(is_plain_resource_name(name), plain) << name;
}

TEST(KitExtraction, AnExtractedKitInstallsWithTheSameStrings) {
  // Only strings leave the inner block, so the author's game is gone before the player's is built.
  std::string output;
  std::string abilities, spell;
  {
    testing::InstallerGame author(kit_game());
    std::ostringstream out;
    extract_kits(*author.t, author.game, out, "out", 2);
    output = out.str();
    abilities = author.dir.read("out/CLABKE01.2DA");
    spell = author.dir.read("out/SPCL100.SPL");
  }
  // The player's game has the tables but none of the kit's strings.
  testing::SampleGame player = testing::make_sample_game();
  testing::add_kit_tables(player);
  player.add_file("out/CLABKE01.2DA", abilities);
  player.add_file("out/SPCL100.SPL", spell);
  testing::InstallerGame g(player);
  // The KENSAI statement and the copy of SPCL100.
  const std::string kensai = output.substr(0, output.find(kSeparator) + kSeparator.size());
  const size_t copies = output.rfind(kSeparator) + kSeparator.size();
  // The offset copies points at the newline that begins the first COPY, so the search starts one
  // further on and finds the second, which ends the slice.
  const std::string spell_copy = output.substr(copies, output.find("\nCOPY", copies + 1) - copies);
  g.run(kensai + spell_copy);

  const std::vector<std::string> kitlist = table_lines(g.dir.read("override/KITLIST.2DA"));
  const std::vector<std::string> row = table_words(kitlist.back());
  ASSERT_EQ(row.size(), 9u) << kitlist.back();
  EXPECT_EQ(row[1], "KENSAI");
  EXPECT_EQ(row[5], "CLABKE01");
  const char* const texts[] = {"kensai", "Kensai", "Help ~with~ tildes."};
  for (size_t i = 0; i < 3; ++i) {
    // The kit is checked through its texts, not its strref numbers, since the player's game
    // numbers its own strings. The statement gives one text, which must serve for male and female.
    const LocalString text = installed_text(*g.t, g.game, std::stoi(row[2 + i]));
    EXPECT_EQ(text.male_text, texts[i]);
    EXPECT_EQ(text.female_text, texts[i]);
  }
  EXPECT_EQ(g.dir.read("override/CLABKE01.2DA"), abilities);
  const std::string installed = g.dir.read("override/SPCL100.SPL");
  // 0x76 is the offset named by the second SAY line of the copy; offset 8, read below, holds the
  // spell's name.
  const LocalString help =
      installed_text(*g.t, g.game, static_cast<int32_t>(testing::get32(installed, 0x76)));
  EXPECT_EQ(help.male_text, "Berserk help");
  EXPECT_EQ(help.male_sound, "HELP01");
  EXPECT_EQ(
      installed_text(*g.t, g.game, static_cast<int32_t>(testing::get32(installed, 8))).male_text,
      "kensai");
}

}  // namespace
}  // namespace orvex
