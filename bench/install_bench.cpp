// The installer on a game of the size of a big mod install, timed as whole
// orvex processes beside a plain floor for the same disk work:
//   install_bench GAMES_DIR WORK_DIR [COMPONENTS...]
// GAMES_DIR/full is the game orvex-bench-game writes (scripts/bench makes
// it); WORK_DIR receives a copy of it made of hard links per job (the writer
// replaces a file with more than one name, it never writes through one, so
// the generated game is never changed).
//
// Mega-mod: one TP2 of COMPONENTS components (default 1,000 and 500, for the
// growth), each copying 5 files into override/ (two replace override files of
// the game, which are backed up; three are new). Timed: installing all
// (--yes), uninstalling the middle component (the later ones are taken out and
// put back), uninstalling all (--uninstall). Afterwards every file must be the
// game's own again.
//
// Patching: one component copying every creature of five name groups
// (5,039 CREs, COPY_EXISTING_REGEXP) with three WRITE_* patches and one SAY
// each, and the same on two of the groups (2,560 CREs) for the growth.
//
// A job's own cost is its process time less that of `orvex --string 0` (the
// game load every run starts with). The floors are written here with POSIX
// calls alone: they read, change and write the same bytes with the syncs the
// crash-safe order needs (per component: the journal line; the saved copies,
// their folder and the list lines in one barrier; the game files; one
// barrier), which is what the installer is held to.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

extern char** environ;

namespace fs = std::filesystem;
using namespace orvex::bench;

namespace {

void expect(bool ok, const std::string& what) {
  if (!ok) fail("wrong result: " + what);
}

// Rounds of each job, unless ORVEX_BENCH_RUNS says otherwise: the installs
// are seconds each and change the disk, so one round.
constexpr int kRounds = 1;

int count_lines(const fs::path& file, const std::string& wanted) {
  std::ifstream in(file);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) count += line.find(wanted) != std::string::npos;
  return count;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The files of a directory by their upper-cased names: the installer writes
// over a file in whatever case it has on disk.
std::map<std::string, fs::path> by_upper_name(const fs::path& directory) {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    files[upper(entry.path().filename().string())] = entry.path();
  }
  return files;
}

// A copy of the generated game made of hard links, with nothing of an
// earlier job left in it.
void link_game(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links);
}

// --- The floor: plain POSIX calls --------------------------------------------------

class Floor {
 public:
  // Writes `bytes` beside `path` and renames it over; its fsync waits for
  // the next barrier.
  void replace(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".floor-part";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("floor: cannot create " + temporary);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      fail("floor: cannot write " + temporary);
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("floor: cannot rename " + path);
    pending_.push_back(path);
    directories_.push_back(fs::path(path).parent_path().string());
  }
  void remove(const std::string& path) {
    ::unlink(path.c_str());
    directories_.push_back(fs::path(path).parent_path().string());
  }
  // A line appended to a file kept open, synced at the next barrier.
  void append(int fd, const std::string& line) {
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      fail("floor: cannot append");
    }
    if (std::find(streams_.begin(), streams_.end(), fd) == streams_.end()) streams_.push_back(fd);
  }
  // Every sync waiting: the files and their folders, by one fsync each or,
  // past one, by syncing the file system (all of them are on the game's),
  // which is what the installer does; then the files kept open.
  void barrier() {
    std::sort(directories_.begin(), directories_.end());
    directories_.erase(std::unique(directories_.begin(), directories_.end()), directories_.end());
    if (pending_.size() + directories_.size() > 1) {
      sync_path(directories_.empty() ? pending_.front() : directories_.front(), O_RDONLY, true);
    } else {
      for (const std::string& path : pending_) sync_path(path, O_RDONLY);
      for (const std::string& directory : directories_) sync_path(directory, O_RDONLY | O_DIRECTORY);
    }
    for (int fd : streams_) ::fsync(fd);
    pending_.clear();
    directories_.clear();
    streams_.clear();
  }

 private:
  static void sync_path(const std::string& path, int flags, bool whole = false) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    whole ? ::syncfs(fd) : ::fsync(fd);
    ::close(fd);
  }
  std::vector<std::string> pending_;
  std::vector<std::string> directories_;
  std::vector<int> streams_;
};

