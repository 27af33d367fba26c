// The shape of the generated benchmark game, shared by its generator, the
// floor programs and the benchmark driver. Sizes are those of a large modded
// install at scale 1.0; every count scales linearly with the scale factor.
#pragma once

#include <cmath>
#include <string>

namespace orvex::bench {

// Words that the text generator can never produce (its syllables have no q,
// x or z), so searching for them finds exactly the planted copies.
inline constexpr char kRareTlkWord[] = "Zyxquorbel";
inline constexpr char kRareItmWord[] = "ZYXQUORB";  // an 8-character effect resource

// ITMs listed in the KEY whose searched copy holds the rare word: planted in
// the archive copy and not overridden, or planted in the override copy.
inline constexpr int kRareItmMatches = 8;

// The folder packed by the --make-biff run, beside the game.
inline constexpr char kMakeBiffFolder[] = "benchbif";

// Bumped whenever the generator's output changes, so old games are remade.
inline constexpr int kGameVersion = 2;

struct GameCounts {
  int tlk_entries = 0;
  int resources = 0;
  int biffs = 0;
  int override_files = 0;
  int make_biff_files = 0;
  int appended_strings = 0;
};

inline int scaled(int full, double scale) {
  int value = static_cast<int>(std::lround(full * scale));
  return value < 1 ? 1 : value;
}

inline GameCounts game_counts(double scale) {
  return {scaled(300000, scale), scaled(62000, scale), scaled(190, scale),
          scaled(40000, scale),  scaled(2000, scale),  scaled(10000, scale)};
}

// The first line of the marker file written once a game is complete; a game
// whose marker differs is generated again.
inline std::string game_marker(double scale) {
  return "orvex bench game v" + std::to_string(kGameVersion) + " scale " +
         std::to_string(scale);
}

inline constexpr char kMarkerFile[] = "bench-game.txt";

}  // namespace orvex::bench
