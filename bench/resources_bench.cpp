// The game-resource jobs of orvex on a game of the size of a big mod install,
// each timed as a whole process beside a floor for the same work:
//   resources_bench GAMES_DIR [SCALE...]   (default scales 1.0 and 0.5)
// GAMES_DIR/full and GAMES_DIR/half (other scales: GAMES_DIR/scale-S) are
// written beforehand by orvex-bench-game; scripts/bench does both.
//
// Every command runs once untimed and then three times (posix_spawn, then
// wait4 for the wall time and the peak resident memory), in rounds that run
// every command in turn; the fastest run counts. A job's own cost is its
// process time less the game load that every orvex run starts with (`orvex
// --string 0`); the floors are plain programs that do only the work
// (bench/resources_floor.cpp). A job under a quarter of its process is
// marked as within noise. Targets:
//   game load          at most 0.25x the plain loader
//   writing both TLKs  at most 2x reading and writing the same bytes
//   extraction         at most 1.5x reading, inflating and writing the bytes
//   peak memory        at most 1.5x the bytes of the loaded files
//   every job          growing linearly with the size: at twice the size at
//                      most 2.5 times the time, or no faster than its floor
//                      (which then shows the machine's own growth: caches,
//                      page faults)
//   the ITM search     growing at most 10% faster than its floor
// The outputs are checked too (matches found, files written), so that a
// fast wrong answer does not pass for a fast one.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "process_runs.h"
#include "resources_game.h"

namespace fs = std::filesystem;
using namespace orvex::bench;

namespace {

// A command of the benchmark: its arguments (computed when it runs, as some
// depend on what an earlier command wrote), where it runs, where its output
// goes, and what is set up before each run (untimed).
struct Command {
  std::function<std::vector<std::string>()> arguments;
  fs::path cwd;
  fs::path out;
  std::function<void()> prepare = [] {};
  ProcessRun best{1e300, 0};
};

// One untimed round to warm the caches, then runs() rounds in which every
// command runs once, in order: a slow moment of a shared machine then falls
// on all commands alike instead of on a few. The fastest run of each command
// counts; the peak memory is the largest seen.
void run_rounds(std::vector<Command>& commands) {
  for (int round = 0, count = bench_runs(3); round <= count; ++round) {
    for (Command& command : commands) {
      command.prepare();
      ProcessRun m = run_measured(command.arguments(), command.cwd, {}, command.out,
                                  fs::path(command.out.string() + ".err"));
      if (round == 0) continue;
      command.best.wall_ms = std::min(command.best.wall_ms, m.wall_ms);
      command.best.peak_mb = std::max(command.best.peak_mb, m.peak_mb);
    }
  }
}

int count_lines(const fs::path& file, const std::string& wanted) {
  std::ifstream in(file);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) count += line.find(wanted) != std::string::npos;
  return count;
}

void expect(bool ok, const std::string& what) {
  if (!ok) fail("wrong result: " + what);
}

void fresh_directory(const fs::path& path) {
  fs::remove_all(path);
  fs::create_directories(path);
}

std::map<std::string, long long> read_marker(const fs::path& dir, double scale) {
  std::ifstream in(dir / kMarkerFile);
  std::string line;
  if (!in || !std::getline(in, line) || line != game_marker(scale)) {
    fail("no generated game of scale " + std::to_string(scale) + " in " + dir.string() +
         " (run orvex-bench-game first)");
  }
  std::map<std::string, long long> facts;
  std::string key;
  long long value;
  while (in >> key >> value) facts[key] = value;
  return facts;
}

struct Row {
  std::string job;
  ProcessRun orvex;      // the whole process
  double orvex_job = 0;  // less the game load
  double floor_job = 0;
  double limit = 0;      // the ratio target; 0 for none
  bool grows_as_floor = false;  // growth within kFloorMargin of the floor's
};

struct Scale {
  double scale = 0;
  double loaded_mb = 0;
  std::vector<Row> rows;
  std::string notes;
};

std::string label_of(double scale) {
  if (scale == 1.0) return "full";
  if (scale == 0.5) return "half";
  std::ostringstream text;
  text << "scale-" << scale;
  return text.str();
}

