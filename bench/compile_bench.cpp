// COMPILE in a mod against the same files compiled on the command line, as
// whole orvex processes on one generated game:
//   compile_bench GAMES_DIR WORK_DIR [D_FILES BAF_FILES]
// The game (GAMES_DIR/compile/game, made on the first run and kept) has a
// string table of 300,000 entries, the BG2 IDS tables of tests/fixtures/ids/
// and 200 dialogues of 20 states in override/; the mod beside it holds
// D_FILES small D files (default 2,000, each appending a state to one of the
// dialogues and extending another) and BAF_FILES scripts (default 500, four
// blocks each) in one folder, the size of the biggest published mods.
//
// Timed, each on a fresh copy of the game made of hard links in WORK_DIR
// (the writer replaces a file with more than one name, it never writes
// through one, so the generated game is never changed):
//   - the command line: `orvex --tlkout dialog.tlk --out out FILES...`, the
//     files in the reverse of the order COMPILE takes a folder's entries:
//     COMPILE puts each file's D actions in front of those before it, the
//     command line keeps its own order, so this way both compile the
//     actions in the same order;
//   - the mod: one component `COMPILE ~compilemod/files~`, installed with
//     `--yes --tlkout dialog.tlk`: the same compilation, written into
//     override/ with the saved copies of the dialogues it changes and the
//     crash-safe order of the installer.
// Both must produce the same dialogues and scripts byte for byte. The mod
// may take at most 1.2 times the command line; the ratio is of the whole
// processes (both load the same game first).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "d_mod.h"
#include "process_runs.h"
#include "fixtures/game_formats.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace orvex::bench;

