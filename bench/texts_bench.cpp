// Speed of the texts layer, beside a plain pass over the same bytes (words
// counted as wc -w counts them), at full size and at half size:
//   TraParse    a TRA file of 100,000 entries (about 5 MB) of every form of
//               text, parsed with a game as the resolution target, within
//               15x PlainPass over the file;
//   TextResolve 100,000 local strings resolved against string tables of
//               300,000 entries, half of them found and half queued as new
//               (one in ten of those a repeat), within 15x PlainPass over
//               the bytes of the texts.
// Half size is 50,000 entries against tables of 150,000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "core/util_parsing.h"

#include "resources/load.h"
#include "resources/tlk.h"
#include "texts/tra.h"
#include "texts/translations.h"
#include "word_count.h"

namespace {

constexpr int kFull = 100000;

uint32_t next_random(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

const char* const kWords[] = {"the",   "brave",  "guard", "of",     "Amn",    "says",
                              "that",  "you",    "must",  "leave",  "before", "night",
                              "gold",  "sword",  "inn",   "closed", "friend", "travel",
                              "magic", "potion", "ring",  "dark",   "road",   "north"};

// A dialogue-like line of `words` words.
std::string sentence(uint32_t& seed, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += kWords[next_random(seed) % (sizeof kWords / sizeof kWords[0])];
  }
  return text + ".";
}

// Male and female tables of `size` entries, the female text differing on
// one entry in ten; a sound on one in five.
orvex::LoadedGame make_game(int size) {
  orvex::LoadedGame game;
  game.male.reserve(static_cast<size_t>(size));
  game.female.emplace();
  game.female->reserve(static_cast<size_t>(size));
  uint32_t seed = 7;
  for (int i = 0; i < size; ++i) {
    std::string text = "Entry " + std::to_string(i) + ": " + sentence(seed, 6 + i % 12);
    std::string sound = i % 5 == 0 ? "SND" + std::to_string(i % 100000) : "";
    game.male.push_back(orvex::TlkEntry{1, sound, 0, 0, text});
    game.female->push_back(
        orvex::TlkEntry{1, sound, 0, 0, i % 10 == 0 ? text + " (female)" : text});
  }
  game.text_index = orvex::build_text_index(game.male);
  return game;
}

orvex::LoadedGame& game_of(int entries) {
  static std::map<int, std::unique_ptr<orvex::LoadedGame>> games;
  auto& game = games[entries];
  if (!game) game = std::make_unique<orvex::LoadedGame>(make_game(3 * entries));
  return *game;
}

// A TRA file of `entries` entries, the forms in turn: a text, a text with a
// sound, male and female texts, both with sounds, a strref, a translation
// of an earlier file, a forced strref, a text across two lines; a comment
// every 50 entries.
const std::string& tra_file_of(int entries) {
  static std::map<int, std::string> files;
  std::string& file = files[entries];
  if (!file.empty()) return file;
  uint32_t seed = 11;
  // Appended piece by piece: "~" + a temporary string trips a false
  // -Wrestrict warning of GCC 12.
  auto add = [&](std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) file.append(piece);
  };
  for (int n = 0; n < entries; ++n) {
    if (n % 50 == 0) add({"// Chapter ", std::to_string(n / 50), "\n"});
    add({"@", std::to_string(n), " = "});
    switch (n % 8) {
      case 0: add({"~", sentence(seed, 10), "~"}); break;
      case 1: add({"~", sentence(seed, 6), "~ [SND", std::to_string(n % 1000), "]"}); break;
      case 2: {
        std::string male = sentence(seed, 5);
        add({"~", male, "~ ~", sentence(seed, 5), "~"});
        break;
      }
      case 3: {
        std::string male = sentence(seed, 4);
        std::string number = std::to_string(n % 100);
        add({"~", male, "~ [M", number, "] ~", sentence(seed, 4), "~ [F", number, "]"});
        break;
      }
      case 4: add({"#", std::to_string(n * 3)}); break;
      case 5: add({"@", std::to_string(n % 1000)}); break;
      case 6: add({"!", std::to_string(n), " ~", sentence(seed, 8), "~"}); break;
      default: {
        std::string first = sentence(seed, 4);
        add({"\"", first, "\n", sentence(seed, 4), "\""});
        break;
      }
    }
    file += '\n';
  }
  return file;
}