Scale measure(const fs::path& games, double scale) {
  const fs::path dir = fs::absolute(games / label_of(scale));
  const auto facts = read_marker(dir, scale);
  const fs::path game = dir / "game";
  const fs::path work = dir / "work";
  fresh_directory(work);
  const std::string orvex = ORVEX_BINARY;
  const std::string floor = ORVEX_BENCH_FLOOR;
  const std::string append = ORVEX_BENCH_APPEND;
  const std::string game_dir = game.string();
  std::fprintf(stderr, "[%s] measuring ...\n", dir.string().c_str());

  auto fixed_arguments = [](std::vector<std::string> arguments) {
    return [arguments] { return arguments; };
  };
  std::vector<Command> commands;
  auto add = [&](std::vector<std::string> arguments, const fs::path& cwd, const std::string& out,
                 std::function<void()> prepare = [] {}) {
    commands.push_back({fixed_arguments(std::move(arguments)), cwd, work / out, std::move(prepare)});
    return commands.size() - 1;
  };

  // In lower case: the search ignores case.
  std::string itm_word = kRareItmWord;
  for (char& c : itm_word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const fs::path extracted = work / "extract";
  const fs::path plain_extracted = work / "floor-extract";
  // Packing a folder into a new archive runs beside the game, so that the
  // game's own KEY is left alone.
  const fs::path folder = dir / "makebiff" / kMakeBiffFolder;
  auto packing_place = [&folder](const fs::path& place) {
    return [&folder, place] {
      fresh_directory(place);
      fs::create_directories(place / "data");
      fs::create_directory_symlink(folder, place / kMakeBiffFolder);
    };
  };
  const fs::path packing = work / "makebiff";
  const fs::path plain_packing = work / "floor-makebiff";
  const fs::path tables = work / "tlkout";
  const fs::path copies = work / "floor-tlkout";
  const std::string appended = std::to_string(facts.at("appended_strings"));

  const size_t load = add({orvex, "--string", "0"}, game, "load.out");
  const size_t plain_load = add({floor, "load", game_dir}, game, "floor-load.out");
  const size_t strfind = add({orvex, "--strfind", kRareTlkWord}, game, "strfind.out");
  const size_t plain_strfind = add({floor, "strfind", game_dir, kRareTlkWord}, game, "floor-strfind.out");
  const size_t biffstr = add({orvex, "--biff-type", "ITM", "--biff-str", itm_word}, game, "biffstr.out");
  const size_t plain_biffstr = add({floor, "biffstr", game_dir, "ITM", itm_word}, game, "floor-biffstr.out");
  const size_t extract = add({orvex, "--biff-get", ".*\\.ITM", "--out", extracted.string()}, game,
                             "extract.out", [&] { fresh_directory(extracted); });
  const size_t plain_extract = add({floor, "extract", game_dir, "ITM", plain_extracted.string()}, game,
                                   "floor-extract.out", [&] { fresh_directory(plain_extracted); });
  const size_t makebiff = add({orvex, "--game", game_dir, "--make-biff", kMakeBiffFolder}, packing,
                              "makebiff.out", packing_place(packing));
  const size_t plain_makebiff =
      add({floor, "makebiff", kMakeBiffFolder, "data/" + std::string(kMakeBiffFolder) + ".bif",
           (game / "chitin.key").string(), "CHITIN.KEY"},
          plain_packing, "floor-makebiff.out", packing_place(plain_packing));
  const size_t append_load = add({append, "--load-only", game_dir}, game, "append-load.out");
  const size_t append_write = add({append, game_dir, tables.string(), appended}, game, "append.out",
                                  [&] { fresh_directory(tables); });
  // Writes as many bytes as the tables just written by the append driver.
  const size_t plain_write = add({}, game, "floor-copy.out", [&] { fresh_directory(copies); });
  commands[plain_write].arguments = [&] {
    return std::vector<std::string>{floor, "copy", (game / "dialog.tlk").string(),
                                    (copies / "dialog.tlk").string(),
                                    std::to_string(fs::file_size(tables / "dialog.tlk")),
                                    (game / "dialogf.tlk").string(), (copies / "dialogf.tlk").string(),
                                    std::to_string(fs::file_size(tables / "dialogf.tlk"))};
  };

  run_rounds(commands);

  // The answers of the last round.
  expect(count_lines(work / "load.out", "String #0 is") == 1, "--string 0 shows string 0");
  expect(count_lines(work / "strfind.out", "String #") == facts.at("rare_tlk_matches") &&
             count_lines(work / "floor-strfind.out", "String #") == facts.at("rare_tlk_matches"),
         "--strfind finds the one planted string");
  expect(count_lines(work / "biffstr.out", " matches") == facts.at("rare_itm_matches") &&
             count_lines(work / "floor-biffstr.out", " matches") == facts.at("rare_itm_matches"),
         "--biff-str finds the planted ITMs, override copies first");
  const long long itms = facts.at("itm_in_key");
  auto files_in = [](const fs::path& path) {
    return static_cast<long long>(std::distance(fs::directory_iterator(path), fs::directory_iterator()));
  };
  expect(count_lines(work / "extract.out", "] created from [") == itms && files_in(extracted) == itms &&
             files_in(plain_extracted) == itms,
         "--biff-get writes every ITM");
  expect(count_lines(work / "makebiff.out", "KEY saved (") == 1 &&
             fs::file_size(packing / "CHITIN.KEY") > fs::file_size(game / "chitin.key") &&
             fs::file_size(plain_packing / "CHITIN.KEY") == fs::file_size(packing / "CHITIN.KEY"),
         "--make-biff writes the archive and the new KEY");
  expect(fs::file_size(tables / "dialog.tlk") > fs::file_size(game / "dialog.tlk") &&
             fs::file_size(tables / "dialogf.tlk") > fs::file_size(game / "dialogf.tlk"),
         "both tables are written with the new strings");

  Scale result;
  result.scale = scale;
  result.loaded_mb = static_cast<double>(fs::file_size(game / "chitin.key") +
                                         fs::file_size(game / "dialog.tlk") +
                                         fs::file_size(game / "dialogf.tlk")) /
                     (1024.0 * 1024.0);
  auto wall = [&](size_t i) { return commands[i].best.wall_ms; };
  auto row = [&](std::string job, size_t i, double orvex_job, double floor_job, double limit,
                 bool grows_as_floor = false) {
    result.rows.push_back({std::move(job), commands[i].best, orvex_job, floor_job, limit,
                           grows_as_floor});
  };
  row("game load (`--string 0`)", load, wall(load), wall(plain_load), 0.25);
  row("`--strfind` of a rare word", strfind, wall(strfind) - wall(load),
      wall(plain_strfind) - wall(plain_load), 0);
  row("`--biff-type ITM --biff-str` of a rare word", biffstr, wall(biffstr) - wall(load),
      wall(plain_biffstr), 0, true);
  row("`--biff-get` of every ITM", extract, wall(extract) - wall(load), wall(plain_extract), 1.5);
  row("`--make-biff` of " + std::to_string(facts.at("make_biff_files")) + " files", makebiff,
      wall(makebiff) - wall(load), wall(plain_makebiff), 0);
  row("append " + appended + " strings, write both TLKs", append_write,
      wall(append_write) - wall(append_load), wall(plain_write), 2.0);
  {
    std::ifstream in(work / "append.out");
    std::string line, last;
    while (std::getline(in, line)) {
      if (line.rfind("load ", 0) == 0) last = line;
    }
    result.notes = "In-process times of the append driver (last run): " + last + ".";
  }
  return result;
}

constexpr double kMemoryLimit = 1.5;
constexpr double kLinearLimit = 2.5;  // at twice the size; 2.0 is exactly linear
constexpr double kFloorMargin = 1.1;
constexpr double kNoiseShare = 0.25;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: resources_bench GAMES_DIR [SCALE...]\n");
    return 2;
  }
  try {
    std::vector<double> scales;
    for (int i = 2; i < argc; ++i) scales.push_back(std::stod(argv[i]));
    if (scales.empty()) scales = {1.0, 0.5};
    std::vector<Scale> results;
    for (double scale : scales) results.push_back(measure(argv[1], scale));

    std::vector<std::string> missed;
    for (const Scale& s : results) {
      std::printf("\n### Scale %s (%s): loaded files %.1f MB\n\n", fixed(s.scale, 2).c_str(),
                  label_of(s.scale).c_str(), s.loaded_mb);
      std::printf("| job | orvex process | orvex job | floor | ratio | target | peak RSS | RSS / loaded |\n");
      std::printf("|---|---:|---:|---:|---:|---|---:|---:|\n");
      for (const Row& row : s.rows) {
        const double ratio = row.orvex_job / std::max(row.floor_job, 0.1);
        const double memory = row.orvex.peak_mb / s.loaded_mb;
        std::string target = row.limit > 0 ? "<= " + fixed(row.limit, 2) : "-";
        if (row.orvex_job < kNoiseShare * row.orvex.wall_ms) target += " (job within noise)";
        if (row.limit > 0 && ratio > row.limit) {
          target += " MISSED";
          missed.push_back(row.job + " at scale " + fixed(s.scale, 2) + ": ratio " + fixed(ratio, 2));
        }
        std::string memory_text = fixed(memory, 2);
        if (memory > kMemoryLimit) {
          memory_text += " MISSED";
          missed.push_back(row.job + " at scale " + fixed(s.scale, 2) + ": memory " +
                           fixed(memory, 2) + "x the loaded files");
        }
        std::printf("| %s | %s | %s | %s | %s | %s | %.0f MB | %s |\n", row.job.c_str(),
                    ms(row.orvex.wall_ms).c_str(), ms(row.orvex_job).c_str(),
                    ms(row.floor_job).c_str(), fixed(ratio, 2).c_str(), target.c_str(),
                    row.orvex.peak_mb, memory_text.c_str());
      }
      std::printf("\n%s\n", s.notes.c_str());
    }

    // Linearity: each job at the largest scale against the smallest.
    if (results.size() >= 2) {
      auto [low, high] = std::minmax_element(results.begin(), results.end(),
                                             [](const Scale& a, const Scale& b) { return a.scale < b.scale; });
      const double size_ratio = high->scale / low->scale;
      const double limit = kLinearLimit * size_ratio / 2.0;
      std::printf("\n### Growth from scale %s to %s (x%s the size)\n\n", fixed(low->scale, 2).c_str(),
                  fixed(high->scale, 2).c_str(), fixed(size_ratio, 1).c_str());
      std::printf("| job | orvex job (%s) | (%s) | growth | floor (%s) | (%s) | growth | linear |\n",
                  label_of(high->scale).c_str(), label_of(low->scale).c_str(),
                  label_of(high->scale).c_str(), label_of(low->scale).c_str());
      std::printf("|---|---:|---:|---:|---:|---:|---:|---|\n");
      for (size_t i = 0; i < high->rows.size(); ++i) {
        const Row& big = high->rows[i];
        const Row& small = low->rows[i];
        const double growth = big.orvex_job / std::max(small.orvex_job, 0.1);
        const double floor_growth = big.floor_job / std::max(small.floor_job, 0.1);
        // Beyond the limit, a job that grows no faster than its floor meets
        // the machine's own growth (caches, page faults), not its own. A job
        // that is a small part of its process is the difference of two
        // measurements a few per cent apart: its growth is mostly noise.
        std::string verdict = "yes";
        if (big.orvex_job < kNoiseShare * big.orvex.wall_ms) {
          verdict = "within noise";
        } else if (big.grows_as_floor) {
          verdict = growth <= kFloorMargin * floor_growth ? "yes, within 10% of its floor's"
                                                         : "NO (MISSED: 10% over its floor's)";
          if (growth > kFloorMargin * floor_growth) {
            missed.push_back(big.job + ": grows x" + fixed(growth, 2) + ", its floor x" +
                             fixed(floor_growth, 2));
          }
        } else if (growth > limit && growth <= kFloorMargin * floor_growth) {
          verdict = "yes, as its floor";
        } else if (growth > limit) {
          verdict = "NO (MISSED)";
          missed.push_back(big.job + ": grows x" + fixed(growth, 2));
        }
        std::printf("| %s | %s | %s | x%s | %s | %s | x%s | %s |\n", big.job.c_str(),
                    ms(big.orvex_job).c_str(), ms(small.orvex_job).c_str(), fixed(growth, 2).c_str(),
                    ms(big.floor_job).c_str(), ms(small.floor_job).c_str(),
                    fixed(floor_growth, 2).c_str(), verdict.c_str());
      }
    }

    std::printf("\n");
    if (missed.empty()) {
      std::printf("All targets met.\n");
    } else {
      std::printf("Targets missed:\n");
      for (const auto& line : missed) std::printf("- %s\n", line.c_str());
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "resources_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
