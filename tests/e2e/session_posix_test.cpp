// Random installer sessions against a model. Three overlapping sample mods
// (fixtures/session_mods.h) are installed, removed and re-installed in
// random runs of the real program; after every run the game must be
// exactly what a clean install of the components Orvex.log names, in log
// order and in a fresh game, makes of it: every file of override/, every
// backup folder (uninstall lists and saved copies), the log's entries.
// Strrefs of new strings depend on what was ever added to dialog.tlk, so
// items are compared with their name strrefs read as texts.
//
// Also here: a TP2 whose backup folder is another installed TP2's is
// refused, and a run killed at any operation leaves, after the next run's
// recovery, no temporary file beside any target.
//
// A failing session prints its seed; ORVEX_SESSION_SEED=N runs that one
// session alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/program_runs.h"
#include "fixtures/session_mods.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::session_mods;

constexpr int kSessions = 20;
constexpr int kRunsPerSession = 4;

// A component named by Orvex.log: the mod's index in session_mods().
struct Entry {
  int mod = 0;
  int component = 0;
  bool operator==(const Entry&) const = default;
};

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string describe(const std::vector<Entry>& entries) {
  std::string text;
  for (const Entry& e : entries) {
    text += (text.empty() ? "" : " ") + std::string(1, static_cast<char>('A' + e.mod)) +
            std::to_string(e.component);
  }
  return text.empty() ? "(nothing)" : text;
}

// The installed components of Orvex.log, in its order.
std::vector<Entry> log_entries(const fs::path& game) {
  std::vector<Entry> entries;
  if (!fs::exists(game / "Orvex.log")) return entries;
  std::istringstream in(read_bytes(game / "Orvex.log"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '~') continue;
    const size_t end = line.find('~', 1);
    const std::string tp2 = line.substr(1, end - 1);
    const int component = std::stoi(line.substr(line.rfind('#') + 1));
    int mod = -1;
    for (size_t m = 0; m < session_mods().size(); ++m) {
      if (upper_ascii(session_mods()[m].tp2) == tp2) mod = static_cast<int>(m);
    }
    entries.push_back(Entry{mod, component});
  }
  return entries;
}

uint32_t le32_at(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// The texts of a TLK V1 string table, by strref.
std::vector<std::string> tlk_texts(const std::string& bytes) {
  std::vector<std::string> texts;
  if (bytes.size() < 18 || bytes.compare(0, 8, "TLK V1  ") != 0) return texts;
  const uint32_t count = le32_at(bytes, 0x0A), base = le32_at(bytes, 0x0E);
  for (uint32_t i = 0; i < count && 18 + 26 * (i + 1) <= bytes.size(); ++i) {
    const size_t record = 18 + 26 * static_cast<size_t>(i);
    const size_t offset = base + le32_at(bytes, record + 18), length = le32_at(bytes, record + 22);
    texts.push_back(offset + length <= bytes.size() ? bytes.substr(offset, length) : "?");
  }
  return texts;
}

// What is compared of a game: its files by path, with each item's two name
// strrefs (0x08, 0x0C) replaced by their texts.
using Files = std::map<std::string, std::string>;

struct Snapshot {
  Files files;
  std::vector<std::string> leftovers;  // temporaries, a journal
};

// A backup folder counts by its uninstall lists and the saved copies they
// name: a copy no list names is never restored (a run stopped between a copy
// and its line leaves one, and the next installation replaces it).
Snapshot snapshot(const fs::path& game) {
  Snapshot shot;
  const std::vector<std::string> texts =
      tlk_texts(fs::exists(game / "dialog.tlk") ? read_bytes(game / "dialog.tlk") : "");
  auto text_of = [&](uint32_t strref) {
    return strref < texts.size() ? "<" + texts[strref] + ">" : "<#" + std::to_string(strref) + ">";
  };
  auto add = [&](const fs::path& path) {
    const std::string name = fs::relative(path, game).generic_string();
    std::string bytes = read_bytes(path);
    if (upper_ascii(name).ends_with(".ITM") && bytes.size() >= 0x10) {
      bytes = bytes.substr(0, 8) + text_of(le32_at(bytes, 8)) + text_of(le32_at(bytes, 12)) +
              bytes.substr(0x10);
    }
    shot.files[name] = std::move(bytes);
  };
  for (const auto& entry : fs::directory_iterator(game / "override")) {
    if (entry.is_regular_file()) add(entry.path());
  }
  for (const auto& mod : session_mods()) {
    const fs::path backup = game / fs::path(mod.tp2).parent_path() / "backup";
    for (int c = 0; c < mod.components; ++c) {
      const fs::path folder = backup / std::to_string(c);
      const fs::path list = folder / ("UNINSTALL." + std::to_string(c));
      if (!fs::exists(list)) continue;
      add(list);
      std::istringstream names(read_bytes(list));
      for (std::string name; std::getline(names, name);) {
        const fs::path saved = folder / fs::path(name).filename();
        if (fs::exists(saved)) add(saved);
      }
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".orvex-") != std::string::npos || name == "Orvex.journal") {
      shot.leftovers.push_back(fs::relative(entry.path(), game).generic_string());
    }
  }
  return shot;
}

