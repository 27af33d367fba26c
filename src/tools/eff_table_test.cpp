// Tests of eff_table.h: the name table and the listing of the sample game's
// items, spells and effects, compared with text written from the table.
#include "tools/eff_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fixtures/game_formats.h"
#include "fixtures/installer_game.h"

namespace orvex {
namespace {

using testing::Effect;

TEST(EffectTable, NamesByOpcode) {
  const std::pair<int, const char*> cases[] = {
      {0, "Bonus to AC"},
      {25, "Poison"},
      {61, "Unknown (3D)"},
      {101, "Immunity to effect"},
      {139, "Display string"},
      {160, "Unknown (A0)"},
      {178, "THAC0 vs. type bonus"},
      {209, "Power word: Kill"},
      {272, "Use EFF File on condition"},
      {278, "THAC0 bonus"},
      {307, "Tracking bonus"},
      {309, "Set local variable"},
      {316, "Rest (Wish)"},
      {319, "Unknown (13F)"},
  };
  for (const auto& [opcode, name] : cases) EXPECT_EQ(effect_name(opcode), name) << opcode;
  // Every opcode without a known meaning is named after itself.
  for (int opcode = 0; opcode < kEffectCount; ++opcode) {
    const std::string& name = effect_name(opcode);
    EXPECT_FALSE(name.empty()) << opcode;
    if (name.rfind("Unknown (", 0) != 0) continue;
    std::ostringstream own;
    own << "Unknown (" << std::uppercase << std::hex << opcode << ")";
    EXPECT_EQ(name, own.str());
  }
  EXPECT_THROW(effect_name(320), Failure);
  EXPECT_THROW(effect_name(-1), Failure);
  EXPECT_EQ(effect_name_or_unknown(139), "Display string");
  EXPECT_EQ(effect_name_or_unknown(320), "Unknown (140)");
  EXPECT_EQ(effect_name_or_unknown(65535), "Unknown (FFFF)");
  EXPECT_EQ(effect_name_or_unknown(-1), "Unknown (FFFFFFFF)");
}

TEST(EffectTable, ListsTheEffectsOfEachResource) {
  testing::SampleGame sample = testing::make_sample_game();
  sample.add_file("override/EMPTY.ITM", testing::itm_bytes(3, {}));
  // Opcodes outside the table, also as the parameter of an immunity.
  sample.add_file("override/ODD.SPL",
                  testing::spl_bytes(4, {Effect{320, 1, 0, 0, 0, ""}, Effect{101, 1, 0, 999, 0, ""},
                                         Effect{139, 1, 99, 0, 0, ""}, Effect{0, 1, 0, 0, 0, ""}}));
  sample.add_file("override/BADSIG.ITM", "ITM V9  " + std::string(200, '\0'));
  testing::InstallerGame g(sample);
  struct Case {
    std::string name;
    std::string listing;
  };
  const Case cases[] = {
      // The override copy: opcodes 0, 139 with strref 11, 101 of opcode 25.
      {"sw1h01.itm",
       "[sw1h01.itm] has effects:\n\tBonus to AC\n"
       "\tDisplay string ~Your skin tingles.~ #11\n\tImmunity to effect (Poison)\n"},
      {"SPWI112.SPL",
       "[SPWI112.SPL] has effects:\n\tDamage\n\tDisplay string ~Your skin tingles.~ #11\n"},
      {"poison01.eff", "[poison01.eff] has effects:\n\tPoison\n"},
      {"empty.itm", "[empty.itm] has effects:\n"},
      {"odd.spl",
       "[odd.spl] has effects:\n\tUnknown (140)\n\tImmunity to effect (Unknown (3E7))\n"
       "\tDisplay string <Invalid Strref 99> #99\n\tBonus to AC\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    list_effects(*g.t, g.game, c.name, out);
    EXPECT_EQ(out.str(), c.listing);
  }

  // A wrong signature fails after the header; a missing resource before it.
  std::ostringstream out;
  EXPECT_THROW(list_effects(*g.t, g.game, "badsig.itm", out), Failure);
  EXPECT_EQ(out.str(), "[badsig.itm] has effects:\n");
  std::ostringstream none;
  EXPECT_THROW(list_effects(*g.t, g.game, "nothere.itm", none), Failure);
  EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace orvex