// Half found (copies of entries, both tables matching), half new.
const std::vector<orvex::LocalString>& texts_of(int count) {
  static std::map<int, std::vector<orvex::LocalString>> all;
  auto& texts = all[count];
  if (!texts.empty()) return texts;
  const orvex::LoadedGame& game = game_of(count);
  uint32_t seed = 13;
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      size_t k = next_random(seed) % game.male.size();
      const auto& male = game.male[k];
      const auto& female = (*game.female)[k];
      texts.push_back(orvex::LocalString{male.text, male.sound, female.text, female.sound});
    } else if (i % 20 == 1 && i > 20) {
      texts.push_back(texts[static_cast<size_t>(i - 20)]);  // a new text used again
    } else {
      std::string text = "New line " + std::to_string(i) + ": " + sentence(seed, 10);
      texts.push_back(orvex::LocalString{text, "", text, ""});
    }
  }
  return texts;
}

std::string texts_bytes(int count) {
  std::string bytes;
  for (const auto& text : texts_of(count)) bytes += text.male_text + "\n";
  return bytes;
}

void PlainPassTra(benchmark::State& state) {
  const std::string& file = tra_file_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(count_words(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void TraParse(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string& file = tra_file_of(entries);
  orvex::LoadedGame& game = game_of(entries);
  for (auto _ : state) {
    state.PauseTiming();
    std::istringstream in;
    std::ostringstream out, err;
    auto run = std::make_unique<orvex::Run>(in, out, err, std::vector<std::string>{"orvex"});
    orvex::set_next_free_strref(*run, static_cast<int32_t>(game.male.size()));
    std::vector<orvex::Translation> earlier;
    for (int32_t n = 0; n < 1000; ++n) earlier.emplace_back(n, orvex::TextStrref{n});
    orvex::add_translations(*run, earlier);
    orvex::set_resolution_target(*run, &game);
    state.ResumeTiming();
    auto parsed = orvex::parse_text(*run, "big.tra", file, "parsing .tra files",
                                    [&](orvex::LexBuffer& buffer) {
                                      return orvex::parse_tra_file(*run, buffer);
                                    });
    if (parsed.size() != static_cast<size_t>(entries)) state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(parsed.data());
    state.PauseTiming();
    parsed.clear();
    run.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void PlainPassTexts(benchmark::State& state) {
  const std::string bytes = texts_bytes(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(count_words(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void TextResolve(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto& texts = texts_of(count);
  orvex::LoadedGame& game = game_of(count);
  const size_t bytes = texts_bytes(count).size();
  for (auto _ : state) {
    state.PauseTiming();
    std::istringstream in;
    std::ostringstream out, err;
    auto run = std::make_unique<orvex::Run>(in, out, err, std::vector<std::string>{"orvex"});
    orvex::set_next_free_strref(*run, static_cast<int32_t>(game.male.size()));
    state.ResumeTiming();
    int64_t sum = 0;
    for (const auto& text : texts) sum += orvex::resolve_text(*run, game, text).strref;
    benchmark::DoNotOptimize(sum);
    const size_t queued = orvex::pending_strings(*run).size();
    // Every new text but the repeats is queued.
    if (queued < static_cast<size_t>(count) * 2 / 5 || queued >= static_cast<size_t>(count) / 2) {
      state.SkipWithError("wrong number of new strings");
    }
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(PlainPassTra)->Arg(kFull / 2)->Arg(kFull)->Unit(benchmark::kMillisecond);
BENCHMARK(TraParse)->Arg(kFull / 2)->Arg(kFull)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPassTexts)->Arg(kFull / 2)->Arg(kFull)->Unit(benchmark::kMillisecond);
BENCHMARK(TextResolve)->Arg(kFull / 2)->Arg(kFull)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
