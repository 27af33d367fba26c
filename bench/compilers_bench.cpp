// The four compilers as a user runs them, each a whole orvex process on a
// big input, beside `LC_ALL=C wc -w` over the same file:
//   compilers_bench GAMES_DIR
// The game (GAMES_DIR/compilers/game, made on the first run and kept) is a
// small one: an empty KEY, a string table of 1,000 entries, the BG2 IDS
// tables of tests/fixtures/ids/ in override/. Beside it, each input at full
// size and at half size:
//   TRA  `orvex big.tra`: 300,000 entries (150,000), the forms of text in
//        turn, loaded as the run loads a translation file;
//   BAF  `orvex big.baf --out out`: 40,000 blocks (20,000), the usual
//        triggers and actions of creature scripts, compiled into out/;
//   D    `orvex big.d --out out`: one dialogue of 10,000 states (5,000),
//        each with a text and four replies (triggers, actions, journal
//        entries, links inside it and out), compiled into out/;
//   TP2  `orvex --uninstall mod.tp2`: a mega-mod of 1,000 components (500)
//        of 50 actions each (copies with patches and expressions, loops,
//        conditions, COMPILE, APPEND, STRING_SET), parsed; with nothing
//        installed, answering every question with Uninstall does nothing
//        else, so the run is the parse.
// Each process is run three times (ORVEX_BENCH_RUNS), in rounds over every
// command so that a change of the machine's load falls on all alike; the
// fastest run counts. Targets: each compiler within 5 times `wc -w` at full
// size, and linear: its time at full size at most 2.5 times its time at
// half size (or no faster growth than wc's own, which then shows the
// machine's). The outputs are checked (the strings counted, the script and
// the dialogue written, the components read), so that a fast wrong answer
// does not pass.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "d_mod.h"
#include "fixtures/game_formats.h"
#include "process_runs.h"
#include "tp2_mod.h"

namespace fs = std::filesystem;
using namespace orvex::bench;

namespace {

// Bumped whenever a generated input changes, so old ones are remade.
constexpr int kGameVersion = 2;
constexpr double kTarget = 5.0;
constexpr double kLinear = 2.5;
constexpr int kRounds = 3;
constexpr int kGameStrings = 1000;

std::string text_of(uint32_t& seed) {
  static const char* const kWords[] = {"sword", "gold",  "dragon", "inn",   "quest", "night",
                                       "river", "magic", "guard",  "ruins", "king",  "storm"};
  std::string text;
  const uint32_t words = 3 + next_random(seed, 9);
  for (uint32_t w = 0; w < words; ++w) {
    if (w > 0) text += ' ';
    text += kWords[next_random(seed, 12)];
  }
  return text;
}

// A TRA file of `entries` entries: texts, texts with sounds, male and
// female texts, strrefs, two-line texts, a comment now and then.
std::string tra_file(int entries) {
  std::string file = "// The translation of a big mod\n";
  uint32_t seed = 11;
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    if (i % 50 == 0) file += "// Part " + n + "\n";
    switch (i % 6) {
      case 0: file += "@" + n + " = ~" + text_of(seed) + "~\n"; break;
      case 1: file += "@" + n + " = ~" + text_of(seed) + "~ [SND" + n + "]\n"; break;
      case 2: file += "@" + n + " = ~" + text_of(seed) + "~ ~" + text_of(seed) + "~\n"; break;
      case 3: file += "@" + n + " = #" + std::to_string(next_random(seed, kGameStrings)) + "\n"; break;
      case 4: file += "@" + n + " = \"" + text_of(seed) + "\"\n"; break;
      default: file += "@" + n + " = ~" + text_of(seed) + "\n" + text_of(seed) + "~\n"; break;
    }
  }
  return file;
}

// A BAF file of `blocks` blocks: the four blocks of a mod's creature script
// (bench/d_mod.h) in turn, with variables of their own.
std::string baf_file(int blocks) {
  std::string file;
  for (int k = 0; k < blocks / 4; ++k) file += small_baf_file(k) + "\n";
  return file;
}

