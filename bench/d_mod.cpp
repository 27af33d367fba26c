/*
 * Builds the input text and bytes for the D benchmarks from plain integers, with no state kept
 * between calls. The game dialogues draw their string and state numbers from a generator seeded by
 * the dialogue number, while the mod's D and BAF texts are fixed templates filled in from k. The
 * names GAME0 to GAME199 tie the two together, since the D files refer to dialogues and state
 * numbers that must exist.
 */
#include "d_mod.h"

#include "fixtures/dlg_bytes.h"

namespace orvex::bench {

std::string line_text(int i) {
  return "A line of dialogue number " + std::to_string(i) + ", said with some feeling.";
}

uint32_t next_random(uint32_t& seed, uint32_t range) {
  // Unsigned arithmetic wraps modulo 2^32, and the caller's seed carries the sequence on.
  seed = seed * 1103515245u + 12345u;
  // The low bits of such a generator repeat quickly, so they are dropped. The range must not be
  // zero.
  return (seed >> 8) % range;
}

std::string game_dialogue(int number) {
  orvex::testing::RawDlg dlg;
  uint32_t seed = 100u + static_cast<uint32_t>(number);
  for (int i = 0; i < kGameStates; ++i) {
    // State i owns transitions 3*i to 3*i+2, so state 2 starts at 6; the inner loop must push
    // exactly three.
    dlg.states.push_back({static_cast<int32_t>(next_random(seed, kModStrings)), 3 * i, 3, -1});
    for (int t = 0; t < 3; ++t) {
      orvex::testing::RawDlgTransition tr;
      tr.flags = t == 2 ? 1 | 8 : 1;
      tr.reply = static_cast<int32_t>(next_random(seed, kModStrings));
      if (t < 2) {
        tr.next_dialogue = "GAME" + std::to_string(number);
        tr.next_state = static_cast<int32_t>(next_random(seed, kGameStates));
      }
      dlg.transitions.push_back(tr);
    }
  }
  return orvex::testing::raw_dlg_bytes(dlg);
}

std::string small_d_file(int k) {
  const std::string k_text = std::to_string(k);
  const std::string into = "GAME" + std::to_string(k % kGameDialogues);
  // Never the same dialogue as `into` for k from 0: 6k+3 is odd, so not a multiple of 200. With k
  // = 5 they are GAME38 and GAME5.
  const std::string other = "GAME" + std::to_string((k * 7 + 3) % kGameDialogues);
  return "// Mod part " + k_text + "\n"
         "APPEND ~" + into + "~\n"
         "  IF ~Global(\"Mod" + k_text + "\",\"GLOBAL\",0)~ THEN BEGIN mod" + k_text + "\n"
         "    SAY ~A new line number " + k_text + " of the mod.~\n"
         "    IF ~~ THEN REPLY ~Tell me more about " + k_text + ".~ DO ~SetGlobal(\"Mod" + k_text +
         "\",\"GLOBAL\",1)~ GOTO 3\n"
         "    IF ~~ THEN REPLY ~Goodbye.~ EXIT\n"
         "  END\n"
         "END\n\n"
         "EXTEND_BOTTOM ~" + other + "~ 2\n"
         "  IF ~PartyGoldGT(10)~ THEN REPLY ~Ask about part " + k_text + ".~ EXTERN ~" + into +
         "~ mod" + k_text + "\n"
         "END\n";
}

std::string small_baf_file(int k) {
  const std::string n = std::to_string(k);
  // Creature names repeat every 100 files (k = 250 gives Guard50), while the variables keep the
  // full k.
  const std::string creature = "\"Guard" + std::to_string(k % 100) + "\"";
  return "// Script of the mod's creature " + n + "\n"
         "IF\n"
         "  See(NearestEnemyOf(Myself))\n"
         "  !Global(\"Fled" + n + "\",\"LOCALS\",1)\n"
         "THEN\n"
         "  RESPONSE #80\n"
         "    Attack(NearestEnemyOf(Myself))\n"
         "  RESPONSE #20\n"
         "    SetGlobal(\"Fled" + n + "\",\"LOCALS\",1)\n"
         "    RunAwayFrom(NearestEnemyOf(Myself),90)\n"
         "END\n\n"
         "IF\n"
         "  OR(2)\n"
         "    Global(\"Met" + n + "\",\"GLOBAL\",0)\n"
         "    PartyGoldGT(" + n + ")\n"
         "THEN\n"
         "  RESPONSE #100\n"
         "    SetGlobal(\"Met" + n + "\",\"GLOBAL\",1)\n"
         "    StartDialogueNoSet(Player1)\n"
         "END\n\n"
         "IF\n"
         "  Exists(" + creature + ")\n"
         "  HPPercentLT(Myself,50)\n"
         "THEN\n"
         "  RESPONSE #100\n"
         "    MoveToObject(" + creature + ")\n"
         "    DisplayStringHead(Myself," + std::to_string(k % kModStrings) + ")\n"
         "END\n\n"
         "IF\n"
         "  True()\n"
         "THEN\n"
         "  RESPONSE #100\n"
         "    RandomWalk()\n"
         "    Continue()\n"
         "END\n";
}

}  // namespace orvex::bench
