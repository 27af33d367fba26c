// Speed of the authoring tools on inputs of a big game, each beside a plain
// pass over the same bytes (PlainPass: the files read and their words
// counted as wc -w counts them; for the tools that write, the bytes written
// once more to a file):
//   TlkCompare   two string tables of 300,000 entries, one in ten differing;
//   TraifyTlk    the whole table of 300,000 entries as TRA lines;
//   MakeTlk      a TRA file of 300,000 entries made into a table;
//   TraCompare   two folders of 300 TRA files of 1,000 entries each;
//   TraifyD      a D file of about 2 MB holding 20,000 distinct texts.
// Each within 3x its PlainPass; at half size each takes about half the time
// (linear: no text is looked up by a scan of the table or the file).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/run.h"
#include "fixtures/game_formats.h"
#include "resources/load.h"
#include "resources/tlk.h"
#include "tools/compare.h"
#include "tools/traify.h"
#include "word_count.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStrings = 300000;
constexpr int kTraFiles = 300;
constexpr int kTraEntries = 1000;
constexpr int kDTexts = 20000;

std::string text_of(int i) {
  return "String number " + std::to_string(i) + " of the brave guard of Amn, who says hello.";
}

// The inputs of one size, written once into a folder of their own, which is
// made the current directory.
struct Inputs {
  explicit Inputs(int scale) {
    folder = fs::temp_directory_path() / ("orvex-bench-tools-" + std::to_string(scale));
    fs::create_directories(folder / "old");
    fs::create_directories(folder / "new");
    const int strings = kStrings / scale;
    std::vector<orvex::testing::TlkEntry> a, b;
    std::string tra;
    for (int i = 0; i < strings; ++i) {
      a.push_back({text_of(i), i % 7 == 0 ? "SND" + std::to_string(i % 1000) : ""});
      b.push_back(a.back());
      if (i % 10 == 0) b.back().text += " Changed.";
      tra += "@" + std::to_string(i) + " = ~" + text_of(i) + "~\n";
    }
    write("a.tlk", orvex::testing::tlk_bytes(a));
    write("b.tlk", orvex::testing::tlk_bytes(b));
    write("big.tra", tra);
    for (int f = 0; f < kTraFiles / scale; ++f) {
      std::string old_file, new_file;
      for (int i = 0; i < kTraEntries; ++i) {
        const std::string line = "@" + std::to_string(i) + " = ~" + text_of(i) + "~\n";
        old_file += line;
        if (i % 50 != 0) new_file += line;
      }
      write("old/F" + std::to_string(f) + ".TRA", old_file);
      write("new/F" + std::to_string(f) + ".TRA", new_file);
    }
    std::string d = "BEGIN ~BIG~\n";
    for (int i = 0; i < kDTexts / scale; ++i) {
      const std::string n = std::to_string(i);
      d += "IF ~~ THEN BEGIN s" + n + " SAY ~" + text_of(i) + " How are you today?~\n"
           "  IF ~~ THEN REPLY ~Reply " + n + ", and goodbye to you, friend.~ GOTO s" + n +
           "\nEND\n";
    }
    write("big.d", d);
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  fs::path folder;
};

Inputs& inputs(int scale) {
  static std::unique_ptr<Inputs> made[3];
  if (!made[scale]) made[scale] = std::make_unique<Inputs>(scale);
  fs::current_path(made[scale]->folder);
  return *made[scale];
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Session {
  Session() : run(in, out, err, {"orvex"}) {}
  std::istringstream in;
  std::ostringstream out, err;
  orvex::Run run;
};

// A game holding the first table, as loaded.
orvex::LoadedGame game_with_table(orvex::Run& run) {
  orvex::LoadedGame game = orvex::empty_game(run);
  game.male = orvex::read_string_table(run, "a.tlk", read("a.tlk"));
  game.text_index = orvex::build_text_index(game.male);
  return game;
}

// The plain pass: every input read and its words counted; `write` bytes
// written to a file.
void plain_pass(benchmark::State& state, const std::vector<std::string>& files, bool write) {
  inputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    size_t words = 0;
    for (const std::string& file : files) {
      const std::string bytes = read(file);
      words += count_words(bytes);
      if (write) std::ofstream("plain.out", std::ios::binary) << bytes;
    }
    benchmark::DoNotOptimize(words);
  }
}

std::vector<std::string> tra_folders(int scale) {
  std::vector<std::string> files;
  for (int f = 0; f < kTraFiles / scale; ++f) {
    files.push_back("old/F" + std::to_string(f) + ".TRA");
    files.push_back("new/F" + std::to_string(f) + ".TRA");
  }
  return files;
}

void TlkCompare(benchmark::State& state) {
  inputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Session s;
    std::ostringstream out;
    orvex::compare_string_tables(s.run, "a.tlk", "b.tlk", std::nullopt, std::nullopt, out);
    benchmark::DoNotOptimize(out.str().size());
  }
}
void TlkComparePlainPass(benchmark::State& state) { plain_pass(state, {"a.tlk", "b.tlk"}, false); }

void TraifyTlk(benchmark::State& state) {
  inputs(static_cast<int>(state.range(0)));
  Session s;
  orvex::LoadedGame game = game_with_table(s.run);
  for (auto _ : state) {
    std::ofstream out("table.tra", std::ios::binary);
    orvex::traify_tlk(s.run, game, std::nullopt, std::nullopt, {}, out);
  }
}
void TraifyTlkPlainPass(benchmark::State& state) { plain_pass(state, {"a.tlk"}, true); }

void MakeTlk(benchmark::State& state) {
  inputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Session s;
    orvex::LoadedGame game = orvex::empty_game(s.run);
    orvex::make_tlk_file(s.run, game, {"big.tra"});
    benchmark::DoNotOptimize(game.male.size());
  }
}
void MakeTlkPlainPass(benchmark::State& state) { plain_pass(state, {"big.tra"}, false); }

void TraCompare(benchmark::State& state) {
  inputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Session s;
    std::ostringstream out;
    orvex::compare_translations(s.run, "old", "new", out);
    benchmark::DoNotOptimize(out.str().size());
  }
}
void TraComparePlainPass(benchmark::State& state) {
  plain_pass(state, tra_folders(static_cast<int>(state.range(0))), false);
}

void TraifyD(benchmark::State& state) {
  inputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Session s;
    orvex::LoadedGame game = orvex::empty_game(s.run);
    orvex::traify_file(s.run, game, "big.d", "out.d", 0);
  }
}
void TraifyDPlainPass(benchmark::State& state) { plain_pass(state, {"big.d"}, true); }

}  // namespace

BENCHMARK(TlkCompare)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TlkComparePlainPass)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TraifyTlk)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TraifyTlkPlainPass)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeTlk)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeTlkPlainPass)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TraCompare)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TraComparePlainPass)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TraifyD)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TraifyDPlainPass)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
