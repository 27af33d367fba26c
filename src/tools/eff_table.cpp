/*
 * Turns effect opcodes into readable names and lists the effects of one game resource with them.
 * The names are stored as one long string that is cut apart on first use and then kept; a name's
 * position in it is its opcode. The listing loads the resource, reads its effect records and
 * prints a line for each, going through the lookup that tolerates opcodes outside the table. Two
 * opcodes get extra detail, because one of their parameters refers to something that can be named
 * or quoted.
 */
#include "tools/eff_table.h"

#include <cstdint>
#include <vector>

#include "core/util_failure.h"
#include "core/util_log.h"
#include "core/util_strings.h"

namespace orvex {

namespace {

// The names in opcode order, separated by "_" (no name holds one), sixteen
// opcodes a group.
constexpr const char* kEffectNames =
    // 0x000
    "Bonus to AC_Attacks per 2 round bonus_Awaken_Berserk_Calm_Charm creature_Charisma bonus_"
    "Set item color_Set colorglow solid_Set colorglow pulse_Constitution bonus_Cure poison_"
    "Damage_Death_Defrost_Dexterity bonus_"
    // 0x010
    "Haste_Current HP bonus_Max HP bonus_Intelligence bonus_Invisibility_Lore bonus_"
    "Luck bonus_Remove fear_Panic_Poison_Remove curse_Acid resistance bonus_"
    "Cold resistance bonus_Electricity resistance bonus_Fire resistance bonus_"
    "Magic damage resistance bonus_"
    // 0x020
    "Raise dead_Save vs death bonus_Save vs wands bonus_Save vs polymorph bonus_"
    "Save vs breath bonus_Save vs spell bonus_Silence_Sleep_Slow_Sparkle_Bonus wizard spells_"
    "Stone to flesh_Strength bonus_Stun_Unstun_Visible_"
    // 0x030
    "Vocalize_Wisdom bonus_Character color 1_Character color 2_Character color 3_"
    "Animation change_THAC0 bonus_Slay_Reverse alignment_Change alignment_Dispel effects_"
    "Stealth bonus_Casting failure_Unknown (3D)_Bonus priest spells_Infravision_"
    // 0x040
    "Remove infravision_Blur_Translucent_Summon creature_Unsummon creature_Non-detection_"
    "Remove non-detection_Change sex_Set reaction_Attack damage bonus_Blindness_"
    "Cure blindness_Feeblemindedness_Cure feeblemindedness_Disease_Cure disease_"
    // 0x050
    "Deafness_Cure deafness_Set AI script_Immunity to projectile_"
    "Magical fire resistance bonus_Magical cold resistance bonus_Slashing resistance bonus_"
    "Crushing resistance bonus_Piercing resistance bonus_Missile resistance bonus_"
    "Lockpicking bonus_Find traps bonus_Pick pockets bonus_Fatigue bonus_"
    "Intoxification bonus_Tracking bonus_"
    // 0x060
    "Change level_Exceptional strength bonus_Regeneration_Modify duration_"
    "Protection from creature type_Immunity to effect_Immunity to spell level_Change name_"
    "XP bonus_Gold bonus_Break morale_Change portrait_Reputation_Hold creature_Retreat from_"
    "Create item_"
    // 0x070
    "Remove item_Equip weapon_Disallow spellcasting_Detect alignment_Detect invisible_"
    "Clairvoyance_Show creatures_Mirror image_Immunity to weapons_Visual animation effect_"
    "Create inventory item_Remove inventory item_Teleport_Unlock_Movementrate bonus_"
    "Summon monsters_"
    // 0x080
    "Confusion_Aid (non-cumulative)_Bless (non-cumulative)_Chant (non-cumulative)_"
    "Draw upon holy might (non-cumulative)_Luck (non-cumulative)_Petrification_Polymorph_"
    "Force visible_Bad chant (non-cumulative)_Character animation change_Display string_"
    "Casting glow_Lighting effects_Display portrait icon_Create item in slot_"
    // 0x090
    "Disable button_Disable spellcasting_Cast spell_Learn spell_Cast spell (scroll)_Identify_"
    "Find traps_Summon hostile creature_Play movie_Sanctuary_Entangle overlay_"
    "Minor globe overlay_Protection from normal missiles overlay_Web effect overlay_"
    "Grease effect overlay_Mirror image effect_"
    // 0x0a0
    "Unknown (A0)_Remove fear 2_Remove paralysis_Free action_Slow poison_"
    "Burning hands overlay_Magic resistance bonus_Missile THAC0 bonus_Remove creature_"
    "Remove portrait icon_Play damage animation_Give innate ability_Remove spell_"
    "Reduced damage from poison_Play sound_Hold creature type_"
    // 0x0b0
    "Unknown (B0)_Use EFF file_THAC0 vs. type bonus_Damage vs. type bonus_Disallow item_"
    "Unknown (B5)_Unknown (B6)_Unknown (B7)_No collision detection_Hold creature 2_"
    "Increase critical hits_Set local variable_Increase spells cast pr. round_"
    "Increase casting speed factor_Increase attack speed factor_Unknown (BF)_"
    // 0x0c0
    "Find familiar_Invisible detection by script_Unknown (C2)_Unknown (C3)_Unknown (C4)_"
    "Physical mirror_Unknown (C6)_Reflect spells_Spell turning_Spell deflection_Unknown (CA)_"
    "Damage turning_Protection from spell school_Spell type deflection_Protection from spell_"
    "Reflect specified spell_"
    // 0x0d0
    "Minimum HP_Power word: Kill_Power word: Stun_Imprisonment_Freedom_Maze_Select Spell_"
    "Play 3D Effect_Level drain_Power word: Sleep_Stoneskin effect_Attack roll penalty_"
    "True sight_Remove spell protections_Teleport field_Random attack sequence_"
    // 0x0e0
    "Restoration_Unknown (E1)_Spell shield_Unknown (E3)_Unknown (E4)_Unknown (E5)_"
    "Remove magical protections_Time stop_Cast spell on condition_Modify proficiencies_"
    "Contingency_Wing buffet_Project image_Unknown (ED)_Disintegrate_Farsight_"
    // 0x0f0
    "Remove physical protections_Control creature_Cure confusion_Drain item charges_"
    "Drain wizard spells_Unknown (F5)_Unknown (F6)_Attack nearest creature_Give item effect_"
    "Use EFF file 2_Maximum damage each hit_Change bard song effect_Set trap_"
    "Set map marker 1_Set map marker 2_Create item 2_"
    // 0x100
    "Unknown (100)_Create spell sequencer_Activate spell sequencer_Spell trap_Unknown (104)_"
    "Restore lost spell_Unknown (106)_Backstab bonus_Drop weapons_Set global variable_"
    "Unknown (10A)_Disable display string_Clear fog of war_Shake window_Unpause caster_"
    "Remove animation_"
    // 0x110
    "Use EFF File on condition_Zone of sweet air_Remove zone of sweet air_"
    "Hide in shadow bonus_Detect illusions bonus_Set traps bonus_THAC0 bonus_Reenable button_"
    "Wild magic_Restore normal spellcasting_Modify script state_Use EFF file 3_THACO bonus_"
    "Melee weapon damage bonus_Missile weapon damage bonus_Remove feet circle_"
    // 0x120
    "Fist THAC0 bonus_Fist damage bonus_Change title_Disable visual effect_"
    "Immunity to backstab_Unknown (125)_Unknown (126)_Play animation sequence_"
    "Immunity to specific animation_Creature uninterruptable_Use 2DA file_Unknown (12B)_"
    "Unknown (12C)_Die roll number_Can use any item_Backstab every hit_"
    // 0x130
    "Mass raise dead_Off-hand THACO bonus_Unknown (132)_Tracking bonus_Unknown (134)_"
    "Set local variable_Immune to timestop_Unknown (137)_Unknown (138)_Unknown (139)_"
    "Stoneskin protection_Unknown (13B)_Rest (Wish)_Double number of attacks_Unknown (13E)_"
    "Unknown (13F)";

// Position is all that ties a name to its opcode, so a separator added or lost in the string
// shifts every later name by one. Opcode 139 is 0x8B, the twelfth name of the group marked 0x080:
// "Display string".
std::vector<std::string> split_names() {
  std::vector<std::string> names;
  std::string_view all = kEffectNames;
  size_t start = 0;
  // Each round takes the text from start up to the next separator and moves start just past it.
  // For "Slay_Reverse alignment_" the first round yields "Slay" and leaves start on the "R".
  for (size_t at = all.find('_'); at != std::string_view::npos; at = all.find('_', start)) {
    names.emplace_back(all.substr(start, at - start));
    start = at + 1;
  }
  // The last name has no separator after it, so the loop ends with that name still to be taken.
  // Without this line opcode 319 would have no entry.
  names.emplace_back(all.substr(start));
  return names;
}

const std::vector<std::string>& effect_names() {
  // A local static is initialised once, on the first call, and lives until the program ends. This
  // is what lets effect_name return a reference that callers may keep.
  static const std::vector<std::string> names = split_names();
  return names;
}

}  // namespace

// The strict lookup, for callers that treat an opcode outside the table as an error. It returns a
// reference into the shared list, so no string is copied.
const std::string& effect_name(int opcode) {
  const std::vector<std::string>& names = effect_names();
  // The limit is the number of names actually split out, not kEffectCount.
  if (opcode < 0 || static_cast<size_t>(opcode) >= names.size()) throw Failure("nth");
  return names[static_cast<size_t>(opcode)];
}

// The tolerant lookup used by the listing. It takes a 64-bit value so that a number read from a
// resource can be tested at full width, before any narrowing could turn it into a valid opcode.
std::string effect_name_or_unknown(int64_t opcode) {
  // This relies on the table holding at least kEffectCount names: with fewer, effect_name would
  // throw for an opcode this test lets through. Names added beyond that count would still be shown
  // as unknown, so the string and the constant have to change together.
  if (opcode >= 0 && opcode < kEffectCount) return effect_name(static_cast<int>(opcode));
  // The value is cut to its low 32 bits and printed in upper-case hexadecimal: 320 gives "Unknown
  // (140)" and -1 gives "Unknown (FFFFFFFF)".
  return format("Unknown (%X)", static_cast<unsigned>(static_cast<uint32_t>(opcode)));
}

// The name is put in upper case for the lookup and for the test of the extension below, while the
// heading shows it as the caller typed it.
void list_effects(Run& run, LoadedGame& game, const std::string& name, std::ostream& out) {
  const auto [base, extension] = split_extension(upper(name));
  // Loading comes before the heading, so a resource that cannot be found fails with nothing
  // written.
  Resource resource = load_resource(run, game, true, base, extension);
  // Written before the records are read: if the contents are rejected for a wrong signature, the
  // heading is already in the output. A resource without effects yields this line alone.
  out << "[" << name << "] has effects:\n";
  out.flush();
  // An EFF resource has its own reader. Every other extension, SPL included, goes to
  // effects_of_item, which also receives the run.
  const std::vector<EffectRecord> effects = extension == "EFF"
                                                ? effects_of_eff(resource.contents)
                                                : effects_of_item(run, resource.contents);
  for (const EffectRecord& effect : effects) {
    out << '\t' << effect_name_or_unknown(effect.opcode);
    // For this opcode the first parameter is a string reference. Both the text and the number are
    // shown, as in "Display string ~Your skin tingles.~ #11", so the entry can be found even when
    // the reference is invalid: 99 in a shorter table gives "<Invalid Strref 99> #99".
    if (effect.opcode == 139) {
      out << ' ' << display_text(game.male, effect.parameter1) << " #" << effect.parameter1;
    } else if (effect.opcode == 101) {
      // Here the second parameter is itself an opcode, the one the creature becomes immune to. It
      // comes from the resource and may lie outside the table, hence the tolerant lookup again: 25
      // gives "(Poison)" and 999 gives "(Unknown (3E7))".
      out << " (" << effect_name_or_unknown(effect.parameter2) << ')';
    }
    out << '\n';
  }
  out.flush();
}

}  // namespace orvex