// A D file of one dialogue of `states` states: every state says a text
// and has four replies, one with a trigger, one with an action and a
// journal entry, one ending the dialogue or leading into another; every
// other state has a trigger.
std::string d_file(int states) {
  std::string file = "// One big dialogue\nBEGIN ~BIG~\n\n";
  uint32_t seed = 777;
  for (int i = 0; i < states; ++i) {
    const std::string n = std::to_string(i);
    auto target = [&] { return std::to_string(next_random(seed, static_cast<uint32_t>(states))); };
    file += "IF ~" + (i % 2 == 0 ? "Global(\"Talked" + n + "\",\"LOCALS\",0)" : std::string()) +
            "~ THEN BEGIN " + n + "\n";
    file += "  SAY ~" + text_of(seed) + "~\n";
    file += "  IF ~~ THEN REPLY ~" + text_of(seed) + "~ GOTO " + target() + "\n";
    file += "  IF ~PartyGoldGT(" + n + ")~ THEN REPLY ~" + text_of(seed) + "~ GOTO " + target() +
            "\n";
    file += "  IF ~~ THEN REPLY ~" + text_of(seed) + "~ DO ~SetGlobal(\"Talked" + n +
            "\",\"LOCALS\",1)\nTakePartyGold(10)~ JOURNAL ~" + text_of(seed) + "~ GOTO " +
            target() + "\n";
    if (i % 5 == 0) {
      file += "  IF ~~ THEN REPLY ~" + text_of(seed) + "~ EXIT\n";
    } else {
      file += "  IF ~~ THEN REPLY ~" + text_of(seed) + "~ EXTERN ~BIG~ " + target() + "\n";
    }
    file += "END\n\n";
  }
  return file;
}

struct Compiler {
  std::string name;
  std::string file_full, file_half;  // relative to the game
  std::function<std::vector<std::string>(const std::string& file)> command;
  // What the run must have printed (in its output file) or written.
  std::function<void(const fs::path& game, const fs::path& output, bool full)> check;
};

// Writes the game and the inputs unless the marker says they are there.
void make_game(const fs::path& game) {
  const fs::path marker = game.parent_path() / "compilers-game.txt";
  const std::string wanted = "orvex compilers game v" + std::to_string(kGameVersion) + "\n";
  if (fs::exists(marker) && read_bytes(marker) == wanted) return;
  std::fprintf(stderr, "writing the game into %s ...\n", game.string().c_str());
  fs::remove_all(game);
  fs::remove(marker);
  write_bytes(game / "chitin.key", orvex::testing::key_bytes({}, {}));
  std::vector<orvex::testing::TlkEntry> entries(kGameStrings);
  for (int i = 0; i < kGameStrings; ++i) entries[static_cast<size_t>(i)].text = line_text(i);
  write_bytes(game / "dialog.tlk", orvex::testing::tlk_bytes(entries));
  for (const auto& file : fs::directory_iterator(fs::path(ORVEX_SOURCE_DIR) / "tests" /
                                                 "fixtures" / "ids" / "bg2")) {
    write_bytes(game / "override" / file.path().filename(), read_bytes(file.path()));
  }
  write_bytes(game / "full" / "big.tra", tra_file(300000));
  write_bytes(game / "half" / "big.tra", tra_file(150000));
  write_bytes(game / "full" / "big.baf", baf_file(40000));
  write_bytes(game / "half" / "big.baf", baf_file(20000));
  write_bytes(game / "full" / "big.d", d_file(10000));
  write_bytes(game / "half" / "big.d", d_file(5000));
  write_bytes(game / "full" / "megamod.tp2", megamod_tp2(50000, "megamod", Tp2ModTexts::kWritten));
  write_bytes(game / "half" / "megamod.tp2", megamod_tp2(25000, "megamod", Tp2ModTexts::kWritten));
  fs::create_directories(game / "megamod" / "backup");
  write_bytes(marker, wanted);
}

void expect(bool condition, const std::string& what) {
  if (!condition) fail("wrong result: " + what);
}

