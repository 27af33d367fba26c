/*
 * Checks game loading, the resource lookup, the search and the effect readers against small games
 * written to a temporary directory. write_game builds the key, one archive and the string table
 * from fixture bytes; a test then sets the candidate list in the run's LoadState, calls load_game
 * and looks at the result and the console output. The paths are relative, so a TempDir is made
 * before anything is written or loaded. The Lookup fixture shares one loaded game setup, with an
 * override file, among the lookup tests.
 */
#include "resources/load.h"

#include <gtest/gtest.h>

#include "core/util_failure.h"
#include "fixtures/game_formats.h"
#include "fixtures/test_run.h"
#include "resources/load_state.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;
namespace fx = orvex::testing;

// A game in `dir`: one plain archive data\Misc.bif holding SW1H01.ITM,
// AR0100.TIS (two tilesets, the second one's tiles "B") and SUBRACE.IDS
// when asked; dialog.tlk with the given texts.
void write_game(const TempDir& dir, const std::string& game = ".",
                const std::vector<std::string>& texts = {"zero", "one"}, bool subrace = false) {
  std::vector<fx::BiffFile> files{{fx::type_code("ITM"), "item from biff", 0}};
  // The first number is the file index and the second the tileset index. AR0100 has tileset index
  // 2, which counts from 1 and so means the second tileset, the one filled with "B".
  std::vector<fx::KeyResource> resources{{"SW1H01", fx::type_code("ITM"), 0, 0, 0},
                                         {"AR0100", fx::type_code("TIS"), 0, 2, 0}};
  if (subrace) {
    // SUBRACE becomes the second file of the archive, hence file index 1 in its key entry. The two
    // lists have to grow together.
    files.push_back({fx::type_code("IDS"), "IDS\n1 X\n", 0});
    resources.push_back({"SUBRACE", fx::type_code("IDS"), 1, 0, 0});
  }
  std::vector<fx::BiffTileset> tilesets{{std::string(5120, 'A'), 1, 5120, 0},
                                        {std::string(5120, 'B'), 1, 5120, 0}};
  // The archive is built first because the key records its size.
  std::string biff = fx::biff_bytes(files, tilesets);
  dir.write(game + "/data/Misc.bif", biff);
  // The key file is written in upper-case while load_game asks for "chitin.key", and the archive
  // is named with a backslash but stored under a slash. Every test using this game therefore also
  // relies on names being matched across case and separator.
  dir.write(game + "/CHITIN.KEY",
            fx::key_bytes({{"data\\Misc.bif", static_cast<uint32_t>(biff.size()), 1}}, resources));
  std::vector<fx::TlkEntry> entries;
  for (const auto& text : texts) entries.push_back({text, "", 1, 0, 0});
  dir.write(game + "/dialog.tlk", fx::tlk_bytes(entries));
}

TEST(LoadGame, LastGameOptionIsTriedFirstAndTheFirstKeyWins) {
  TempDir dir;
  write_game(dir, "g1");
  write_game(dir, "g2");
  TestRun t({"orvex", "--game", "g1", "--game", "g2"});
  // Both g1 and g2 hold a complete game, so only their order in this list decides that g2 is
  // loaded.
  load_state(*t).game_directory_candidates = {"g2", "g1", "."};
  LoadedGame game = load_game(*t);
  EXPECT_EQ(game.game_directory, "g2");
  EXPECT_EQ(game.male_path, "g2/dialog.tlk");
  EXPECT_EQ(game.female_path, "(none)");
  // No search directories were set, so the override folder of the chosen game is the only one.
  EXPECT_EQ(game.search_directories, std::vector<std::string>{"g2/override"});
  EXPECT_FALSE(game.has_subrace);
  EXPECT_TRUE(game.cd_paths.empty());  // no INI file
}

TEST(LoadGame, MissingKeyAndMissingTable) {
  TempDir dir;
  TestRun t;
  // Neither directory exists, so the search runs through the whole list and the report names both
  // in order.
  load_state(*t).game_directory_candidates = {"a", "b"};
  try {
    load_game(*t);
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Unable to find CHITIN.KEY: run me in your main BGII directory");
  }
  EXPECT_EQ(t.take_out(), "\nERROR: Unable to find CHITIN.KEY in:\n\ta\n\tb\n");

  write_game(dir);
  // With the key still there, the load gets past the first check and fails at the table instead.
  std::filesystem::remove("dialog.tlk");
  TestRun u;  // a fresh run: the first one has listed the directory before the game was there
  load_state(*u).game_directory_candidates = {"."};
  EXPECT_THROW(load_game(*u), Failure);
  EXPECT_NE(u.take_out().find("\nERROR: Unable to find DIALOG.TLK in:\n\t./dialog.tlk\n"
                              "\nPlease run this program in your main BGII directory.\n"),
            std::string::npos);
}

