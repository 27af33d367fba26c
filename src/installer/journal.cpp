// The installer's journal.
#include "installer/journal.h"

#include <algorithm>
#include <exception>
#include <set>
#include <vector>

#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "installer/install_log.h"
#include "installer/installer_state.h"
#include "installer/uninstall.h"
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

struct Record {
  JournalEvent event;
  std::string tp2;
  int component = 0;
  std::string backup;
};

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

}  // namespace

std::string journal_hash(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return format("%016llx", static_cast<unsigned long long>(hash));
}

void journal_note(Run& run, JournalEvent event, const std::string& tp2, int component,
                  const std::string& backup) {
  for (const std::string* field : {&tp2, &backup}) {
    if (std::any_of(field->begin(), field->end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      throw Failure("[" + *field + "] holds a control character; it cannot be installed");
    }
  }
  append_line(run, std::string(event_word(event)) + "\t" + tp2 + "\t" + std::to_string(component) +
                       "\t" + backup);
}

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

void recover_interrupted_run(Run& run, LoadedGame&) {
  auto info = run.fs.stat(kJournalName);
  if (!info) return;
  const std::string text = run.fs.read_file(kJournalName);
  std::vector<Record> records;
  std::string commit;
  size_t start = 0;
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
    std::optional<int32_t> number = fields.size() == 4 ? parse_integer(fields[2]) : std::nullopt;
    if (!number) {
      throw Failure(std::string("the journal [") + kJournalName + "] is damaged; it is left as " +
                    "it is and nothing is installed or removed until it is mended or moved away");
    }
    Record record{JournalEvent::kInstall, fields[1], *number, fields[3]};
    if (fields[0] == "install") record.event = JournalEvent::kInstall;
    else if (fields[0] == "remove") record.event = JournalEvent::kRemove;
    else if (fields[0] == "restored") record.event = JournalEvent::kRestored;
    else if (fields[0] == "kept") record.event = JournalEvent::kKept;
    else throw Failure(std::string("the journal [") + kJournalName + "] is damaged");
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
      return;
    }
  }

  log_and_print(run, "\nAn earlier run was interrupted; putting the game back as it was ...\n");
  // Newest event first. `undone` holds the components whose last change in
  // the journal is already undone (a finished restore), `kept` those whose
  // restore failed and which stay as they are.
  using ComponentKey = std::pair<std::string, int>;
  auto key_of = [](const Record& r) { return ComponentKey(upper(final_component(r.tp2)), r.component); };
  std::set<ComponentKey> restored_later, kept_later, removed;
  for (size_t k = records.size(); k-- > 0;) {
    const Record& r = records[k];
    const ComponentKey key = key_of(r);
    switch (r.event) {
      case JournalEvent::kRestored:
        restored_later.insert(key);
        // The files are back; what may be left is the list and the copies.
        if (has_uninstall_list(run, r.backup, r.component)) {
          discard_backup(run, r.backup, r.component,
                         read_uninstall_list(run, r.backup, r.component));
        }
        break;
      case JournalEvent::kKept:
        kept_later.insert(key);
        break;
      case JournalEvent::kRemove:
        if (kept_later.erase(key)) break;
        if (!restored_later.count(key)) {
          // A restore that did not finish.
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
      case JournalEvent::kInstall:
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
  run.fs.remove_file(kJournalName);
  log_and_print(run, "The game is as the installation log says.\n");
}

}  // namespace orvex