// One file of a component: where it goes and what it holds.
struct FileWrite {
  std::string target;  // relative to the game
  std::string bytes;
};

// Installing components the crash-safe way: per component a journal line
// (synced), the saved copies and list lines (one barrier), the files (one
// barrier).
void floor_install(const fs::path& game, const std::vector<std::vector<FileWrite>>& components,
                   int first) {
  Floor floor;
  const std::string journal = (game / "floor.journal").string();
  int journal_fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  for (size_t c = 0; c < components.size(); ++c) {
    const int number = first + static_cast<int>(c);
    floor.append(journal_fd, "install " + std::to_string(number) + "\n");
    floor.barrier();
    const fs::path backup = game / "floor-backup" / std::to_string(number);
    fs::create_directories(backup);
    const std::string list = (backup / "LIST").string();
    int list_fd = ::open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (const FileWrite& file : components[c]) {
      const fs::path target = game / file.target;
      if (fs::exists(target)) {
        floor.replace((backup / target.filename()).string(), read_bytes(target));
      }
      floor.append(list_fd, file.target + "\n");
    }
    floor.barrier();
    for (const FileWrite& file : components[c]) floor.replace((game / file.target).string(), file.bytes);
    floor.barrier();
    ::close(list_fd);
  }
  ::close(journal_fd);
}

// Removing components, newest first: the journal line, every file put back
// from its copy or deleted (one barrier), the copies and the list deleted.
void floor_uninstall(const fs::path& game, const std::vector<std::vector<FileWrite>>& components,
                     int first) {
  Floor floor;
  const std::string journal = (game / "floor.journal").string();
  int journal_fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  for (size_t c = components.size(); c-- > 0;) {
    const int number = first + static_cast<int>(c);
    floor.append(journal_fd, "remove " + std::to_string(number) + "\n");
    floor.barrier();
    const fs::path backup = game / "floor-backup" / std::to_string(number);
    for (const FileWrite& file : components[c]) {
      const fs::path saved = backup / fs::path(file.target).filename();
      if (fs::exists(saved)) {
        floor.replace((game / file.target).string(), read_bytes(saved));
      } else {
        floor.remove((game / file.target).string());
      }
    }
    floor.barrier();
    for (const FileWrite& file : components[c]) {
      const fs::path saved = backup / fs::path(file.target).filename();
      if (fs::exists(saved)) floor.remove(saved.string());
    }
    floor.remove((backup / "LIST").string());
    floor.barrier();
  }
  ::close(journal_fd);
}

// --- The mega-mod --------------------------------------------------------------------

// Deterministic contents of one file of the mod: an ITM header and filler.
std::string mod_file_bytes(int component, int index) {
  std::string bytes = "ITM V1  ";
  const size_t size = 2048 + static_cast<size_t>((component * 37 + index * 911) % 2048);
  uint32_t state = static_cast<uint32_t>(component * 5 + index + 1) * 2654435761u;
  while (bytes.size() < size) {
    state = state * 1664525u + 1013904223u;
    bytes.push_back(static_cast<char>(state >> 24));
  }
  return bytes;
}

struct MegaMod {
  std::vector<std::vector<FileWrite>> components;
};

// Writes GAME/megamod/ (the TP2, its files and its backup folder).
MegaMod write_mega_mod(const fs::path& game, int count, const std::vector<std::string>& overridden) {
  MegaMod mod;
  std::ostringstream tp2;
  tp2 << "BACKUP ~megamod/backup~\nAUTHOR ~bench@example.com~\n\n";
  for (int c = 0; c < count; ++c) {
    std::vector<FileWrite> files;
    char name[32];
    for (int k = 0; k < 3; ++k) {
      std::snprintf(name, sizeof name, "MM%04d%c.ITM", c, 'A' + k);
      files.push_back({std::string("override/") + name, mod_file_bytes(c, k)});
    }
    for (int k = 0; k < 2; ++k) {
      files.push_back({"override/" + overridden[static_cast<size_t>(2 * c + k)],
                       mod_file_bytes(c, 3 + k)});
    }
    tp2 << "BEGIN ~Part " << c << "~\nCOPY";
    for (size_t k = 0; k < files.size(); ++k) {
      const std::string source = "megamod/files/" + std::to_string(c) + "/" +
                                 fs::path(files[k].target).filename().string();
      write_bytes(game / source, files[k].bytes);
      tp2 << " ~" << source << "~ ~" << files[k].target << "~";
    }
    tp2 << "\n\n";
    mod.components.push_back(std::move(files));
  }
  write_bytes(game / "megamod" / "megamod.tp2", tp2.str());
  fs::create_directories(game / "megamod" / "backup");
  return mod;
}