// The names that differ between two snapshots, for the failure message.
std::string differences(const Files& actual, const Files& expected) {
  std::string text;
  for (const auto& [name, bytes] : actual) {
    auto found = expected.find(name);
    if (found == expected.end()) text += "  extra " + name + "\n";
    else if (found->second != bytes) text += "  differs " + name + "\n";
  }
  for (const auto& [name, bytes] : expected) {
    if (!actual.count(name)) text += "  missing " + name + "\n";
  }
  return text;
}

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(program.make_sample_game(fresh), 0);
    testing::write_session_mods(fresh);
  }

  // Runs one mod's installer in the game with the answers.
  testing::ChildOutcome install(const fs::path& game, int mod, const std::string& answers,
                                std::vector<std::string> environment = {}) {
    return program.orvex(
        game, {session_mods()[mod].tp2, "--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"},
        answers, environment);
  }

  fs::path copy_of_fresh(const std::string& name) {
    const fs::path game = root / name;
    fs::remove_all(game);
    fs::copy(fresh, game, fs::copy_options::recursive);
    return game;
  }

  // The snapshot of a clean install of `entries` in their order: one run per
  // stretch of one mod's components in increasing order. Every stretch's
  // game is kept, so that a model shares the runs of its longest known
  // beginning.
  const Snapshot& model(const std::vector<Entry>& entries) {
    std::vector<size_t> ends{0};  // where each stretch ends
    for (size_t i = 1; i <= entries.size(); ++i) {
      if (i == entries.size() || entries[i].mod != entries[i - 1].mod ||
          entries[i].component <= entries[i - 1].component) {
        ends.push_back(i);
      }
    }
    auto key_of = [&](size_t end) {
      return describe(std::vector<Entry>(entries.begin(), entries.begin() + static_cast<long>(end)));
    };
    if (!models.count(key_of(0))) models[key_of(0)] = Model{fresh, snapshot(fresh)};
    size_t known = ends.size() - 1;
    while (!models.count(key_of(ends[known]))) --known;
    for (size_t s = known + 1; s < ends.size(); ++s) {
      const fs::path game = root / ("model-" + std::to_string(models.size()));
      fs::copy(models.at(key_of(ends[s - 1])).game, game, fs::copy_options::recursive);
      const int mod = entries[ends[s - 1]].mod;
      std::string answers;
      for (int c = 0; c < session_mods()[mod].components; ++c) {
        bool in_stretch = false;
        for (size_t i = ends[s - 1]; i < ends[s]; ++i) in_stretch = in_stretch || entries[i].component == c;
        answers += in_stretch ? "y\n" : "n\n";
      }
      const testing::ChildOutcome outcome = install(game, mod, answers);
      EXPECT_EQ(outcome.status.value_or(-1), 0) << "model " << key_of(ends[s]) << "\n" << outcome.out;
      EXPECT_EQ(describe(log_entries(game)), key_of(ends[s]));
      models[key_of(ends[s])] = Model{game, snapshot(game)};
    }
    return models.at(key_of(ends.back())).shot;
  }

  // Checks a game against the model of its log; returns false on a
  // difference (the message says which files).
  bool matches_model(const fs::path& game, const std::string& context) {
    const std::vector<Entry> entries = log_entries(game);
    const Snapshot actual = snapshot(game);
    const Snapshot& expected = model(entries);
    EXPECT_EQ(actual.leftovers, std::vector<std::string>()) << context;
    EXPECT_TRUE(actual.files == expected.files)
        << context << "\nlog: " << describe(entries) << "\n"
        << differences(actual.files, expected.files);
    return !::testing::Test::HasFailure();
  }

  // One random session: runs of random mods with random answers, each run
  // checked against the model.
  void session(uint32_t seed) {
    std::mt19937 random(seed);
    const fs::path game = copy_of_fresh("session");
    std::string history;
    for (int r = 0; r < kRunsPerSession; ++r) {
      const int mod = static_cast<int>(random() % session_mods().size());
      const std::vector<Entry> before = log_entries(game);
      std::string answers;
      while (answers.find_first_not_of("n\n") == std::string::npos) {
        answers.clear();
        for (int c = 0; c < session_mods()[mod].components; ++c) {
          bool installed = false;
          for (const Entry& e : before) installed = installed || (e.mod == mod && e.component == c);
          // Installed: no change, uninstall or re-install; else yes or no.
          const uint32_t roll = random() % 4;
          answers += installed ? (roll < 2 ? "n\n" : roll == 2 ? "u\n" : "r\n")
                               : (roll < 2 ? "y\n" : "n\n");
        }
      }
      std::string shown = answers;
      for (char& c : shown) c = c == '\n' ? ' ' : c;
      history += "  run " + std::to_string(r + 1) + ": " + session_mods()[mod].tp2 + " answers " +
                 shown + "on " + describe(before) + "\n";
      const testing::ChildOutcome outcome = install(game, mod, answers);
      const std::string context = "session seed " + std::to_string(seed) +
                                  " (replay: ORVEX_SESSION_SEED=" + std::to_string(seed) + ")\n" +
                                  history;
      ASSERT_EQ(outcome.status.value_or(-1), 0) << context << outcome.out;
      if (!matches_model(game, context + "output of the last run:\n" + outcome.out)) return;
      ++runs;
    }
  }

  struct Model {
    fs::path game;
    Snapshot shot;
  };
  testing::ProgramRuns program{"sessions"};
  const fs::path root = program.root();
  const fs::path fresh = root / "fresh";
  std::map<std::string, Model> models;  // by the entries installed
  int runs = 0;
};

