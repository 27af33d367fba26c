// The installer's journal "Orvex.journal": what a TP2 run is about to do to
// the game, written down before it does it, so that a run killed at any
// moment (a crash, a power cut) is finished or rolled back by the next one.
// Covered by journal_test.cpp and the crash sweep of the end-to-end tests.
//
// The installation log is the record of what is installed; it is saved once
// per TP2 run, after the string tables (the commit). Until then the changes
// of the run live only in the game files and their backups, and the journal
// says which: one line per event, each synced before the event's first
// write.
//
//   install <TAB> TP2 <TAB> COMPONENT <TAB> BACKUP   a component is about to be installed
//   remove <TAB> TP2 <TAB> COMPONENT <TAB> BACKUP    its files are about to be restored
//   restored <TAB> TP2 <TAB> COMPONENT <TAB> BACKUP  every file is back; its list and
//                                                    saved copies are deleted next
//   kept <TAB> TP2 <TAB> COMPONENT <TAB> BACKUP      a restore failed; the component stays
//   strings <TAB> TP2 <TAB> COMPONENT <TAB> HEX      a removal put back the string-table
//                                                    entries the component had replaced
//                                                    (HEX: its saved-strings file,
//                                                    saved_strings.h), which is deleted next
//   tables <TAB> WHICH <TAB> HASH                    the male or female table (WHICH) is
//                                                    about to be written; HASH is the
//                                                    BlockHash of its new bytes
//   commit <TAB> HASH                                the string tables are written and the
//                                                    log about to be saved; HASH is the
//                                                    FNV-1a hash of its new text
//
// Recovery (recover_interrupted_run, at the start of the installation step):
// a journal ending in a commit whose hash is that of Orvex.log as it is
// finished its work, and is deleted. Otherwise the run is undone, newest
// event first: a component installed by it is restored from its uninstall
// list (its saved copies are never deleted before its "restored" line), a
// removal that did not finish is finished. The components that run removed
// (for good or only to put them back later) are then absent, and the log
// says so; the others are as the last saved log says. Every step is
// idempotent, so a crash during recovery is recovered the same way.
//
// String-table entries lag behind the files: the run changes them in memory
// and writes the tables once, at its end. So recovery first asks of each
// loaded table whether the run wrote it (its bytes hash to the run's
// "tables" line). When it did, the entries of the components the run
// installed are put back, newest first, from their saved-strings files, as
// their files are. When it did not, the table is as the last committed run
// left it, and the removals of committed components are carried out on it,
// oldest first, with the entries of their "strings" lines (or of the
// saved-strings file, for a removal that stopped before writing its line).
// The tables are then written where they were loaded from, before any
// backup is deleted; saved-strings files of components that are no longer
// installed go last, before the journal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/run.h"
#include "resources/load.h"
#include "resources/tlk.h"

namespace orvex {

inline constexpr const char* kJournalName = "Orvex.journal";

enum class JournalEvent { kInstall, kRemove, kRestored, kKept };

// Appends an event and syncs it (the journal is created by the first one).
void journal_note(Run& run, JournalEvent event, const std::string& tp2, int component,
                  const std::string& backup);
// Appends the strings line of a removal: the bytes of the component's saved-
// strings file, before that file is deleted.
void journal_strings(Run& run, const std::string& tp2, int component, std::string_view saved);
// Appends the tables line for a string table about to be written (no-op
// when the run has no journal: it changed no component).
// The table is hashed as it is encoded, never copied whole.
void journal_tables(Run& run, bool female, const StringTable& table);
// The same with the BlockHash (hex) of the new bytes given, for a writer that
// hashes the table as it writes it beside its target and puts it in place
// only after this line.
void journal_tables(Run& run, bool female, const std::string& hash);
// True when the run has a journal open (some component was changed).
bool journal_open(Run& run);
// Appends the commit line for the log text about to be saved.
void journal_commit(Run& run, std::string_view log_text);
// Deletes the journal: the log that was just saved is the truth.
void journal_finish(Run& run);

// Finishes or rolls back what an interrupted run left (see above); the
// installation log must have been read. Fails, keeping the journal, when a
// file cannot be restored.
void recover_interrupted_run(Run& run, LoadedGame& game);

// The 64-bit FNV-1a hash, as the commit line writes it (16 hex digits).
std::string journal_hash(std::string_view text);

// The 64-bit hash of the tables line, fed in pieces of any size and worked
// 8 bytes at a time: a string table of tens of megabytes is hashed as it is
// encoded, or as it is read back, in blocks. The result depends only on the
// bytes fed, never on where the pieces were split.
class BlockHash {
 public:
  void add(std::string_view bytes);
  // The hash of everything added so far, as 16 hex digits; more may be
  // added afterwards.
  std::string hex() const;

 private:
  void mix_word(uint64_t word);

  uint64_t state_ = 0x9e3779b97f4a7c15ull;
  uint64_t length_ = 0;
  // The bytes past the last whole word, waiting for the next piece.
  unsigned char pending_[8] = {};
  size_t pending_size_ = 0;
};

// The hash of the table's TLK bytes, as the tables line writes it.
std::string string_table_hash(const StringTable& table);

}  // namespace orvex
