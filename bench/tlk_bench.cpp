// Speed of the string-table reader and writer on a table of the size of a
// large modded game (300,000 entries, about 40 MB), each beside a plain
// baseline doing the same work without the system around it:
//   TlkLoad (read + text index)  must not be slower than PlainLoad;
//   TlkWrite (bytes + file)      must stay within 2x PlainWrite.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/run.h"
#include "resources/tlk.h"

namespace {

// Times loading and writing one synthetic string table, pairing each library path with a
// hand-written equivalent. The four benchmarks share the bytes of sample_file(), built once per
// process, so paired results cover identical input. The load pair turns those bytes into entries
// and then a map from text to entry numbers. The write pair puts a file at the same temporary path
// and deletes it after its loop. Setup stays outside the timed loops, and throughput is reported
// as file size times iterations.
constexpr int kEntries = 300000;

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A TLK V1 file laid out by hand: texts of 20 to 250 bytes, some repeated,
// every third entry with a sound.
const std::string& sample_file() {
  // A function-local static, so the table is generated on the first call and later calls return
  // the same string.
  static const std::string file = [] {
    std::string records;
    std::string data;
    uint32_t seed = 12345;
    for (int i = 0; i < kEntries; ++i) {
      // Unsigned arithmetic wraps, and the fixed seed makes the same file on every run.
      seed = seed * 1103515245u + 12345u;
      std::string text;
      if (i % 10 == 0) {
        // Multiples of 10 modulo 1000 give 100 distinct texts, each used by 300 entries, so the
        // index has real duplicates to group.
        text = "Repeated text number " + std::to_string(i % 1000);
      } else {
        size_t length = 20 + (seed >> 8) % 230;
        text = "Entry " + std::to_string(i) + ": ";
        while (text.size() < length) text += "lorem ipsum dolor sit amet ";
        // Cuts the filler to the exact length. The longest prefix, "Entry 299999: ", has 14
        // characters and the shortest length is 20, so the entry number survives and keeps these
        // texts distinct.
        text.resize(length);
      }
      records += static_cast<char>(1);
      records += static_cast<char>(0);
      std::string sound = i % 3 == 0 ? "SND" + std::to_string(i % 10000) : "";
      // The sound field is exactly 8 bytes, zero-padded: entry 3 stores "SND3" and four zeros. A
      // different width would shift the rest of the record.
      sound.resize(8, '\0');
      records += sound;
      put32(records, 0);
      put32(records, 0);
      // Offsets count from the start of the text block, so this must be taken before the text is
      // appended.
      put32(records, static_cast<uint32_t>(data.size()));
      put32(records, static_cast<uint32_t>(text.size()));
      data += text;
    }
    std::string header = "TLK V1  ";
    header += std::string(2, '\0');
    put32(header, kEntries);
    // The text block follows an 18-byte header and 26-byte records, here at 7,800,018.
    put32(header, 18 + 26 * kEntries);
    return header + records + data;
  }();
  return file;
}

struct PlainEntry {
  int flags;
  std::string sound;
  int32_t volume;
  int32_t pitch;
  std::string text;
};

uint32_t get32(const char* p) {
  uint32_t v;
  // Copies because records start at 18 + 26 * i, which is often not a multiple of 4. The bytes are
  // taken in host order, which matches put32 on little-endian machines.
  std::memcpy(&v, p, 4);
  return v;
}

void PlainLoad(benchmark::State& state) {
  const std::string& file = sample_file();
  for (auto _ : state) {
    const char* d = file.data();
    auto count = static_cast<int32_t>(get32(d + 10));
    auto base = static_cast<int32_t>(get32(d + 14));
    std::vector<PlainEntry> table;
    table.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const char* r = d + 18 + 26 * i;
      uint32_t offset = get32(r + 18);
      uint32_t length = get32(r + 22);
      table.push_back({static_cast<unsigned char>(r[0]) | (static_cast<unsigned char>(r[1]) << 8),
                       std::string(r + 2, strnlen(r + 2, 8)), static_cast<int32_t>(get32(r + 10)),
                       static_cast<int32_t>(get32(r + 14)),
                       std::string(d + base + offset, length)});
    }
    std::unordered_map<std::string, std::vector<int32_t>> index;
    index.reserve(table.size());
    // Entries with equal text share one list in ascending order: "Repeated text number 0" collects
    // 0, 1000, 2000 and so on.
    for (size_t i = 0; i < table.size(); ++i) index[table[i].text].push_back(static_cast<int32_t>(i));
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void TlkLoad(benchmark::State& state) {
  const std::string& file = sample_file();
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  orvex::Run run(in, out, err, {"orvex"});
  for (auto _ : state) {
    orvex::StringTable table = orvex::read_string_table(run, "dialog.tlk", file);
    orvex::TextIndex index = orvex::build_text_index(table);
    benchmark::DoNotOptimize(index);
    // Drops anything printed during this pass, so output cannot pile up across iterations.
    out.str("");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

std::string bench_path() {
  return (std::filesystem::temp_directory_path() / "orvex-tlk-bench.tlk").string();
}

void PlainWrite(benchmark::State& state) {
  const std::string& file = sample_file();
  std::string path = bench_path();
  for (auto _ : state) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(file.data(), static_cast<std::streamsize>(file.size()));
    // Closing inside the loop includes flushing the stream's buffer in the measured time.
    stream.close();
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void TlkWrite(benchmark::State& state) {
  const std::string& file = sample_file();
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  orvex::Run run(in, out, err, {"orvex"});
  // Parsed once before the loop, so only encoding and output are timed.
  orvex::StringTable table = orvex::read_string_table(run, "dialog.tlk", file);
  std::string path = bench_path();
  for (auto _ : state) {
    auto output = run.fs.open_output(path, orvex::platform::WriteMode::kReplace);
    orvex::write_string_table(run, path, table, *output);
    out.str("");
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

BENCHMARK(PlainLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(TlkLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(TlkWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
