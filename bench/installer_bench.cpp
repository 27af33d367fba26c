// Speed of the installer's language side, beside a plain pass over the same
// bytes (words counted as wc -w counts them):
//   Tp2Lex         the shared lexer alone over that file;
//   Tp2Parse       a TP2 file of 50,000 actions in 1,000 components (copies
//                  with patches, copy conditions and expressions, ACTION_IF
//                  blocks, compiles, appends, prints), and half of it;
//   SubstituteAll  1,000,000 substitutions of strings holding %variables%
//                  and predefined names against 10,000 variables, and half
//                  as many substitutions; then the same 1,000,000 against
//                  1,000 variables, to show that the table's size does not
//                  matter;
//   SubstituteOneByOne  what replacing each of the 10,000 keys in turn
//                  costs, for 1,000 strings (the scan is meant to avoid it).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/util_parsing.h"

#include "installer/tp.h"
#include "installer/var.h"
#include "texts/dlexer.h"
#include "d_mod.h"
#include "tp2_mod.h"
#include "word_count.h"

namespace {

constexpr int kActions = 50000;
constexpr int kVariables = 10000;
constexpr int kSubstitutions = 1000000;

// A TP2 file of `actions` actions, 50 to a component, the kinds in turn.
const std::string& tp2_file_of(int actions) {
  static std::map<int, std::string> files;
  std::string& file = files[actions];
  if (file.empty()) file = orvex::bench::megamod_tp2(actions, "bench", orvex::bench::Tp2ModTexts::kTranslated);
  return file;
}

void PlainPassTp2(benchmark::State& state) {
  const std::string& file = tp2_file_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(count_words(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void Tp2Parse(benchmark::State& state) {
  const int actions = static_cast<int>(state.range(0));
  const std::string& file = tp2_file_of(actions);
  for (auto _ : state) {
    state.PauseTiming();
    std::istringstream in;
    std::ostringstream out, err;
    auto run = std::make_unique<orvex::Run>(in, out, err, std::vector<std::string>{"orvex"});
    state.ResumeTiming();
    auto parsed = orvex::parse_text(*run, "bench.tp2", file, "parsing .tp2 files",
                                    [&](orvex::LexBuffer& buffer) {
                                      return orvex::parse_tp2_file(*run, buffer);
                                    });
    if (parsed.components.size() != static_cast<size_t>(actions / 50)) {
      state.SkipWithError("wrong component count");
    }
    benchmark::DoNotOptimize(parsed.components.data());
    state.PauseTiming();
    parsed = {};
    run.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

// The shared lexer alone over the same file: the part of the parse that is
// not the grammar's.
void Tp2Lex(benchmark::State& state) {
  const std::string& file = tp2_file_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out, err;
    orvex::Run run(in, out, err, std::vector<std::string>{"orvex"});
    size_t tokens = 0;
    orvex::parse_text(run, "bench.tp2", file, "lexing", [&](orvex::LexBuffer& buffer) {
      orvex::Dlexer lexer(run, buffer);
      while (lexer.next_token().kind != orvex::TokenKind::END_OF_INPUT) ++tokens;
      return tokens;
    });
    state.counters["tokens"] = static_cast<double>(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

// 1,000 strings as patches write them: variables among words, numbers and
// predefined names; one in four with no variable at all.
const std::vector<std::string>& strings_for(int variables) {
  static std::map<int, std::vector<std::string>> all;
  auto& strings = all[variables];
  if (!strings.empty()) return strings;
  uint32_t seed = 9;
  auto var = [&] { return "%var" + std::to_string(orvex::bench::next_random(seed, static_cast<uint32_t>(variables))) + "%"; };
  for (int i = 0; i < 1000; ++i) {
    switch (i % 4) {
      case 0: strings.push_back(var()); break;
      case 1: strings.push_back(var() + " + NAME1 * " + var()); break;
      case 2: strings.push_back("SetGlobal(\"" + var() + "\",\"GLOBAL\"," + var() + ")"); break;
      default: strings.push_back("0x" + std::to_string(i) + "_000"); break;
    }
  }
  return strings;
}

std::unique_ptr<orvex::Run> run_with_variables(int variables, std::ostringstream& out) {
  static std::istringstream in;
  auto run = std::make_unique<orvex::Run>(in, out, out, std::vector<std::string>{"orvex"});
  for (int v = 0; v < variables; ++v) {
    orvex::set_variable(*run, "var" + std::to_string(v), std::to_string(v * 7));
  }
  return run;
}

void SubstituteAll(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int variables = static_cast<int>(state.range(1));
  const auto& strings = strings_for(variables);
  std::ostringstream out;
  auto run = run_with_variables(variables, out);
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += strings[static_cast<size_t>(i) % strings.size()].size();
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
      total += orvex::substitute_all(*run, strings[static_cast<size_t>(i) % strings.size()]).size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void PlainPassStrings(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto& strings = strings_for(kVariables);
  for (auto _ : state) {
    size_t words = 0;
    for (int i = 0; i < count; ++i) words += count_words(strings[static_cast<size_t>(i) % strings.size()]);
    benchmark::DoNotOptimize(words);
  }
}

// Every key searched for and replaced in turn, as a plain reading of the
// rules would do it.
void SubstituteOneByOne(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto& strings = strings_for(kVariables);
  std::vector<std::pair<std::string, std::string>> keys;
  for (int v = 0; v < kVariables; ++v) {
    keys.emplace_back("%var" + std::to_string(v) + "%", std::to_string(v * 7));
  }
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
      std::string s = strings[static_cast<size_t>(i) % strings.size()];
      for (const auto& [key, value] : keys) {
        for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size())) {
          s.replace(at, key.size(), value);
        }
      }
      total += s.size();
    }
    benchmark::DoNotOptimize(total);
  }
}

}  // namespace

BENCHMARK(PlainPassTp2)->Arg(kActions / 2)->Arg(kActions)->Unit(benchmark::kMillisecond);
BENCHMARK(Tp2Lex)->Arg(kActions / 2)->Arg(kActions)->Unit(benchmark::kMillisecond);
BENCHMARK(Tp2Parse)->Arg(kActions / 2)->Arg(kActions)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPassStrings)->Arg(kSubstitutions / 2)->Arg(kSubstitutions)->Unit(benchmark::kMillisecond);
BENCHMARK(SubstituteAll)
    ->Args({kSubstitutions / 2, kVariables})
    ->Args({kSubstitutions, kVariables})
    ->Args({kSubstitutions, kVariables / 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SubstituteOneByOne)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