bool contains(const fs::path& file, const std::string& text) {
  return read_bytes(file).find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: compilers_bench GAMES_DIR\n");
    return 2;
  }
  try {
    // wc counts words by the C locale's blanks, as the figures elsewhere do.
    ::setenv("LC_ALL", "C", 1);
    const fs::path game = fs::absolute(fs::path(argv[1]) / "compilers" / "game");
    make_game(game);
    const fs::path work = game.parent_path() / "work";
    fs::create_directories(work);
    const std::string orvex = ORVEX_BINARY;

    std::vector<Compiler> compilers;
    compilers.push_back({"TRA (`orvex big.tra`)", "full/big.tra", "half/big.tra",
                         [&](const std::string& f) { return std::vector<std::string>{orvex, f}; },
                         [](const fs::path&, const fs::path& out, bool full) {
                           expect(contains(out, full ? "has 300000 translation strings"
                                                     : "has 150000 translation strings"),
                                  "every TRA entry loaded");
                         }});
    compilers.push_back({"BAF (`orvex big.baf --out out`)", "full/big.baf", "half/big.baf",
                         [&](const std::string& f) {
                           return std::vector<std::string>{orvex, f, "--out", "out"};
                         },
                         [](const fs::path& g, const fs::path&, bool) {
                           expect(fs::exists(g / "out" / "big.bcs") &&
                                      fs::file_size(g / "out" / "big.bcs") > 0,
                                  "the script compiled");
                         }});
    compilers.push_back({"D (`orvex big.d --out out`)", "full/big.d", "half/big.d",
                         [&](const std::string& f) {
                           return std::vector<std::string>{orvex, f, "--out", "out"};
                         },
                         [](const fs::path& g, const fs::path& out, bool) {
                           expect(fs::exists(g / "out" / "BIG.DLG") &&
                                      fs::file_size(g / "out" / "BIG.DLG") > 0 &&
                                      !contains(out, "ERROR"),
                                  "the dialogue compiled");
                         }});
    compilers.push_back({"TP2 (`orvex --uninstall megamod.tp2`)", "full/megamod.tp2",
                         "half/megamod.tp2",
                         [&](const std::string& f) {
                           return std::vector<std::string>{orvex, "--uninstall", f};
                         },
                         [](const fs::path&, const fs::path& out, bool) {
                           expect(contains(out, "parsed") && !contains(out, "ERROR"),
                                  "the TP2 file parsed");
                         }});

    struct Times {
      double orvex_full = 1e300, orvex_half = 1e300, wc_full = 1e300, wc_half = 1e300;
    };
    std::vector<Times> times(compilers.size());
    const std::string wc = "/usr/bin/wc";
    // Untimed first round (it also checks every answer), then the timed ones.
    for (int round = 0; round <= bench_runs(kRounds); ++round) {
      for (size_t c = 0; c < compilers.size(); ++c) {
        const Compiler& compiler = compilers[c];
        Times& t = times[c];
        for (bool full : {true, false}) {
          const std::string& file = full ? compiler.file_full : compiler.file_half;
          fs::remove_all(game / "out");
          fs::create_directories(game / "out");
          const fs::path out = work / ("orvex-" + std::to_string(c) + (full ? "-full" : "-half"));
          const double orvex_ms = run_process(compiler.command(file), game, {}, out);
          if (round == 0) compiler.check(game, out, full);
          const double wc_ms = run_process({wc, "-w", file}, game, {}, work / "wc.out");
          if (round == 0) continue;
          double& best_orvex = full ? t.orvex_full : t.orvex_half;
          double& best_wc = full ? t.wc_full : t.wc_half;
          best_orvex = std::min(best_orvex, orvex_ms);
          best_wc = std::min(best_wc, wc_ms);
        }
      }
      if (round > 0) std::fprintf(stderr, "  round %d done\n", round);
    }

    std::printf("\nThe compilers as processes against `LC_ALL=C wc -w` over the same file, "
                "fastest of %d:\n\n",
                bench_runs(kRounds));
    std::printf("| compiler | input (full) | orvex full | wc -w full | ratio | orvex half | "
                "wc -w half | ratio | growth orvex | growth wc | target |\n"
                "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    std::vector<std::string> missed;
    for (size_t c = 0; c < compilers.size(); ++c) {
      const Times& t = times[c];
      const double ratio_full = t.orvex_full / std::max(t.wc_full, 0.1);
      const double ratio_half = t.orvex_half / std::max(t.wc_half, 0.1);
      const double growth = t.orvex_full / std::max(t.orvex_half, 0.1);
      const double wc_growth = t.wc_full / std::max(t.wc_half, 0.1);
      const bool fast = ratio_full <= kTarget;
      const bool linear = growth <= std::max(kLinear, wc_growth);
      const double mb =
          static_cast<double>(fs::file_size(game / compilers[c].file_full)) / (1024.0 * 1024.0);
      std::printf("| %s | %.1f MB | %.0f ms | %.1f ms | %.2f | %.0f ms | %.1f ms | %.2f | x%.2f | "
                  "x%.2f | <= %.0f%s, linear%s |\n",
                  compilers[c].name.c_str(), mb, t.orvex_full, t.wc_full, ratio_full,
                  t.orvex_half, t.wc_half, ratio_half, growth, wc_growth, kTarget,
                  fast ? "" : " MISSED", linear ? "" : " MISSED");
      if (!fast) missed.push_back(compilers[c].name + ": ratio " + std::to_string(ratio_full));
      if (!linear) missed.push_back(compilers[c].name + ": growth " + std::to_string(growth));
    }
    if (missed.empty()) {
      std::printf("\nTargets met.\n");
    } else {
      std::printf("\nTargets missed:\n");
      for (const auto& line : missed) std::printf("- %s\n", line.c_str());
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "compilers_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
