// The installer's journal.
#include "installer/journal.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>
#include <vector>

#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "installer/game_files.h"
#include "installer/install_log.h"
#include "installer/installer_state.h"
#include "installer/saved_strings.h"
#include "installer/uninstall.h"
#include "resources/tlk.h"
#include "platform/text_file.h"

namespace orvex {

namespace {

const char* event_word(JournalEvent event) {
  switch (event) {
    case JournalEvent::kInstall:
      return "install";
    case JournalEvent::kRemove:
      return "remove";
    case JournalEvent::kRestored:
      return "restored";
    case JournalEvent::kKept:
      return "kept";
  }
  return "?";
}

void append_line(Run& run, const std::string& line) {
  auto& journal = installer_state(run).journal;
  if (!journal) {
    journal = open_stream_for_writing(run, kJournalName, platform::WriteMode::kTruncate);
  }
  std::ostream& out = journal->stream();
  out << line << '\n';
  out.flush();
  if (!out) throw Failure(std::string("cannot write the journal [") + kJournalName + "]");
  journal->sync();
}

// kStrings is the strings line of a removal; its payload is the saved-
// strings file (backup is empty).
enum class RecordKind { kInstall, kRemove, kRestored, kKept, kStrings };

struct Record {
  RecordKind event;
  std::string tp2;
  int component = 0;
  std::string backup;
  std::string payload;
};

void check_field(const std::string& field) {
  if (std::any_of(field.begin(), field.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    throw Failure("[" + field + "] holds a control character; it cannot be installed");
  }
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The folders where a killed run may have left a temporary file beside a
// target (TARGET.orvex-PID-N.part): the game folder (the log, the journal,
// the string tables), the backup folder of every component the journal
// names and the folders of the files their lists name. Read before recovery
// deletes the lists.
std::set<std::string> folders_written_by(Run& run, const std::vector<Record>& records) {
  std::set<std::string> folders{"."};
  for (const Record& r : records) {
    if (r.backup.empty()) continue;  // a strings line names no folder
    folders.insert(component_backup_directory(r.backup, r.component));
    if (!has_uninstall_list(run, r.backup, r.component)) continue;
    try {
      for (const std::string& name : read_uninstall_list(run, r.backup, r.component)) {
        checked_game_path(name);  // never a folder outside the game
        const size_t slash = name.find_last_of("/\\");
        folders.insert(slash == std::string::npos ? "." : name.substr(0, slash));
      }
    } catch (const std::exception&) {
      // An unreadable list, or one naming a file outside the game, is
      // reported by the recovery itself.
    }
  }
  return folders;
}

// A killed write leaves its temporary until the target is written again,
// which for a file the recovery deleted is never: they go once the game is
// back as the log says.
void remove_stale_temporaries(Run& run, const std::set<std::string>& folders) {
  for (const std::string& folder : folders) run.fs.remove_stale_temporaries_in(folder);
}

}  // namespace

std::string journal_hash(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return format("%016llx", static_cast<unsigned long long>(hash));
}

namespace {

constexpr uint64_t kWordFactor = 0xc2b2ae3d27d4eb4full;
constexpr uint64_t kStateFactor = 0x9e3779b97f4a7c15ull;

uint64_t rotate_left(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// The word of 8 bytes read as little-endian, whatever the machine, so that a
// journal means the same everywhere.
uint64_t load_word(const unsigned char* bytes) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
}

}  // namespace

void BlockHash::mix_word(uint64_t word) {
  // The product of the word is off the chain of dependent steps, which is
  // an add, a rotation and one multiply per word; the rotation brings the
  // high bits of each step back down, so that no two flipped bits cancel.
  state_ = rotate_left(state_ + word * kWordFactor, 31) * kStateFactor;
}

void BlockHash::add(std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  length_ += left;
  if (pending_size_ > 0) {
    const size_t taken = std::min(left, sizeof pending_ - pending_size_);
    std::memcpy(pending_ + pending_size_, at, taken);
    pending_size_ += taken;
    at += taken;
    left -= taken;
    if (pending_size_ < sizeof pending_) return;
    mix_word(load_word(pending_));
    pending_size_ = 0;
  }
  for (; left >= 8; at += 8, left -= 8) mix_word(load_word(at));
  std::memcpy(pending_, at, left);
  pending_size_ = left;
}

std::string BlockHash::hex() const {
  uint64_t hash = state_;
  for (size_t i = 0; i < pending_size_; ++i) {
    hash = rotate_left(hash ^ (pending_[i] * kWordFactor), 11) * kStateFactor;
  }
  // The length tells apart inputs that differ only by trailing NULs; the
  // final mixing spreads every bit of the state over all 64.
  hash ^= length_;
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebull;
  hash ^= hash >> 31;
  return format("%016llx", static_cast<unsigned long long>(hash));
}

std::string string_table_hash(const StringTable& table) {
  BlockHash hash;
  encode_string_table(table, [&](std::string_view block) { hash.add(block); });
  return hash.hex();
}

void journal_note(Run& run, JournalEvent event, const std::string& tp2, int component,
                  const std::string& backup) {
  check_field(tp2);
  check_field(backup);
  append_line(run, std::string(event_word(event)) + "\t" + tp2 + "\t" + std::to_string(component) +
                       "\t" + backup);
}

void journal_strings(Run& run, const std::string& tp2, int component, std::string_view saved) {
  check_field(tp2);
  append_line(run, "strings\t" + tp2 + "\t" + std::to_string(component) + "\t" + to_hex(saved));
}

void journal_tables(Run& run, bool female, const StringTable& table) {
  if (!journal_open(run)) return;
  journal_tables(run, female, string_table_hash(table));
}

void journal_tables(Run& run, bool female, const std::string& hash) {
  if (!journal_open(run)) return;
  append_line(run, std::string("tables\t") + (female ? "female" : "male") + "\t" + hash);
}

bool journal_open(Run& run) { return installer_state(run).journal != nullptr; }

void journal_commit(Run& run, std::string_view log_text) {
  if (!installer_state(run).journal) return;  // nothing was changed
  append_line(run, "commit\t" + journal_hash(log_text));
}

void journal_finish(Run& run) {
  auto& journal = installer_state(run).journal;
  if (!journal) return;
  journal->close();
  journal.reset();
  run.fs.remove_file(kJournalName);
}

namespace {

using ComponentKey = std::pair<std::string, int>;

ComponentKey key_of(const Record& r) {
  return ComponentKey(upper(final_component(r.tp2)), r.component);
}

// Whether the table loaded from `path` is the one the run wrote: its bytes
// hash to what the run's tables line announced.
bool written_by_run(Run& run, const std::optional<std::string>& hash, const std::string& path) {
  if (!hash) return false;
  auto info = run.fs.stat(path);
  if (!info || !info->is_regular) return false;
  // Read in blocks, as the table was hashed when it was written: the file
  // is tens of megabytes.
  auto file = run.fs.open_input(path);
  std::string block(size_t{1} << 20, '\0');
  BlockHash read_hash;
  while (size_t got = file->read(block.data(), block.size())) {
    read_hash.add(std::string_view(block.data(), got));
  }
  return read_hash.hex() == *hash;
}

// Brings the loaded string tables to what the game must hold once the run is
// undone (journal.h), and writes those that changed where they were loaded
// from.
void recover_strings(Run& run, LoadedGame& game, const std::vector<Record>& records,
                     const std::optional<std::string>& male_hash,
                     const std::optional<std::string>& female_hash) {
  const bool male_written = written_by_run(run, male_hash, game.male_path);
  const bool female_written = game.female && written_by_run(run, female_hash, game.female_path);
  const bool was_male_modified = game.male_modified, was_female_modified = game.female_modified;
  game.male_modified = game.female_modified = false;

  if (male_written || female_written) {
    // The installations the run left in place, newest first; one whose
    // files were restored later in the journal is undone already.
    std::set<ComponentKey> restored_later;
    for (size_t k = records.size(); k-- > 0;) {
      const Record& r = records[k];
      if (r.event == RecordKind::kRestored) restored_later.insert(key_of(r));
      if (r.event != RecordKind::kInstall || restored_later.erase(key_of(r))) continue;
      if (auto saved = read_saved_strings(run, r.backup, r.component)) {
        put_back_strings(game, *saved, male_written, female_written);
      }
    }
  }
  if (!male_written || !female_written) {
    // Removals of components installed before the run (a component whose
    // first event is its removal), oldest first.
    std::set<ComponentKey> seen;
    for (size_t k = 0; k < records.size(); ++k) {
      const Record& r = records[k];
      if (!seen.insert(key_of(r)).second || r.event != RecordKind::kRemove) continue;
      const Record* next = nullptr;
      for (size_t j = k + 1; j < records.size() && !next; ++j) {
        if (key_of(records[j]) == key_of(r)) next = &records[j];
      }
      std::optional<std::vector<SavedString>> saved;
      if (!next) {
        // Stopped before the entries were put back: the file is still there.
        saved = read_saved_strings(run, r.backup, r.component);
      } else if (next->event == RecordKind::kStrings) {
        std::optional<std::string> bytes = from_hex(next->payload);
        if (!bytes) throw Failure(std::string("the journal [") + kJournalName + "] is damaged");
        saved = decode_saved_strings(*bytes, kJournalName);
      }
      // A removal that failed (kept) or put back no entry leaves them.
      if (saved) put_back_strings(game, *saved, !male_written, !female_written);
    }
  }

  auto write = [&](const std::string& path, const StringTable& table, bool& modified) {
    if (!modified) return;
    auto info = run.fs.stat(path);
    if (info && info->is_regular) {
      auto out = open_for_writing(run, path, FileFormat::kBinary, Backup::kNo, FileRole::kGameFile);
      write_string_table(run, path, table, *out);
      modified = false;
    }
  };
  write(game.male_path, game.male, game.male_modified);
  if (game.female) write(game.female_path, *game.female, game.female_modified);
  game.male_modified = game.male_modified || was_male_modified;
  game.female_modified = game.female_modified || was_female_modified;
}

}  // namespace

void recover_interrupted_run(Run& run, LoadedGame& game) {
  auto info = run.fs.stat(kJournalName);
  if (!info) {
    // A run killed while it created the journal left only the journal's
    // temporary file.
    run.fs.remove_stale_temporaries_in(".");
    return;
  }
  const std::string text = run.fs.read_file(kJournalName);
  std::vector<Record> records;
  std::string commit;
  std::optional<std::string> male_hash, female_hash;
  size_t start = 0;
  auto damaged = [] {
    throw Failure(std::string("the journal [") + kJournalName + "] is damaged; it is left as " +
                  "it is and nothing is installed or removed until it is mended or moved away");
  };
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without its line break was being written when the run
    // stopped: nothing was done after it.
    if (end == std::string::npos) break;
    std::vector<std::string> fields = split_tabs(text.substr(start, end - start));
    start = end + 1;
    if (fields.size() == 2 && fields[0] == "commit") {
      commit = fields[1];
      continue;
    }
    if (fields.size() == 3 && fields[0] == "tables") {
      if (fields[1] == "male") male_hash = fields[2];
      else if (fields[1] == "female") female_hash = fields[2];
      else damaged();
      continue;
    }
    std::optional<int32_t> number = fields.size() == 4 ? parse_integer(fields[2]) : std::nullopt;
    if (!number) damaged();
    Record record{RecordKind::kInstall, fields[1], *number, fields[3], {}};
    if (fields[0] == "install") record.event = RecordKind::kInstall;
    else if (fields[0] == "remove") record.event = RecordKind::kRemove;
    else if (fields[0] == "restored") record.event = RecordKind::kRestored;
    else if (fields[0] == "kept") record.event = RecordKind::kKept;
    else if (fields[0] == "strings") {
      record.event = RecordKind::kStrings;
      record.payload = std::move(record.backup);
      record.backup.clear();
    } else {
      damaged();
    }
    records.push_back(std::move(record));
  }

  if (!commit.empty()) {
    auto log_info = run.fs.stat(kInstallLogName);
    // As text, the way it was hashed before it was written.
    std::string saved =
        log_info ? platform::text_input(run.fs.read_file(kInstallLogName)) : std::string();
    if (journal_hash(saved) == commit) {
      log_or_print(run, "[%s] of a finished run removed\n", kJournalName);
      run.fs.remove_file(kJournalName);
      remove_stale_temporaries(run, folders_written_by(run, records));
      return;
    }
  }

  log_and_print(run, "\nAn earlier run was interrupted; putting the game back as it was ...\n");
  const std::set<std::string> folders = folders_written_by(run, records);
  // The tables first: the saved entries they need are still in the backup
  // folders, which the file work below empties.
  recover_strings(run, game, records, male_hash, female_hash);
  // Newest event first. `restored_later` holds the components whose last
  // change in the journal is already undone (a finished restore),
  // `kept_later` those whose restore failed and which stay as they are.
  std::set<ComponentKey> restored_later, kept_later, removed;
  for (size_t k = records.size(); k-- > 0;) {
    const Record& r = records[k];
    const ComponentKey key = key_of(r);
    switch (r.event) {
      case RecordKind::kStrings:
        break;
      case RecordKind::kRestored:
        restored_later.insert(key);
        // The files are back; what may be left is the list and the copies.
        if (has_uninstall_list(run, r.backup, r.component)) {
          discard_backup(run, r.backup, r.component,
                         read_uninstall_list(run, r.backup, r.component));
        }
        break;
      case RecordKind::kKept:
        kept_later.insert(key);
        break;
      case RecordKind::kRemove:
        if (kept_later.erase(key)) break;
        if (!restored_later.count(key) && has_uninstall_list(run, r.backup, r.component)) {
          // A restore that did not finish. (Without its list it did: the
          // list is deleted only after every file is back.)
          std::vector<std::string> names = read_uninstall_list(run, r.backup, r.component);
          if (!restore_files(run, r.backup, r.component, names)) {
            throw Failure("cannot restore the files of [" + r.tp2 + "] component " +
                          std::to_string(r.component) + "; the journal is kept for the next try");
          }
          discard_backup(run, r.backup, r.component, names);
          restored_later.insert(key);
        }
        removed.insert(key);
        break;
      case RecordKind::kInstall:
        if (restored_later.erase(key)) {
          // Rolled back already: the component was never installed.
          removed.erase(key);
          break;
        }
        if (has_uninstall_list(run, r.backup, r.component)) {
          std::vector<std::string> names = read_uninstall_list(run, r.backup, r.component);
          if (!restore_files(run, r.backup, r.component, names)) {
            throw Failure("cannot restore the files of [" + r.tp2 + "] component " +
                          std::to_string(r.component) + "; the journal is kept for the next try");
          }
          discard_backup(run, r.backup, r.component, names);
        }
        log_and_print(run, "Rolled back [%s] component %d, which was being installed\n",
                      r.tp2.c_str(), r.component);
        break;
    }
  }
  // Components of the saved log that the interrupted run had taken out are
  // gone from the game now.
  auto& log = installer_state(run).log;
  for (auto it = log.begin(); it != log.end();) {
    ComponentKey key(upper(final_component(it->tp2)), it->component);
    if (removed.count(key)) {
      log_and_print(run,
                    "[%s] component %d was taken out by the interrupted run: install it again "
                    "to have it back\n",
                    it->tp2.c_str(), it->component);
      it = log.erase(it);
    } else {
      ++it;
    }
  }
  save_log(run);
  // The saved entries of what is no longer installed; those of a component
  // that stays (its removal failed) are kept for its next removal.
  for (const Record& r : records) {
    if (r.event == RecordKind::kStrings || is_installed(run, r.tp2, r.component)) continue;
    remove_saved_strings(run, r.backup, r.component);
  }
  remove_stale_temporaries(run, folders);
  run.fs.remove_file(kJournalName);
  log_and_print(run, "The game is as the installation log says.\n");
}

}  // namespace orvex
