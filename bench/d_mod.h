// The generated D mod shared by the D benchmarks: a game of 200 dialogues
// of 20 states each against a string table of 300,000 entries, and the small
// D and BAF files of a mod that changes them. Everything is deterministic, so
// every run of a benchmark compiles the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace orvex::bench {

inline constexpr int kModStrings = 300000;
inline constexpr int kGameDialogues = 200;
inline constexpr int kGameStates = 20;

// The text of string number `i` of the game's table.
std::string line_text(int i);

// A small linear congruential generator: the next number below `range`.
uint32_t next_random(uint32_t& seed, uint32_t range);

// The DLG bytes of the game's dialogue GAME<number>: every state has three
// replies, two to other states, one ending the dialogue.
std::string game_dialogue(int number);

// The k-th small D file of a mod: a state appended to one of the game's
// dialogues, and a reply leading there added to a state of another.
std::string small_d_file(int k);

// The k-th small BAF file of a mod: four blocks of the usual triggers and
// actions of a creature's script, with variables of its own.
std::string small_baf_file(int k);

}  // namespace orvex::bench