TEST(LoadGame, SubraceFlagAndFemalePadding) {
  TempDir dir;
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) texts.push_back("text " + std::to_string(i));
  write_game(dir, ".", texts, /*subrace=*/true);
  std::vector<fx::TlkEntry> female;
  // Two entries fewer than the male table, so padding has to add exactly the indexes 98 and 99.
  for (int i = 0; i < 98; ++i) female.push_back({"female " + std::to_string(i), "", 1, 0, 0});
  dir.write("dialogf.tlk", fx::tlk_bytes(female));
  TestRun t;
  load_state(*t).game_directory_candidates = {"."};
  LoadedGame game = load_game(*t);
  EXPECT_TRUE(game.has_subrace);
  ASSERT_TRUE(game.female);
  ASSERT_EQ(game.female->size(), 100u);
  // Index 97 is the last female text of its own and 98 the first one copied from the male table;
  // together they show that padding starts at the right place and overwrites nothing.
  EXPECT_EQ((*game.female)[97].text, "female 97");
  EXPECT_EQ((*game.female)[98].text, "text 98");
  EXPECT_TRUE(game.female_modified);
  EXPECT_FALSE(game.male_modified);
  EXPECT_NE(t.take_out().find("*** ./dialogf.tlk has 2 too few entries, padding.\n"),
            std::string::npos);
}

// The string tables of big mod installs pass 16 MB; they load like any other.
TEST(LoadGame, StringTablesLargerThan16MegabytesLoad) {
  TempDir dir;
  // The long text is 17 * 1048576 = 17825792 bytes. It stands in the middle so that reading "two"
  // after it proves that an offset beyond 16 MB works too.
  write_game(dir, ".", {"zero", std::string(17 << 20, 'x'), "two"});
  TestRun t;
  load_state(*t).game_directory_candidates = {"."};
  LoadedGame game = load_game(*t);
  ASSERT_EQ(game.male.size(), 3u);
  EXPECT_EQ(game.male[1].text.size(), size_t{17} << 20);
  EXPECT_EQ(game.male[2].text, "two");
}

TEST(LoadGame, CdPathsFromIniFilesFindArchives) {
  TempDir dir;
  write_game(dir);
  // The archive lives only under a CD folder named by the INI file.
  std::filesystem::create_directories("CDs/CD2/data");
  std::filesystem::rename("data/Misc.bif", "CDs/CD2/data/Misc.bif");
  // The value contains "CD1/" and "CD2/" itself, but no "=" follows them on that line, so the
  // scan, which restarts inside each match, finds no path twice. The HD0 line checks that other
  // keys are left out.
  dir.write("Baldur.ini", "[Alias]\r\nCD1=CDs/CD1/;CDs/CD2/\r\nHD0=x\r\n");
  TestRun t;
  load_state(*t).game_directory_candidates = {"."};
  LoadedGame game = load_game(*t);
  // The last folder of the list comes first, as each piece is inserted at the front.
  EXPECT_EQ(game.cd_paths, (std::vector<std::string>{"CDs/CD2/", "CDs/CD1/"}));
  Resource item = load_resource(*t, game, false, "SW1H01", "ITM");
  EXPECT_EQ(item.contents, "item from biff");
  // The bytes came from the CD folder, yet the source names the game directory: it is built from
  // the key's path and not from where the archive was opened.
  EXPECT_EQ(item.source, "./data/Misc.bif");
}

// Gives each test a fresh game in which SW1H01.ITM exists twice, with different contents in the
// archive and in override, so the contents tell which copy a lookup took.
class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    write_game(dir);
    // Written in lower-case on purpose: the lookups ask for "SW1H01.ITM" and have to find it all
    // the same.
    dir.write("override/sw1h01.itm", "item from override");
    load_state(*t).game_directory_candidates = {"."};
    game = load_game(*t);
    // Throws away what loading printed, so that tests comparing the console output see only their
    // own messages.
    t.take_out();
  }
  // Declared before the run and the game, so the directory is made first and destroyed last.
  TempDir dir;
  TestRun t;
  LoadedGame game;
};

