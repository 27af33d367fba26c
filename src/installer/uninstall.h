// Uninstalling: restoring one component's files from its backup folder and
// uninstall list, and removing a component from the middle of the history
// (every later component is taken out first and put back at the end of the
// TP2 run). Covered by uninstall_test.cpp.
//
// The backup folder of component n of a TP2 is BACKUP/n (BACKUP the TP2's
// backup directory). It holds the uninstall list BACKUP/n/UNINSTALL.n, one
// line per file the component wrote, and BACKUP/n/B, the contents of a
// written file B from before the component first wrote it; a listed file
// without a saved copy was created by the component.
//
// BACKUP/n/UNINSTALL.n.TLK holds the string-table entries the component
// replaced, as they were before its first change of each (saved_strings.h);
// removing the component puts them back into the loaded tables, which are
// written at the end of the TP2 run. A folder without it restores no entry.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"
#include "installer/host.h"
#include "installer/tp_records.h"

namespace orvex {

// The backup folder of a component and its uninstall list.
std::string component_backup_directory(const std::string& backup, int component);
std::string uninstall_list_path(const std::string& backup, int component);

// The names of the component's uninstall list, in order (empty lines
// dropped); fails when the list cannot be read.
std::vector<std::string> read_uninstall_list(Run& run, const std::string& backup, int component);
bool has_uninstall_list(Run& run, const std::string& backup, int component);
// Puts every listed file back as its saved copy holds it, or deletes it when
// there is none, through the safe writer; nothing outside the game folder is
// touched (such a name is reported and counts as not restored). True when
// every file is back. Idempotent: the list and the copies stay.
bool restore_files(Run& run, const std::string& backup, int component,
                   const std::vector<std::string>& names);
// Deletes the list, then the saved copies of the listed files (a copy that
// cannot be deleted is a warning: without its list it is never restored).
// Fails only when the list cannot be deleted.
void discard_backup(Run& run, const std::string& backup, int component,
                    const std::vector<std::string>& names);

// Restores the component's files from its list and its saved string-table
// entries into the loaded game, then runs its uninstall commands
// (AT_UNINSTALL, and AT_INTERACTIVE_UNINSTALL when interactive). Entries to
// put back without an output table set (--tlkout) fail the removal before
// anything is touched: they would never reach the disk.
// Every file is restored through the safe writer before the list and the
// saved copies are deleted. Reports and returns false when some file could
// not be restored; the list then stays, for the next try.
bool uninstall_files(Run& run, LoadedGame& game, const tp2::Tp2File& tp2,
                     const std::string& tp2_name, int component, bool interactive);

// Removes the component from the installation log and the game, taking out
// every later installed component first (they become temporarily
// uninstalled). False when something could not be removed.
bool uninstall_component(Run& run, LoadedGame& game, const Host& host, const std::string& tp2_name,
                         int component, bool interactive);

}  // namespace orvex