namespace {

// Bumped whenever the generated game or mod changes, so old ones are remade.
constexpr int kCompileGameVersion = 1;
constexpr double kTarget = 1.2;
// Rounds of each job (the fastest counts), unless ORVEX_BENCH_RUNS says
// otherwise.
constexpr int kRounds = 3;

std::string numbered(const char* prefix, int number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d.%s", prefix, number, extension);
  return name;
}

// The mod's files, relative to the game, in the order COMPILE takes the
// folder's entries (upper-cased names).
std::vector<std::string> mod_files(int d_files, int baf_files) {
  std::vector<std::string> files;
  for (int k = 0; k < d_files; ++k) files.push_back("compilemod/files/" + numbered("D", k, "D"));
  for (int k = 0; k < baf_files; ++k) {
    files.push_back("compilemod/files/" + numbered("S", k, "BAF"));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Writes the game and the mod unless the marker says they are there already.
void make_game(const fs::path& game, int d_files, int baf_files) {
  const fs::path marker = game.parent_path() / "compile-game.txt";
  const std::string wanted = "orvex compile game v" + std::to_string(kCompileGameVersion) + " " +
                             std::to_string(d_files) + " " + std::to_string(baf_files) + "\n";
  if (fs::exists(marker) && read_bytes(marker) == wanted) return;
  std::fprintf(stderr, "writing the game into %s ...\n", game.string().c_str());
  fs::remove_all(game);
  fs::remove(marker);
  write_bytes(game / "chitin.key", orvex::testing::key_bytes({}, {}));
  {
    std::vector<orvex::testing::TlkEntry> entries(kModStrings);
    for (int i = 0; i < kModStrings; ++i) entries[static_cast<size_t>(i)].text = line_text(i);
    write_bytes(game / "dialog.tlk", orvex::testing::tlk_bytes(entries));
  }
  for (const auto& file : fs::directory_iterator(fs::path(ORVEX_SOURCE_DIR) / "tests" /
                                                 "fixtures" / "ids" / "bg2")) {
    write_bytes(game / "override" / file.path().filename(), read_bytes(file.path()));
  }
  for (int i = 0; i < kGameDialogues; ++i) {
    write_bytes(game / "override" / ("GAME" + std::to_string(i) + ".DLG"), game_dialogue(i));
  }
  for (int k = 0; k < d_files; ++k) {
    write_bytes(game / "compilemod" / "files" / numbered("D", k, "D"), small_d_file(k));
  }
  for (int k = 0; k < baf_files; ++k) {
    write_bytes(game / "compilemod" / "files" / numbered("S", k, "BAF"), small_baf_file(k));
  }
  write_bytes(game / "compilemod" / "compilemod.tp2",
              "BACKUP ~compilemod/backup~\nAUTHOR ~bench@example.com~\n\n"
              "BEGIN ~Every dialogue and script~\nCOMPILE ~compilemod/files~\n");
  fs::create_directories(game / "compilemod" / "backup");
  write_bytes(marker, wanted);
}

// Also writes to the disk whatever is waiting (the copy itself, the files of
// the job before): the barriers of the mod sync the whole file system, and
// would otherwise pay for the command line's files or the copy's folders.
void link_game(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  ::sync();
}

// The compiled files (DLG and BCS, upper-cased names) of a folder.
std::vector<std::pair<std::string, std::string>> compiled(const fs::path& directory) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string extension = fs::path(name).extension().string();
    if (extension == ".DLG" || extension == ".BCS") {
      files.emplace_back(name, read_bytes(entry.path()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: compile_bench GAMES_DIR WORK_DIR [D_FILES BAF_FILES]\n");
    return 2;
  }
  try {
    const int d_files = argc == 5 ? std::atoi(argv[3]) : 2000;
    const int baf_files = argc == 5 ? std::atoi(argv[4]) : 500;
    if (d_files < 1 || baf_files < 0) fail("wrong file counts");
    const fs::path source = fs::absolute(fs::path(argv[1]) / "compile" / "game");
    const fs::path work = fs::absolute(fs::path(argv[2]) / "compile");
    make_game(source, d_files, baf_files);
    fs::create_directories(work);
    const std::vector<std::string> files = mod_files(d_files, baf_files);

    const fs::path line_game = work / "command-line";
    const fs::path mod_game = work / "mod";
    std::vector<std::string> command_line{ORVEX_BINARY, "--tlkout", "dialog.tlk", "--out", "out"};
    command_line.insert(command_line.end(), files.rbegin(), files.rend());
    const std::vector<std::string> install{ORVEX_BINARY, "compilemod/compilemod.tp2", "--yes",
                                           "--tlkout", "dialog.tlk"};
    double line_ms = 1e300, mod_ms = 1e300;
    // In turns, so that a change of the machine's load falls on both.
    for (int round = 0; round < bench_runs(kRounds); ++round) {
      link_game(source, line_game);
      fs::create_directories(line_game / "out");
      line_ms = std::min(line_ms,
                         run_process(command_line, line_game, {}, work / "command-line.out"));
      link_game(source, mod_game);
      mod_ms = std::min(mod_ms, run_process(install, mod_game, {}, work / "mod.out"));
      std::fprintf(stderr, "  round %d: command line %.0f ms, mod %.0f ms\n", round + 1, line_ms,
                   mod_ms);
    }
    const auto from_line = compiled(line_game / "out");
    std::vector<std::pair<std::string, std::string>> from_mod;
    for (auto& file : compiled(mod_game / "override")) {
      if (std::find_if(from_line.begin(), from_line.end(), [&](const auto& other) {
            return other.first == file.first;
          }) != from_line.end()) {
        from_mod.push_back(std::move(file));
      }
    }
    const size_t expected = static_cast<size_t>(std::min(d_files, kGameDialogues) + baf_files);
    if (from_line.size() != expected) {
      fail("the command line wrote " + std::to_string(from_line.size()) + " files, " +
           std::to_string(expected) + " expected");
    }
    if (from_mod != from_line) fail("the mod and the command line compiled different files");
    if (read_bytes(line_game / "dialog.tlk") != read_bytes(mod_game / "dialog.tlk")) {
      fail("the mod and the command line wrote different string tables");
    }

    const double ratio = mod_ms / std::max(line_ms, 0.1);
    std::printf("\nCOMPILE of %d D files and %d BAF files (%zu dialogues and scripts written), "
                "fastest of %d:\n\n",
                d_files, baf_files, expected, bench_runs(kRounds));
    std::printf("| job | orvex process | ratio | target |\n|---|---:|---:|---|\n");
    std::printf("| command line (`orvex FILES... --out out`) | %.0f ms | 1 | - |\n", line_ms);
    std::printf("| mod (`COMPILE ~folder~`, installed) | %.0f ms | %.2f | <= %.1f%s |\n", mod_ms,
                ratio, kTarget, ratio > kTarget ? " MISSED" : "");
    std::printf("\n%s\n", ratio > kTarget ? "Target missed." : "Target met.");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "compile_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