TEST_F(Lookup, OverrideOnlyWithTheSearchFlag) {
  Resource searched = load_resource(*t, game, true, "SW1H01", "ITM");
  EXPECT_EQ(searched.contents, "item from override");
  // The source repeats the name as it was asked for, not the lower-case spelling on the disk.
  EXPECT_EQ(searched.source, "./override/SW1H01.ITM");
  Resource archived = load_resource(*t, game, false, "SW1H01", "ITM");
  EXPECT_EQ(archived.contents, "item from biff");
  EXPECT_EQ(archived.source, "./data/Misc.bif");
  // The archive is opened once and kept.
  EXPECT_EQ(game.archive_cache.size(), 1u);
}

TEST_F(Lookup, TilesetIndexIsOneBasedInTheKey) {
  Resource tiles = load_resource(*t, game, false, "AR0100", "TIS");
  // Tileset index 2 in the key becomes 1 in the archive, counted from 0. Without the subtraction
  // the lookup would miss the "B" tiles.
  EXPECT_EQ(tiles.contents, std::string(5120, 'B'));
}

TEST_F(Lookup, FallbacksAllowedMissingAndTheReport) {
  dir.write("EXTRA.ITM", "loose");
  EXPECT_EQ(load_resource(*t, game, true, "EXTRA", "ITM").contents, "loose");
  // The loose EXTRA.ITM is still there, so the empty result shows that the allowed-missing list is
  // asked before the loose file.
  load_state(*t).allowed_missing = {"extra.itm"};
  Resource allowed = load_resource(*t, game, true, "EXTRA", "ITM");
  EXPECT_EQ(allowed.contents, "");
  EXPECT_EQ(allowed.source, "(resource not found)");

  try {
    load_resource(*t, game, true, "NOPE", "ITM");
    FAIL();
  } catch (const NotFound& failure) {
    EXPECT_STREQ(failure.what(), "resource [NOPE.ITM] not found");
  }
  // The exact comparison also proves that the successful lookups before it, the allowed-missing
  // one included, printed nothing.
  EXPECT_EQ(t.take_out(),
            "\nERROR locating resource:\nResource [NOPE.ITM] not found in KEY file:\n\t[./chitin.key]\n");
  EXPECT_FALSE(find_resource(*t, game, true, "NOPE", "ITM"));
  EXPECT_FALSE(resource_exists(*t, game, "NOPE", "ITM"));
  EXPECT_TRUE(resource_exists(*t, game, "SW1H01", "ITM"));
  // Unlike load_resource, the two question forms stay silent about a missing resource.
  EXPECT_EQ(t.take_out(), "");
}

TEST_F(Lookup, ExplicitPathsSkipEverythingElse) {
  dir.write("sub/foo.itm", "explicit");
  dir.write("override/foo.itm", "overridden");
  EXPECT_EQ(load_resource(*t, game, true, "./sub/foo", "ITM").contents, "explicit");
  // An explicit path that leads nowhere fails, even with search switched on.
  EXPECT_THROW(load_resource(*t, game, true, "./missing", "ITM"), Failure);
}

TEST_F(Lookup, EncodedTablesAreDecodedOnlyForIdsAnd2da) {
  std::string encoded = fx::encode_text("IDS V1.0\n0 NONE\n");
  dir.write("override/EA.IDS", encoded);
  // The same encoded bytes under an extension that is not decoded: they must come back untouched.
  // The plain 2DA covers the opposite case, a decodable extension with nothing to decode.
  dir.write("override/EA.BCS", encoded);
  dir.write("override/PLAIN.2DA", "2DA V1.0\n");
  EXPECT_EQ(load_resource(*t, game, true, "EA", "IDS").contents, "IDS V1.0\n0 NONE\n");
  EXPECT_EQ(load_resource(*t, game, true, "EA", "BCS").contents, encoded);
  EXPECT_EQ(load_resource(*t, game, true, "PLAIN", "2DA").contents, "2DA V1.0\n");
}

