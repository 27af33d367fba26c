// Writes the sample game into a directory: `orvex-sample-game DIR [quirks]`;
// with `quirks`, its files of odd texts and names (in DIR/quirks/) too.
#include <cstdio>
#include <exception>
#include <string>

#include "fixtures/sample_game.h"

int main(int argc, char** argv) {
  static const char kUsage[] = "usage: orvex-sample-game DIRECTORY [quirks]\n";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // An option is never taken for the directory: "--help" or "-x" would
  // otherwise become a folder of that name.
  const bool option = argc >= 2 && argv[1][0] == '-';
  if (option || (argc != 2 && (argc != 3 || std::string(argv[2]) != "quirks"))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    orvex::testing::SampleGame game = orvex::testing::make_sample_game();
    if (argc == 3) orvex::testing::add_sample_quirks(game);
    game.write(argv[1]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "orvex-sample-game: %s\n", failure.what());
    return 1;
  }
  return 0;
}