struct Row {
  std::string job;
  double process = 0;
  double job_ms = 0;
  double floor = 0;
  double limit = 0;  // the ratio target; 0 for none
};

struct Context {
  fs::path source_game;
  fs::path work;
  std::string orvex = ORVEX_BINARY;
  double load_ms = 0;
};

double timed(const std::function<void()>& work) {
  const double start = now_ms();
  work();
  return now_ms() - start;
}

// The fastest of the rounds of `job` (with `setup` untimed before each).
double best_of(const std::function<void()>& setup, const std::function<double()>& job) {
  double best = 1e300;
  for (int round = 0; round < bench_runs(kRounds); ++round) {
    setup();
    best = std::min(best, job());
  }
  return best;
}

std::vector<std::string> override_names(const fs::path& game, size_t wanted) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(game / "override")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  if (names.size() < wanted) fail("the game has too few override files");
  names.resize(wanted);
  return names;
}

std::vector<Row> mega_mod(Context& context, int count) {
  std::fprintf(stderr, "mega-mod of %d components ...\n", count);
  const fs::path game = context.work / ("mega-" + std::to_string(count));
  const std::vector<std::string> overridden =
      override_names(context.source_game, static_cast<size_t>(2 * count));
  MegaMod mod;
  const fs::path log = game / "install.out";
  const fs::path answers = context.work / ("answers-" + std::to_string(count));
  const int middle = count / 2;
  {
    // The high-level menu first: ask about each component.
    std::ofstream out(answers);
    out << "A\n";
    for (int c = 0; c < count; ++c) out << (c == middle ? "U\n" : "N\n");
  }
  const std::vector<std::string> install{context.orvex, "megamod/megamod.tp2", "--yes"};
  const std::vector<std::string> uninstall{context.orvex, "megamod/megamod.tp2", "--uninstall"};
  const std::vector<std::string> ask{context.orvex, "megamod/megamod.tp2"};
  auto setup = [&] {
    link_game(context.source_game, game);
    mod = write_mega_mod(game, count, overridden);
  };
  double install_ms = 1e300, middle_ms = 1e300, all_ms = 1e300;
  for (int round = 0; round < bench_runs(kRounds); ++round) {
    setup();
    install_ms = std::min(install_ms, run_process(install, game, {}, log, true));
    expect(count_lines(game / "Orvex.log", "MEGAMOD.TP2") == count, "every component installed");
    for (const FileWrite& file : mod.components[static_cast<size_t>(count - 1)]) {
      expect(read_bytes(game / file.target) == file.bytes, file.target + " installed");
    }
    middle_ms = std::min(middle_ms, run_process(ask, game, answers, log, true));
    expect(count_lines(game / "Orvex.log", "MEGAMOD.TP2") == count - 1, "the middle one removed");
    for (const FileWrite& file : mod.components[static_cast<size_t>(count - 1)]) {
      expect(read_bytes(game / file.target) == file.bytes, file.target + " put back");
    }
    all_ms = std::min(all_ms, run_process(uninstall, game, {}, log, true));
    expect(count_lines(game / "Orvex.log", "MEGAMOD.TP2") == 0, "every component removed");
    for (const auto& files : mod.components) {
      for (const FileWrite& file : files) {
        const fs::path original = context.source_game / file.target;
        if (fs::exists(original)) {
          expect(read_bytes(game / file.target) == read_bytes(original), file.target + " restored");
        } else {
          expect(!fs::exists(game / file.target), file.target + " deleted");
        }
      }
    }
  }
  // The floors on a fresh copy: install all; take out the later half and the
  // middle one, put the later half back; take out all.
  std::vector<std::vector<FileWrite>> later(mod.components.begin() + middle + 1, mod.components.end());
  std::vector<std::vector<FileWrite>> from_middle(mod.components.begin() + middle,
                                                  mod.components.end());
  double floor_install_ms = 1e300, floor_middle_ms = 1e300, floor_all_ms = 1e300;
  for (int round = 0; round < bench_runs(kRounds); ++round) {
    link_game(context.source_game, game);
    floor_install_ms = std::min(floor_install_ms, timed([&] { floor_install(game, mod.components, 0); }));
    floor_middle_ms = std::min(floor_middle_ms, timed([&] {
                                 floor_uninstall(game, from_middle, middle);
                                 floor_install(game, later, middle + 1);
                               }));
    std::vector<std::vector<FileWrite>> remaining(mod.components.begin(), mod.components.begin() + middle);
    remaining.insert(remaining.end(), later.begin(), later.end());
    floor_all_ms = std::min(floor_all_ms, timed([&] { floor_uninstall(game, remaining, 0); }));
  }
  fs::remove_all(game);
  const std::string size = " (" + std::to_string(count) + " components)";
  return {
      {"install all" + size, install_ms, install_ms - context.load_ms, floor_install_ms, 0},
      {"uninstall the middle one" + size, middle_ms, middle_ms - context.load_ms, floor_middle_ms, 0},
      {"uninstall all" + size, all_ms, all_ms - context.load_ms, floor_all_ms, 0},
  };
}

