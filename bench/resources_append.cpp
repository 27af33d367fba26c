// The string-appending path of a run, driven on its own for the benchmark:
//   orvex-bench-append GAME OUT COUNT   loads the game, appends COUNT new
//                                       strings, writes OUT/dialog.tlk and
//                                       OUT/dialogf.tlk
//   orvex-bench-append --load-only GAME loads the game and stops
// It calls the system's own game loading, append_strings and
// write_string_table, as the end of a run does, and prints how long the
// loading and the appending and writing took inside the process.
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "core/run.h"
#include "core/util_files.h"
#include "resources/load.h"
#include "resources/load_state.h"
#include "resources/tlk.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// New texts of the length of dialogue lines, none of them in the table yet.
std::string new_text(int k) {
  static const char* const kWords[] = {"ancient", "road",   "beyond",  "the",   "river",
                                       "promise", "keeper", "silver",  "storm", "without",
                                       "mercy",   "after",  "midnight", "blade", "of"};
  std::string text = "Appended line " + std::to_string(k) + ":";
  for (int w = 0; w < 12 + k % 9; ++w) {
    text += ' ';
    text += kWords[(k * 7 + w * 3) % 15];
  }
  return text + ".";
}

}  // namespace

int main(int argc, char** argv) {
  const bool load_only = argc == 3 && std::string(argv[1]) == "--load-only";
  if (!load_only && argc != 4) {
    std::fprintf(stderr, "usage: orvex-bench-append GAME OUT COUNT | --load-only GAME\n");
    return 2;
  }
  std::ios::sync_with_stdio(false);
  try {
    orvex::Run run(std::cin, std::cout, std::cerr, {"orvex-bench-append"});
    load_state(run).game_directory_candidates = {load_only ? argv[2] : argv[1]};
    auto start = std::chrono::steady_clock::now();
    orvex::LoadedGame game = orvex::load_game(run);
    const double load_ms = since(start);
    if (load_only) {
      std::cout << "load " << load_ms << " ms\n";
      return 0;
    }

    const std::string out = argv[2];
    const int count = std::stoi(argv[3]);
    start = std::chrono::steady_clock::now();
    std::vector<std::pair<orvex::LocalString, int32_t>> strings;
    strings.reserve(static_cast<size_t>(count));
    const auto first = static_cast<int32_t>(game.male.size());
    for (int k = 0; k < count; ++k) {
      std::string text = new_text(k);
      strings.push_back({{text, "", text, ""}, first + k});
    }
    orvex::append_strings(run, game, strings);
    auto male = orvex::open_for_writing(run, out + "/dialog.tlk", orvex::FileFormat::kBinary);
    orvex::write_string_table(run, out + "/dialog.tlk", game.male, *male);
    if (game.female) {
      auto female = orvex::open_for_writing(run, out + "/dialogf.tlk", orvex::FileFormat::kBinary);
      orvex::write_string_table(run, out + "/dialogf.tlk", *game.female, *female);
    }
    std::cout << "load " << load_ms << " ms, append and write " << since(start) << " ms\n";
  } catch (const std::exception& failure) {
    std::cout.flush();
    std::fprintf(stderr, "orvex-bench-append: %s\n", failure.what());
    return 1;
  }
  return 0;
}
