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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/run.h"
#include "resources/load.h"

namespace orvex {

inline constexpr const char* kJournalName = "Orvex.journal";

enum class JournalEvent { kInstall, kRemove, kRestored, kKept };

// Appends an event and syncs it (the journal is created by the first one).
void journal_note(Run& run, JournalEvent event, const std::string& tp2, int component,
                  const std::string& backup);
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

}  // namespace orvex
