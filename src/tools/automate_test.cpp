// Tests of automate.h: the TP2 text written for a folder of an author's
// files, compared byte for byte with text written from the field table;
// the text parsed again by the TP2 parser and installed into a game that
// lacks the author's strings, which must then hold the same texts.
#include "tools/automate.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/util_log.h"
#include "core/util_parsing.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/game_formats.h"
#include "fixtures/installer_game.h"
#include "fixtures/kit_tables.h"
#include "installer/tp.h"

namespace orvex {
namespace {

using testing::Effect;
using testing::installed_text;
using testing::put16;
using testing::put32;

// The first strref past the sample game's strings.
int32_t base() {
  static const int32_t first = testing::make_sample_game().add_string("");
  return first;
}
// The author's strings, from base() on.
const std::vector<std::vector<std::string>> kAuthorStrings = {
    {"A new blade."},                   // base()
    {"Its edge ~hums~."},               // + 1: a tilde, so written between quotes
    {"Both ~ and \"."},                 // + 2: no TP2 string holds it
    {"Shout", "AB]C"},                  // + 3: nor the sound
    {"He stands.", "", "She stands."},  // + 4
};
// The sample game's last strref.
int32_t minimum() { return base() - 1; }

uint32_t author(int i) { return static_cast<uint32_t>(base() + i); }

testing::SampleGame author_game() {
  testing::SampleGame sample = testing::make_sample_game();
  for (const auto& s : kAuthorStrings) {
    sample.add_string(s[0], s.size() > 1 ? s[1] : "",
                      s.size() > 2 ? std::optional<std::string>(s[2]) : std::nullopt);
  }
  return sample;
}

std::string creature() {
  std::string bytes = "CRE V1.0" + testing::zeros(0x2D4 - 8);
  put32(bytes, 8, author(0));
  put32(bytes, 12, 1);           // a strref of the game itself
  put32(bytes, 164, author(4));  // the first sound slot
  put32(bytes, 560, author(1));  // the last
  put32(bytes, 564, author(0));  // past the sound slots
  put32(bytes, 200, author(5));  // not below the table's size
  return bytes;
}

std::string area(const std::string& signature, size_t count_at, const std::vector<int32_t>& texts) {
  std::string bytes = signature + testing::zeros(0x200 - signature.size());
  const size_t table = 0x200;
  put16(bytes, count_at, static_cast<uint32_t>(texts.size()));
  put32(bytes, count_at + 2, table);
  for (int32_t text : texts) {
    std::string region = testing::zeros(196);
    put32(region, 100, static_cast<uint32_t>(text));
    bytes += region;
  }
  return bytes;
}

// The mod's files, by name under mymod/.
std::vector<std::pair<std::string, std::string>> mod_files() {
  std::string item = testing::itm_bytes(
      base(), {Effect{139, 1, base() + 1, 0, 0, ""}, Effect{12, 1, base() + 2, 0, 0, ""}});
  put32(item, 80, author(4));
  put32(item, 84, static_cast<uint32_t>(minimum()));  // equal to the minimum: not the author's
  std::string spell = testing::spl_bytes(0, {Effect{139, 1, base() + 2, 0, 0, ""}});
  put32(spell, 12, static_cast<uint32_t>(-5));
  put32(spell, 80, author(3));
  return {
      {"a.itm", item},
      {"b.SPL", spell},
      {"c.cre", creature()},
      {"d.are", area("AREAV1.0", 90, {base(), 0})},
      {"e.are", area("AREAV9.1", 106, {base() + 4})},
      {"f.are", area("AREAWXYZ", 90, {base()})},
      {"g.bam", "BAM V1  "},
      {"h.itm", "ITM V1  " + std::string(12, '\0')},   // too short for UNIDENTIFIED_DESC
      {"i.itm", "ITM V2  " + std::string(100, '\0')},  // no effects a reader can trust
  };
}

std::string copy_line(const std::string& file) {
  auto pad = [](std::string s) { return s + std::string(s.size() < 30 ? 30 - s.size() : 0, ' '); };
  return "\nCOPY " + pad("~mymod/" + file + "~") + " " + pad("~override/" + file + "~") + "\n";
}

const char* const kNoString = " // text #%d holds a tilde and a double quote, or a ] in its sound";

// The strref that stands for a text no literal holds, and why.
std::string no_string(int i) { return format("#%d", base() + i) + format(kNoString, base() + i); }

// What the author's folder gives, written from the field table.
std::string expected_output() {
  return copy_line("a.itm") +
         "  SAY NAME1 ~A new blade.~ ~A new blade.~\n"
         "  SAY NAME2 ~A new blade.~ ~A new blade.~\n"
         "  SAY UNIDENTIFIED_DESC ~He stands.~ ~She stands.~\n"
         "  SAY 0x76 \"Its edge ~hums~.\" \"Its edge ~hums~.\"\n" +
         copy_line("b.SPL") + "  SAY UNIDENTIFIED_DESC " + no_string(3) + "\n" + "  SAY 0x76 " +
         no_string(2) + "\n" + copy_line("c.cre") +
         "  SAY NAME1 ~A new blade.~ ~A new blade.~\n"
         "  SAY 0xa4 ~He stands.~ ~She stands.~\n"
         "  SAY 0x230 \"Its edge ~hums~.\" \"Its edge ~hums~.\"\n" +
         copy_line("d.are") + "  SAY 0x264 ~A new blade.~ ~A new blade.~\n" + copy_line("e.are") +
         "  SAY 0x264 ~He stands.~ ~She stands.~\n" + copy_line("f.are") +
         "  // AREAWXYZ files not supported\n" + copy_line("h.itm") +
         "  // Error automating [mymod/h.itm] : the field UNIDENTIFIED_DESC at offset 80 lies past "
         "the end of the file (20 bytes)\n" +
         copy_line("i.itm");
}

TEST(Automate, WritesACopyAndTheAuthorsStringsOfEveryFile) {
  testing::InstallerGame g(author_game());
  for (const auto& [name, bytes] : mod_files()) g.dir.write("mymod/" + name, bytes);
  g.dir.write("mymod/empty.itm", "");
  g.dir.write("mymod/sub/x.itm", testing::itm_bytes(14, {}));
  g.dir.write("plain.itm", testing::itm_bytes(14, {}));

  std::ostringstream out;
  automate(*g.t, g.game, {"plain.itm", "missing", "mymod"}, minimum(), out);
  EXPECT_EQ(out.str(), "  // Error automating [missing] : no such folder\n" + expected_output());
  EXPECT_EQ(
      testing::table_edit_messages(g.take_out()),
      "Error automating [missing] : no such folder\n" +
          format("WARNING: [mymod/b.SPL] UNIDENTIFIED_DESC: no TP2 string can hold text #%d (a "
                 "tilde and a double quote, or a ] in its sound); it is written as its strref\n"
                 "WARNING: [mymod/b.SPL] 0x76: no TP2 string can hold text #%d (a tilde and a "
                 "double quote, or a ] in its sound); it is written as its strref\n",
                 base() + 3, base() + 2) +
          "Not automating [mymod/g.bam]\n"
          "Error automating [mymod/h.itm] : the field UNIDENTIFIED_DESC at offset 80 lies past "
          "the end of the file (20 bytes)\n"
          "oops\n");
  EXPECT_TRUE(g.t->item_failed);
}

TEST(Automate, MinimumAndTableSizeBoundTheStrrefs) {
  testing::InstallerGame g(author_game());
  struct Case {
    int32_t value;
    int32_t minimum;
    bool reported;
  };
  const Case cases[] = {
      {base(), base() - 1, true},
      {base() - 1, base() - 1, false},
      {0, -1, false},
      {-3, -10, false},
      {base() + 4, 0, true},
      {base() + 5, 0, false},
      {1, 0, true},
      {base() + 4, 62169, false},
  };
  for (const Case& c : cases) {
    std::string item = testing::itm_bytes(0, {});
    put32(item, 12, static_cast<uint32_t>(c.value));
    g.dir.write("one/a.itm", item);
    std::ostringstream out;
    automate(*g.t, g.game, {"one"}, c.minimum, out);
    EXPECT_EQ(out.str().find("SAY NAME2") != std::string::npos, c.reported)
        << c.value << " " << c.minimum << out.str();
    EXPECT_EQ(out.str().find("SAY NAME1"), std::string::npos);
  }
}

TEST(Automate, AFemaleTableTooShortForTheStrrefGivesTheMaleTextAlone) {
  testing::InstallerGame g(author_game());
  g.game.female->resize(static_cast<size_t>(base()));
  std::string item = testing::itm_bytes(0, {});
  put32(item, 12, author(0));
  g.dir.write("one/a.itm", item);
  std::ostringstream out;
  automate(*g.t, g.game, {"one"}, minimum(), out);
  const std::string copy =
      "\nCOPY ~one/a.itm~" + std::string(19, ' ') + " ~override/a.itm~" + std::string(14, ' ');
  EXPECT_EQ(out.str(), copy + "\n  SAY NAME2 ~A new blade.~ \n");
}

TEST(Automate, WhatItWritesParsesAndInstallsTheSameStrings) {
  std::string output;
  {
    testing::InstallerGame author(author_game());
    for (const auto& [name, bytes] : mod_files()) author.dir.write("mymod/" + name, bytes);
    std::ostringstream out;
    automate(*author.t, author.game, {"mymod"}, minimum(), out);
    output = out.str();
  }
  // The player's game has none of the author's strings.
  testing::SampleGame player = testing::make_sample_game();
  for (const auto& [name, bytes] : mod_files()) player.add_file("mymod/" + name, bytes);
  testing::InstallerGame g(player);
  ASSERT_NO_THROW(g.parse("BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~" + output));
  g.run(output);

  struct Field {
    std::string file;
    size_t offset;
    std::vector<std::string> author;  // male text, male sound, female text
  };
  const Field fields[] = {
      {"a.itm", 8, kAuthorStrings[0]},     {"a.itm", 80, kAuthorStrings[4]},
      {"a.itm", 0x76, kAuthorStrings[1]},  {"c.cre", 164, kAuthorStrings[4]},
      {"c.cre", 560, kAuthorStrings[1]},   {"d.are", 0x264, kAuthorStrings[0]},
      {"e.are", 0x264, kAuthorStrings[4]},
  };
  for (const Field& f : fields) {
    const std::string bytes = g.dir.read("override/" + f.file);
    const auto strref = static_cast<int32_t>(testing::get32(bytes, f.offset));
    const LocalString text = installed_text(*g.t, g.game, strref);
    EXPECT_EQ(text.male_text, f.author[0]) << f.file << " " << f.offset;
    EXPECT_EQ(text.male_sound, f.author.size() > 1 ? f.author[1] : "");
    EXPECT_EQ(text.female_text, f.author.size() > 2 ? f.author[2] : f.author[0]);
  }
  // The texts no literal holds keep the author's strref.
  EXPECT_EQ(testing::get32(g.dir.read("override/b.SPL"), 80), author(3));
}

}  // namespace
}  // namespace orvex