TEST_F(Sessions, RandomInstallsAndRemovalsLeaveACleanInstallOfWhatTheLogNames) {
  if (const char* replay = std::getenv("ORVEX_SESSION_SEED")) {
    session(static_cast<uint32_t>(std::stoul(replay)));
    return;
  }
  for (uint32_t seed = 1; seed <= kSessions && !HasFailure(); ++seed) session(seed);
  std::cerr << kSessions << " sessions, " << runs << " runs checked against " << models.size()
            << " clean installs\n";
}

// A TP2 whose backup folder is another installed TP2's, however it is
// spelled, is refused before anything is written; the other mod's lists stay
// and still remove it.
TEST_F(Sessions, ABackupFolderOfAnotherInstalledModIsRefused) {
  const Snapshot original = snapshot(fresh);
  const struct {
    const char* backup;
    bool link;  // delta/backup is a link to alpha's folder
  } cases[] = {
      {"alpha/backup", false},
      {"ALPHA\\Backup\\", false},
      {"./alpha//backup/", false},
      {"delta/backup", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backup);
    const fs::path game = copy_of_fresh("shared");
    fs::create_directories(game / "delta");
    if (c.link) fs::create_directory_symlink("../alpha/backup", game / "delta/backup");
    testing::write_bytes(game / "delta/delta.tp2",
                         std::string("BACKUP ~") + c.backup +
                             "~\nAUTHOR ~delta@example.com~\nBEGIN ~Delta sword~\n"
                             "COPY_EXISTING ~SW1H01.ITM~ ~override~\n  WRITE_LONG 0x34 4444\n");
    ASSERT_EQ(install(game, 0, "y\ny\nn\n").status.value_or(-1), 0);
    const Snapshot installed = snapshot(game);
    const testing::ChildOutcome refused =
        program.orvex(game, {"delta/delta.tp2"}, "y\n");
    EXPECT_EQ(refused.status.value_or(-1), 4) << refused.out;
    EXPECT_NE(refused.out.find("ERROR: the backup folder [" + std::string(c.backup) +
                               "] of [delta/delta.tp2] is also that of [ALPHA/ALPHA.TP2], which "
                               "is installed"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(describe(log_entries(game)), "A0 A1");
    EXPECT_TRUE(snapshot(game).files == installed.files)
        << differences(snapshot(game).files, installed.files);
    ASSERT_EQ(install(game, 0, "u\nu\n").status.value_or(-1), 0);
    EXPECT_TRUE(snapshot(game).files == original.files)
        << differences(snapshot(game).files, original.files);
    if (c.link) fs::remove(game / "delta/backup");
  }
}

// A run killed at any operation that changes the disk may leave a temporary
// file beside the target it was writing; the next run's recovery removes it
// with the rest of the interrupted run, also when the target is gone.
TEST_F(Sessions, RecoveryLeavesNoTemporaryOfTheKilledRun) {
  using Runs = std::vector<std::pair<int, std::string>>;  // (mod, answers)
  const struct {
    const char* name;
    Runs before;  // the runs that make the start
    int mod;
    std::string answers;
    Runs after;  // the runs after the recovery
  } sweeps[] = {
      {"installing", {}, 0, "y\ny\nn\n", {}},
      {"removing from the middle", {{0, "y\nn\nn\n"}, {1, "n\nn\ny\n"}}, 0, "u\nn\nn\n", {}},
      // A copy of beta's table saved by the killed run must not come back
      // as the original of a later installation that finds no table.
      {"installing over another mod",
       {{1, "n\nn\ny\n"}},
       0,
       "n\nn\ny\n",
       {{1, "n\nn\nu\n"}, {0, "n\nn\ny\n"}, {0, "n\nn\nu\n"}}},
  };
  for (const auto& sweep : sweeps) {
    SCOPED_TRACE(sweep.name);
    const fs::path start = copy_of_fresh("start");
    for (const auto& [mod, answers] : sweep.before) {
      ASSERT_EQ(install(start, mod, answers).status.value_or(-1), 0);
    }
    const fs::path reference = root / "reference";
    fs::remove_all(reference);
    fs::copy(start, reference, fs::copy_options::recursive);
    const testing::ChildOutcome unfaulted = install(reference, sweep.mod, sweep.answers);
    ASSERT_EQ(unfaulted.status.value_or(-1), 0) << unfaulted.out;
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 2000) << "the run never got through";
      const fs::path work = root / "work";
      fs::remove_all(work);
      fs::copy(start, work, fs::copy_options::recursive);
      const testing::ChildOutcome killed =
          install(work, sweep.mod, sweep.answers, {"ORVEX_FAULT_AT=" + std::to_string(n)});
      const bool through = killed.status == unfaulted.status && killed.out == unfaulted.out;
      // At the end of its input the next run only recovers.
      const testing::ChildOutcome next = install(work, sweep.mod, "");
      ASSERT_TRUE(next.status) << "kill " << n << ": " << next.failure;
      for (const auto& [mod, answers] : sweep.after) {
        ASSERT_EQ(install(work, mod, answers).status.value_or(-1), 0) << "kill " << n;
      }
      if (!matches_model(work, "killed at operation " + std::to_string(n) + "\n" + next.out)) return;
      if (through) break;
    }
  }
}

}  // namespace
}  // namespace orvex
