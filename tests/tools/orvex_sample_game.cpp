// Writes the sample game into a directory.
#include <cstdio>

int main(int argc, char** /*argv*/) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvex-sample-game DIRECTORY\n");
    return 2;
  }
  return 0;
}
