// Extraction from a compressed archive whose resources lie behind 2,000,000
// empty blocks (16 MB of block headers holding no data), beside the same
// archive without them:
//   BifcExtract/empty:1   every extraction of a resource, once the headers
//                         are known, within 2x BifcExtract/empty:0;
//   BifcFirstExtract      opening the archive and the first extraction
//                         (every header read once), within 3x PlainWalk,
//                         which reads the file and keeps every block header.
// The resources (1 to 100 bytes) all start where the empty blocks are, in
// the block after them, so that a walk from the first block that reaches
// the start would step over all of them every time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/run.h"
#include "fixtures/fixture_bytes.h"
#include "resources/biff.h"

namespace {

namespace fs = std::filesystem;
using orvex::testing::le16;
using orvex::testing::le32;

constexpr uint32_t kFiles = 2000;
constexpr uint32_t kEmptyBlocks = 2000000;
constexpr uint32_t kFileSize = 100;

std::string deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

std::string block(const std::string& data) {
  std::string packed = deflated(data);
  return le32(static_cast<uint32_t>(data.size())) + le32(static_cast<uint32_t>(packed.size())) +
         packed;
}

// The header block, the empty blocks, then the block of every resource.
const fs::path& archive(bool empties) {
  static const fs::path paths[2] = {fs::temp_directory_path() / "orvex-bench-plain.bifc",
                                    fs::temp_directory_path() / "orvex-bench-empty.bifc"};
  static bool written[2] = {false, false};
  const fs::path& path = paths[empties ? 1 : 0];
  if (written[empties ? 1 : 0]) return path;
  const uint32_t tables = 20 + 16 * kFiles;
  std::string header = "BIFFV1  " + le32(kFiles) + le32(0) + le32(20);
  for (uint32_t i = 0; i < kFiles; ++i) {
    header += le32(i) + le32(tables) + le32(1 + i % kFileSize) + le16(1005) + le16(0);
  }
  std::string bytes = "BIFCV1.0" + le32(tables + kFileSize) + block(header);
  if (empties) {
    for (uint32_t i = 0; i < kEmptyBlocks; ++i) bytes += le32(0) + le32(0);
  }
  std::string data(kFileSize, '\0');
  for (uint32_t j = 0; j < kFileSize; ++j) data[j] = static_cast<char>(j * 7);
  bytes += block(data);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  written[empties ? 1 : 0] = true;
  return path;
}

struct Quiet {
  std::istringstream in;
  std::ostringstream out, err;
  orvex::Run run{in, out, err, {"orvex"}};
};

void BifcExtract(benchmark::State& state) {
  const fs::path& path = archive(state.range(0) != 0);
  Quiet q;
  auto biff = orvex::open_biff(q.run, path.string());
  // Reads every header once.
  orvex::extract_file(q.run, *biff, 0);
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvex::extract_file(q.run, *biff, index));
    index = (index + 997) % static_cast<int>(kFiles);
  }
}
BENCHMARK(BifcExtract)->ArgName("empty")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BifcFirstExtract(benchmark::State& state) {
  const fs::path& path = archive(true);
  for (auto _ : state) {
    Quiet q;
    auto biff = orvex::open_biff(q.run, path.string());
    benchmark::DoNotOptimize(orvex::extract_file(q.run, *biff, 0));
  }
}
BENCHMARK(BifcFirstExtract)->Unit(benchmark::kMillisecond);

// The floor of the first extraction: the file read whole, its block headers
// walked and kept, without the system around it.
void PlainWalk(benchmark::State& state) {
  const fs::path& path = archive(true);
  struct Header {
    uint64_t position, start;
    uint32_t size, packed;
  };
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(fs::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::vector<Header> headers;
    uint64_t start = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
      uint32_t size, packed;
      std::memcpy(&size, bytes.data() + at, 4);
      std::memcpy(&packed, bytes.data() + at + 4, 4);
      headers.push_back({at, start, size, packed});
      start += size;
      at += 8 + uint64_t{packed};
    }
    benchmark::DoNotOptimize(headers);
  }
}
BENCHMARK(PlainWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