TEST_F(Lookup, BiffSearchListsMatchesWithNames) {
  std::ostringstream out;
  // The lower-case extension and the upper-case pattern check that neither has to match in case.
  // The 6-letter name is padded to 8, which gives the two leading spaces below.
  biff_search(*t, game, out, {"itm"}, {"FROM"});
  // The override copy is searched instead of the archive copy.
  EXPECT_EQ(out.str(), "  SW1H01.ITM in [data\\Misc.bif] matches\n");
  // The length is passed because the literal contains NUL bytes, at which a plain conversion would
  // stop. The four bytes at offset 4 read as strref 1, the text "one".
  dir.write("override/sw1h01.itm", std::string("xxxx\x01\x00\x00\x00 a chaos blade", 19));
  std::ostringstream named;
  load_state(*t).biff_search_name_offset = 4;
  // "nothing" matches nowhere, so the line shows that one matching pattern is enough.
  biff_search(*t, game, named, {"ITM"}, {"CHAOS", "nothing"});
  EXPECT_EQ(named.str(), "  SW1H01.ITM in [data\\Misc.bif] matches [~one~]\n");
  // The named text is shown whole, NUL bytes included.
  game.male[1].text = std::string("o\0ne", 4);
  std::ostringstream with_nul;
  biff_search(*t, game, with_nul, {"ITM"}, {"CHAOS"});
  EXPECT_EQ(with_nul.str(),
            "  SW1H01.ITM in [data\\Misc.bif] matches [~" + game.male[1].text.str() + "~]\n");
}

TEST(EmptyGame, NoGameNoTables) {
  TempDir dir;
  TestRun t;
  load_state(*t).search_directories = {"mods"};
  LoadedGame game = empty_game(*t);
  EXPECT_EQ(game.game_directory, " -- NO GAME -- ");
  EXPECT_EQ(game.male_path, " -- NO DIALOG.TLK -- ");
  EXPECT_EQ(game.female_path, " -- NO DIALOGF.TLK -- ");
  // The configured directory stands alone; no override folder is added without a game.
  EXPECT_EQ(game.search_directories, std::vector<std::string>{"mods"});
  EXPECT_FALSE(game.female);
}

TEST(EffectReaders, ItemBlocksAndEffFiles) {
  TestRun t;
  // The parameter -3 checks that the value is read as signed, and the second effect is there to
  // measure the distance between blocks.
  std::string item = fx::itm_bytes(5, {{12, 2, -3, 7, 1, ""}, {99, 1, 0, 0, 0, ""}});
  auto effects = effects_of_item(*t, item);
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].opcode, 12);
  EXPECT_EQ(effects[0].target, 2);
  EXPECT_EQ(effects[0].parameter1, -3);
  EXPECT_EQ(effects[0].parameter2, 7);
  EXPECT_EQ(effects[0].resistance, 1);
  EXPECT_EQ(effects[1].position, effects[0].position + 48);
  EXPECT_THROW(effects_of_item(*t, "BAM V1  "), Failure);

  // A table before the start or a file cut before the offset is damage;
  // an offset past the end just leaves no block to read.
  std::string before_start = item;
  // Four 0xff bytes at 106 read as -1, which the reader refuses by its own check.
  before_start.replace(106, 4, std::string("\xff\xff\xff\xff", 4));
  // Cutting at 108 leaves two of the four offset bytes, so reading the offset itself fails. Both
  // kinds of damage end in the same "oops" and an empty list.
  for (const std::string& damaged : {item.substr(0, 108), before_start}) {
    EXPECT_TRUE(effects_of_item(*t, damaged).empty());
    EXPECT_EQ(t.take_out(), "oops\n");
  }
  std::string past_end = item;
  // These bytes read as 2147483647, the largest positive offset. It lies past the end of the file,
  // so the list is empty as before but nothing is printed.
  past_end.replace(106, 4, std::string("\xff\xff\xff\x7f", 4));
  EXPECT_TRUE(effects_of_item(*t, past_end).empty());
  EXPECT_EQ(t.take_out(), "");

  auto eff = effects_of_eff(fx::eff_bytes({7, 2, 11, 13, 0, ""}));
  ASSERT_EQ(eff.size(), 1u);
  EXPECT_EQ(eff[0].opcode, 7);
  EXPECT_EQ(eff[0].parameter2, 13);
  // The contents are nothing but a signature of the right length with another version, so the
  // refusal comes from the signature check.
  EXPECT_THROW(effects_of_eff("EFF V1.0"), Failure);
}

}  // namespace
}  // namespace orvex
