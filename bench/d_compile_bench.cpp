// Speed of D compilation (reading and parsing the files with the checks of
// their script texts, the five phases of the compiler, encoding the
// dialogues) against a string table of 300,000 entries and the BG2 IDS
// tables, beside two floors over the same D files: a word count inside the
// process (PlainPass, the bytes already in memory, counted as `wc -w` does)
// and a `wc -w` run (LC_ALL=C, another process, so wall-clock time):
//   DBigDialogue  the D form (with texts) of one dialogue of N states and 4N
//                 transitions, N = 5,000 and 10,000;
//   DSmallFiles   N small D files (N = 1,000 and 2,000), each an APPEND to
//                 and an EXTEND_BOTTOM of two of the game's 200 dialogues,
//                 compiled together as one run does;
// the ratio to PlainPass is the one the other benchmarks give, and the work
// should be linear in N. Times are wall-clock times, for WordCount's sake.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/run.h"

#include "dialogues/d_parser.h"
#include "dialogues/dc.h"
#include "dialogues/dc_emit.h"
#include "dialogues/dlg.h"
#include "fixtures/dlg_bytes.h"
#include "fixtures/test_run.h"
#include "resources/key.h"
#include "resources/load.h"
#include "texts/translations.h"
#include "d_mod.h"
#include "word_count.h"

namespace {

using orvex::bench::game_dialogue;
using orvex::bench::kGameDialogues;
using orvex::bench::line_text;
using orvex::bench::next_random;
constexpr int kStrings = orvex::bench::kModStrings;

// The big dialogue as a DLG: every state says a text and has four replies,
// one with a trigger, one with an action and a journal entry, targets spread
// over the dialogue and into another one; every other state has a trigger.
std::string big_dialogue(int states) {
  orvex::testing::RawDlg dlg;
  uint32_t seed = 777;
  for (int i = 0; i < states; ++i) {
    int32_t trigger = -1;
    if (i % 2 == 0) {
      trigger = static_cast<int32_t>(dlg.state_triggers.size());
      dlg.state_triggers.push_back("Global(\"Talked" + std::to_string(i) + "\",\"LOCALS\",0)");
    }
    dlg.states.push_back({static_cast<int32_t>(next_random(seed, kStrings)), 4 * i, 4, trigger});
    for (int t = 0; t < 4; ++t) {
      orvex::testing::RawDlgTransition tr;
      tr.flags = 1;
      tr.reply = static_cast<int32_t>(next_random(seed, kStrings));
      if (t == 1) {
        tr.flags |= 2;
        tr.trigger = static_cast<int32_t>(dlg.transition_triggers.size());
        dlg.transition_triggers.push_back("PartyGoldGT(" + std::to_string(i) + ")");
      }
      if (t == 2) {
        tr.flags |= 4 | 16;
        tr.journal = static_cast<int32_t>(next_random(seed, kStrings));
        tr.action = static_cast<int32_t>(dlg.actions.size());
        dlg.actions.push_back("SetGlobal(\"Talked" + std::to_string(i) +
                              "\",\"LOCALS\",1)\r\nTakePartyGold(10)");
      }
      if (t == 3 && i % 5 == 0) {
        tr.flags |= 8;
      } else {
        tr.next_dialogue = t == 3 ? "GAME1" : "BIG";
        tr.next_state = static_cast<int32_t>(next_random(seed, static_cast<uint32_t>(states)));
      }
      dlg.transitions.push_back(tr);
    }
  }
  return orvex::testing::raw_dlg_bytes(dlg);
}

// The game: the BG2 tables and the game's dialogues in its one search
// directory, and the string table.
struct Game {
  Game() {
    for (const auto& file : std::filesystem::directory_iterator(
             std::filesystem::path(ORVEX_SOURCE_DIR) / "tests" / "fixtures" / "ids" / "bg2")) {
      dir.write("res/" + file.path().filename().string(),
                orvex::testing::read_bytes(file.path()));
    }
    for (int i = 0; i < kGameDialogues; ++i) {
      dir.write("res/GAME" + std::to_string(i) + ".DLG", game_dialogue(i));
    }
    game.key = orvex::empty_key();
    game.game_directory = ".";
    game.search_directories = {"res"};
    game.male.resize(kStrings);
    for (int i = 0; i < kStrings; ++i) game.male[i].text = line_text(i);
    game.text_index = orvex::build_text_index(game.male);
  }
  orvex::testing::TempDir dir;
  orvex::LoadedGame game;
};

Game& the_game() {
  static Game game;
  return game;
}

// A fresh run against the game, as the driver has it for D files.
struct Context {
  Context() {
    orvex::set_next_free_strref(run, kStrings);
    orvex::set_resolution_target(run, &the_game().game);
  }
  std::istringstream in;
  std::ostringstream out, err;
  orvex::Run run{in, out, err, {"orvex"}};
};

// The D form of the big dialogue, texts written out (--text), as a file of
// the game directory; its name.
const std::vector<std::string>& big_files(int states) {
  static std::map<int, std::vector<std::string>> files;
  auto [it, added] = files.try_emplace(states);
  if (added) {
    Context c;
    c.run.settings().text_with_refs = true;
    c.run.settings().comments = false;
    std::ostringstream d;
    orvex::emit_d(c.run, orvex::read_dlg(c.run, "BIG", big_dialogue(states)), "BIG.D",
                  the_game().game.male, nullptr, d, nullptr, std::nullopt, orvex::reprint_actions);
    std::string name = "big" + std::to_string(states) + "/BIG.D";
    the_game().dir.write(name, d.str());
    it->second.push_back(name);
  }
  return it->second;
}

// The small files of a mod, in a folder of their own.
const std::vector<std::string>& small_files(int count) {
  static std::map<int, std::vector<std::string>> files;
  auto [it, added] = files.try_emplace(count);
  if (added) {
    for (int k = 0; k < count; ++k) {
      std::string name = "small" + std::to_string(count) + "/part" + std::to_string(k) + ".d";
      the_game().dir.write(name, orvex::bench::small_d_file(k));
      it->second.push_back(name);
    }
  }
  return it->second;
}

// Reads and parses every file (the last one first, as the driver does),
// compiles their actions in one compilation and encodes every dialogue of
// the table; returns the bytes encoded.
size_t compile(orvex::Run& run, const std::vector<std::string>& files) {
  orvex::LoadedGame& game = the_game().game;
  for (size_t i = files.size(); i-- > 0;) orvex::load_d_file(run, game, files[i]);
  orvex::compile_d(run, game, orvex::take_pending_d_actions(run));
  size_t bytes = 0;
  for (auto& [name, dialogue] : orvex::processed_dialogues(run)) {
    bytes += orvex::dlg_bytes(run, dialogue).size();
  }
  return bytes;
}

int64_t bytes_of(const std::vector<std::string>& files) {
  int64_t bytes = 0;
  for (const std::string& f : files) bytes += static_cast<int64_t>(the_game().dir.read(f).size());
  return bytes;
}

// `wc -w` over the files, run by the shell in the game directory (the
// benchmark's working directory).
void WordCount(benchmark::State& state, const std::vector<std::string>& files) {
  const std::string folder = files.front().substr(0, files.front().find('/'));
  const std::string command = "LC_ALL=C wc -w " + folder + "/* >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
  }
  state.SetBytesProcessed(state.iterations() * bytes_of(files));
}

