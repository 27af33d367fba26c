// Writes the sample game into a directory: `orvex-sample-game DIR`.
#include <cstdio>
#include <exception>

#include "fixtures/sample_game.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvex-sample-game DIRECTORY\n");
    return 2;
  }
  try {
    orvex::testing::make_sample_game().write(argv[1]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "orvex-sample-game: %s\n", failure.what());
    return 1;
  }
  return 0;
}