// --- Patching ------------------------------------------------------------------------

Row patching(Context& context, const std::string& groups, int expected) {
  std::fprintf(stderr, "patching the creatures of groups %s ...\n", groups.c_str());
  const fs::path game = context.work / ("patch-" + groups);
  const fs::path log = game / "install.out";
  const std::string tp2 =
      "BACKUP ~patchmod/backup~\nAUTHOR ~bench@example.com~\n\n"
      "BEGIN ~Every creature~\n"
      "COPY_EXISTING_REGEXP ~[" + groups + "].*\\.CRE~ ~override~\n"
      "  WRITE_LONG 0x10 123456\n  WRITE_SHORT 0x20 77\n  WRITE_BYTE 0x30 5\n"
      "  SAY 0x08 ~A creature the mod changed~\n";
  const std::vector<std::string> install{context.orvex, "patchmod/patchmod.tp2", "--yes",
                                         "--tlkout", "dialog.tlk"};
  double best = 1e300;
  std::vector<std::string> names;
  for (int round = 0; round < bench_runs(kRounds); ++round) {
    link_game(context.source_game, game);
    write_bytes(game / "patchmod" / "patchmod.tp2", tp2);
    fs::create_directories(game / "patchmod" / "backup");
    best = std::min(best, run_process(install, game, {}, log, true));
    expect(count_lines(game / "Orvex.log", "PATCHMOD.TP2") == 1, "the component installed");
    names.clear();
    std::ifstream list(game / "patchmod" / "backup" / "0" / "UNINSTALL.0");
    for (std::string line; std::getline(list, line);) names.push_back(line);
    expect(static_cast<int>(names.size()) == expected,
           std::to_string(names.size()) + " creatures patched, " + std::to_string(expected) +
               " expected");
    const auto written = by_upper_name(game / "override");
    const std::string base = upper(fs::path(names.front()).filename().string());
    expect(written.count(base) == 1, names.front() + " written");
    const std::string sample = read_bytes(written.at(base));
    expect(sample.size() > 0x34 && sample[0x30] == 5, names.front() + " patched");
  }
  // The floor reads the creatures as the install wrote them (files, where the
  // installer extracted most of them from archives), saves the copies of the
  // ones the override folder held, changes the same bytes, writes them, and
  // writes the string table.
  std::vector<std::pair<std::string, std::string>> creatures;
  {
    const auto written = by_upper_name(game / "override");
    for (const std::string& name : names) {
      const std::string base = upper(fs::path(name).filename().string());
      creatures.emplace_back(written.at(base).filename().string(), read_bytes(written.at(base)));
    }
  }
  double floor = 1e300;
  for (int round = 0; round < bench_runs(kRounds); ++round) {
    link_game(context.source_game, game);
    floor = std::min(floor, timed([&] {
      Floor plain;
      const fs::path backup = game / "floor-backup";
      fs::create_directories(backup);
      int list = ::open((backup / "LIST").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      std::vector<FileWrite> writes;
      for (const auto& [name, patched] : creatures) {
        const fs::path target = game / "override" / name;
        std::string bytes = fs::exists(target) ? read_bytes(target) : patched;
        if (fs::exists(target)) plain.replace((backup / target.filename()).string(), bytes);
        plain.append(list, name + "\n");
        std::memcpy(&bytes[0x10], &patched[0x10], 4);
        std::memcpy(&bytes[0x20], &patched[0x20], 2);
        bytes[0x30] = patched[0x30];
        std::memcpy(&bytes[0x08], &patched[0x08], 4);
        writes.push_back({"override/" + name, std::move(bytes)});
      }
      plain.barrier();
      for (const FileWrite& write : writes) plain.replace((game / write.target).string(), write.bytes);
      plain.replace((game / "dialog.tlk").string(), read_bytes(game / "dialog.tlk"));
      plain.barrier();
      ::close(list);
    }));
  }
  fs::remove_all(game);
  return {"patch " + std::to_string(expected) + " creatures", best, best - context.load_ms, floor,
          3.0};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: install_bench GAMES_DIR WORK_DIR [COMPONENTS...]\n");
    return 2;
  }
  try {
    Context context;
    context.source_game = fs::absolute(fs::path(argv[1]) / "full" / "game");
    context.work = fs::absolute(argv[2]);
    fs::create_directories(context.work);
    if (!fs::exists(context.source_game / "chitin.key")) {
      fail("no generated game in " + context.source_game.string() + " (run orvex-bench-game)");
    }
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 500};

    // The game load every run starts with.
    context.load_ms = best_of([] {}, [&] {
      return run_process({context.orvex, "--string", "0"}, context.source_game, {},
                         context.work / "load.out", true);
    });

    std::vector<std::vector<Row>> mega;
    for (int size : sizes) mega.push_back(mega_mod(context, size));
    std::vector<Row> patch{patching(context, "EGHKO", 5039), patching(context, "GO", 2560)};

    std::printf("\nGame load (`orvex --string 0`, subtracted from every job): %s\n\n",
                ms(context.load_ms).c_str());
    std::printf("| job | orvex process | orvex job | floor | ratio | target |\n");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    std::vector<std::string> missed;
    auto print = [&](const Row& row) {
      const double ratio = row.job_ms / std::max(row.floor, 0.1);
      std::string target = row.limit > 0 ? "<= " + fixed(row.limit, 1) : "-";
      if (row.limit > 0 && ratio > row.limit) {
        target += " MISSED";
        missed.push_back(row.job + ": ratio " + fixed(ratio, 2));
      }
      std::printf("| %s | %s | %s | %s | %s | %s |\n", row.job.c_str(), ms(row.process).c_str(),
                  ms(row.job_ms).c_str(), ms(row.floor).c_str(), fixed(ratio, 2).c_str(),
                  target.c_str());
    };
    for (const auto& rows : mega) {
      for (const Row& row : rows) print(row);
    }
    for (const Row& row : patch) print(row);

    // Growth: the largest mega-mod against the smallest, the patching of
    // 5,039 creatures against 2,560. Linear allows 2.5 at twice the size.
    std::printf("\n| growth | orvex job | floor | linear |\n|---|---:|---:|---|\n");
    auto growth = [&](const Row& big, const Row& small, double size_ratio) {
      const double g = big.job_ms / std::max(small.job_ms, 0.1);
      const double f = big.floor / std::max(small.floor, 0.1);
      const bool linear = g <= 1.25 * size_ratio || g <= 1.1 * f;
      if (!linear) missed.push_back(big.job + ": grows x" + fixed(g, 2));
      std::printf("| %s | x%s | x%s | %s |\n", big.job.c_str(), fixed(g, 2).c_str(),
                  fixed(f, 2).c_str(), linear ? "yes" : "NO (MISSED)");
    };
    if (mega.size() >= 2) {
      const double size_ratio = static_cast<double>(sizes.front()) / sizes.back();
      for (size_t i = 0; i < mega.front().size(); ++i) {
        growth(mega.front()[i], mega.back()[i], size_ratio);
      }
    }
    growth(patch[0], patch[1], 5039.0 / 2560.0);
    std::printf("\n%s\n", missed.empty() ? "All targets met." : "Targets missed:");
    for (const auto& line : missed) std::printf("- %s\n", line.c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "install_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