// A word count inside the process over the files' bytes, held in memory.
void PlainPass(benchmark::State& state, const std::vector<std::string>& files) {
  std::vector<std::string> texts;
  for (const std::string& f : files) texts.push_back(the_game().dir.read(f));
  for (auto _ : state) {
    size_t words = 0;
    for (const std::string& text : texts) words += count_words(text);
    benchmark::DoNotOptimize(words);
  }
  state.SetBytesProcessed(state.iterations() * bytes_of(files));
}

void Compile(benchmark::State& state, const std::vector<std::string>& files) {
  size_t out = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<Context>();
    state.ResumeTiming();
    out = compile(c->run, files);
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  const int64_t bytes = bytes_of(files);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["D_bytes"] = static_cast<double>(bytes);
  state.counters["DLG_bytes"] = static_cast<double>(out);
}

const std::vector<std::string>& big(const benchmark::State& state) {
  return big_files(static_cast<int>(state.range(0)));
}
const std::vector<std::string>& small(const benchmark::State& state) {
  return small_files(static_cast<int>(state.range(0)));
}

void PlainPassBig(benchmark::State& state) { PlainPass(state, big(state)); }
void PlainPassSmall(benchmark::State& state) { PlainPass(state, small(state)); }
void WordCountBig(benchmark::State& state) { WordCount(state, big(state)); }
void DBigDialogue(benchmark::State& state) { Compile(state, big(state)); }
void WordCountSmall(benchmark::State& state) { WordCount(state, small(state)); }
void DSmallFiles(benchmark::State& state) { Compile(state, small(state)); }

}  // namespace

BENCHMARK(PlainPassBig)->Arg(5000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPassSmall)->Arg(1000)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WordCountBig)->Arg(5000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DBigDialogue)->Arg(5000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WordCountSmall)->Arg(1000)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DSmallFiles)->Arg(1000)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
