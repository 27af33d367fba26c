// Writes the larger seeds of the fuzz corpora, `orvex-fuzz-seeds
// fuzz/corpus`: files of several kilobytes in every format (the fuzzers'
// mutations alone seldom grow an input that far), the hostile shapes the
// readers must bound, and the sample game packed for the game-loading
// target (fuzz/game_pack.h). Every byte comes from the fixture writers; the
// output is committed, so this runs only when the seeds are to change.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/dlg_bytes.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/game_formats.h"
#include "fixtures/hostile_files.h"
#include "fixtures/sample_game.h"
#include "fixtures/test_run.h"

namespace {

namespace fs = std::filesystem;
using namespace orvex::testing;

// Truncates a file of the same name but leaves others in place, so a renamed seed leaves its old
// file in the corpus.
void put(const fs::path& corpus, const std::string& target, const std::string& name,
         const std::string& bytes) {
  fs::create_directories(corpus / target);
  // Binary mode keeps a lone "\n" or a "\r\n" in the seeds as given on platforms that translate
  // line ends in text mode.
  std::ofstream out(corpus / target / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A deterministic run of words for texts.
std::string words(uint32_t seed, size_t length) {
  // The 12 in the modulo below is the length of this list, so the two must change together.
  static const char* const kWords[] = {"sword", "the", "inn", "of", "Athkatla", "~quoted~",
                                       "\"said\"", "gold", "\r\n", "guard", "/*", "*/"};
  std::string text;
  while (text.size() < length) {
    // Unsigned arithmetic wraps, so a seed gives the same text on every run. The index comes from
    // the upper half because the low bits of such a generator repeat after short cycles.
    seed = seed * 1103515245u + 12345u;
    text += kWords[(seed >> 16) % 12];
    text += ' ';
  }
  // Cuts to the exact length, even inside a word or between "\r" and "\n".
  text.resize(length);
  return text;
}

std::string large_key() {
  std::vector<KeyBiff> biffs;
  // The resources below refer to these entries by i % 40, which stays within the 40 made here.
  for (uint32_t b = 0; b < 40; ++b) biffs.push_back({"data\\Arch" + std::to_string(b) + ".bif", 1000 + b, 1});
  std::vector<KeyResource> resources;
  const char* const kTypes[] = {"ITM", "SPL", "CRE", "DLG", "BCS", "TIS", "IDS", "2DA"};
  for (uint32_t i = 0; i < 800; ++i) {
    std::string type = kTypes[i % 8];
    KeyResource r{"RES" + std::to_string(i), type_code(type), i % 300, 0, i % 40};
    // A tileset carries its number in the fourth value, from 1 to 60, and 0 in the third. For
    // example, i = 13 picks type 5, TIS, and gives TIL13 with 0, 14 and archive 13.
    if (type == "TIS") r = {"TIL" + std::to_string(i), type_code(type), 0, 1 + i % 60, i % 40};
    resources.push_back(r);
  }
  return key_bytes(biffs, resources);
}

std::string large_tlk() {
  std::vector<TlkEntry> entries;
  for (uint32_t i = 0; i < 600; ++i) {
    // Text lengths run from 5 to 94. Each fifth entry has a sound name, and its flags are then 3
    // instead of 1.
    entries.push_back({words(i, 5 + i % 90), i % 5 == 0 ? "SND" + std::to_string(i) : "",
                       static_cast<uint16_t>(i % 5 == 0 ? 3 : 1)});
  }
  return tlk_bytes(entries);
}

std::string large_biff_image() {
  std::vector<BiffFile> files;
  for (uint32_t i = 0; i < 30; ++i) files.push_back({type_code("ITM"), words(100 + i, 200 + 37 * i), i});
  // The data must hold tile count times tile size, here 2 * 5120 = 10240 bytes.
  std::vector<BiffTileset> tilesets{{std::string(2 * 5120, 'T'), 2, 5120, 0}};
  return biff_bytes(files, tilesets);
}

// Joins two compressed runs of one image with 1000 blocks of zero lengths between them, so a
// reader has to get through blocks that yield nothing.
std::string bifc_with_empty_blocks() {
  std::string image = large_biff_image();
  std::string bifc = bifc_bytes(image.substr(0, 500), 500);
  for (int i = 0; i < 1000; ++i) bifc += le32(0) + le32(0);
  // Drops the second run's 12-byte header, so that its blocks continue the first run's.
  std::string rest = bifc_bytes(image.substr(500), 4096).substr(12);
  // The first header was made for 500 bytes only, so the size at offset 8 is set to that of the
  // whole image.
  put32(bifc, 8, static_cast<uint32_t>(image.size()));
  return bifc + rest;
}

std::string large_dlg() {
  RawDlg dlg;
  for (int32_t i = 0; i < 300; ++i) {
    // State i owns transitions 2i and 2i + 1, the two pushed below. A trigger is pushed for every
    // third state only, hence index i / 3: state 6 uses trigger 2, and states without one get -1.
    dlg.states.push_back({i, 2 * i, 2, i % 3 == 0 ? i / 3 : -1});
    // The modulo leads state 299 back to state 0, so the targets form a ring and stay in range.
    dlg.transitions.push_back({1 | 2 | 16, i + 1, i + 2, i, 0, "LARGE", (i + 1) % 300});
    dlg.transitions.push_back({1 | 4 | 8, i + 3, 0, 0, i, "", 0});
    dlg.transition_triggers.push_back("Global(\"v" + std::to_string(i) + "\",\"GLOBAL\",1)");
    dlg.actions.push_back("SetGlobal(\"v" + std::to_string(i) + "\",\"GLOBAL\",2)\r\n");
    if (i % 3 == 0) dlg.state_triggers.push_back("NumTimesTalkedTo(" + std::to_string(i) + ")");
  }
  return raw_dlg_bytes(dlg);
}

// The files of a game directory packed as fuzz/game_pack.h reads them.
std::string packed(const fs::path& directory) {
  std::string bytes;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = fs::relative(entry.path(), directory).generic_string();
    const std::string contents = read_bytes(entry.path());
    // The path length takes a single byte, so a path may have at most 255 bytes. The contents'
    // length takes four.
    bytes += static_cast<char>(path.size());
    bytes += path + le32(static_cast<uint32_t>(contents.size())) + contents;
  }
  return bytes;
}

std::string packed_game(bool quirks, bool hostile_tlk) {
  const fs::path directory = fs::temp_directory_path() / "orvex-fuzz-seed-game";
  // Files left by a run that failed midway would otherwise be packed too.
  fs::remove_all(directory);
  SampleGame game = make_sample_game();
  if (quirks) add_sample_quirks(game);
  game.write(directory);
  if (hostile_tlk) {
    // Must follow game.write, so that this table is the one packed. The unnamed stream closes at
    // the end of the statement, which puts the bytes on disk before packed() reads them.
    std::ofstream(directory / "dialog.tlk", std::ios::binary | std::ios::trunc)
        << tlk_sharing_one_text(300, 8000);
  }
  std::string bytes = packed(directory);
  fs::remove_all(directory);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvex-fuzz-seeds CORPUS_DIRECTORY\n");
    return 2;
  }
  try {
    const fs::path corpus = argv[1];
    put(corpus, "key", "large.key", large_key());
    put(corpus, "key", "shared-names.key", key_sharing_biff_names(600, 3000));
    put(corpus, "tlk", "large.tlk", large_tlk());
    put(corpus, "tlk", "shared-text.tlk", tlk_sharing_one_text(300, 8000));
    put(corpus, "biff", "large.bif", large_biff_image());
    put(corpus, "bifc", "large.bifc", bifc_bytes(large_biff_image(), 4096));
    put(corpus, "bifc", "claims.bifc", bifc_claiming_files(20000, 65536));
    put(corpus, "bifc", "empty-blocks.bifc", bifc_with_empty_blocks());
    put(corpus, "dlg", "large.dlg", large_dlg());
    put(corpus, "dlg", "shared.dlg", dlg_sharing_transitions(150, 150));
    put(corpus, "xor", "encoded.2da", encode_text(words(7, 9000)));
    put(corpus, "xor", "encoded.ids", encode_text("IDS V1.0\r\n1 EASIEST\r\n2 EASY\r\n"));
    put(corpus, "xor", "plain.ids", "IDS V1.0\r\n1 EASIEST\r\n");
    // Two bytes with no text after them; the next seed has 0xFF in its first byte only.
    put(corpus, "xor", "marker-only", "\xFF\xFF");
    put(corpus, "xor", "one-marker-byte", "\xFF\x01\x02");
    put(corpus, "load", "sample.game", packed_game(false, false));
    put(corpus, "load", "quirks.game", packed_game(true, false));
    put(corpus, "load", "shared-text.game", packed_game(false, true));
    // The explicit length keeps the zero byte and what follows it, where a plain literal would end
    // at the zero: 19 path bytes, the zero and 3 more make 23.
    put(corpus, "path", "override-item", std::string("override/SW1H01.ITM\0\xff\x0f\x33", 23));
    put(corpus, "path", "dots-and-slashes", std::string("a/./b//C.itm\0\x55\xaa\x01", 16));
    put(corpus, "path", "backslashes", std::string("Data\\Items\\x.bif\0\x03\xf0", 19));
    put(corpus, "path", "deep", "a/b/c/d/e/f/g/h.txt");
    put(corpus, "path", "rooted", std::string("/x/..\0\x02", 8));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "orvex-fuzz-seeds: %s\n", failure.what());
    return 1;
  }
  return 0;
}
