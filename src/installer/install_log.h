// The installation log "Orvex.log" in the game folder: which components of
// which TP2 files are installed, oldest first, and the operations on it.
// The grammar of the file is tp_log.h's. Covered by install_log_test.cpp.
//
// Two entries name the same component when their component numbers are equal
// and their TP2 names are, after taking the last path element and upper-
// casing it (so ~A/SETUP-B.TP2~ is setup-b.tp2 of the current folder).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/run.h"
#include "installer/host.h"
#include "installer/tp_log.h"

namespace orvex {

inline constexpr const char* kInstallLogName = "Orvex.log";

// Reads Orvex.log into the installation log. A missing or empty file is an
// empty log. A file that exists but cannot be read or parsed fails, naming
// the file and the position, after its report: the file is kept as it is and
// nothing is installed over a history that could not be read.
void read_log(Run& run);
// Writes the whole log (through the safe writer, synced).
void save_log(Run& run);
// The text save_log writes.
std::string log_file_text(Run& run);

bool same_tp2_name(const std::string& a, const std::string& b);
// Installed or temporarily uninstalled.
bool is_installed(Run& run, const std::string& tp2, int component);
bool is_temporarily_uninstalled(Run& run, const std::string& tp2, int component);
// The first temporarily uninstalled entry of the component becomes
// permanently uninstalled.
void mark_permanently_uninstalled(Run& run, const std::string& tp2, int component);
// The first candidate that exists and is not empty, or else its base name
// that does; fails with "TP2 not found!".
std::string find_tp2_file(Run& run, const std::vector<std::string>& candidates);
// Every entry as "TP2 LANGUAGE COMPONENT STATE", to the log (or the console).
void dump_log(Run& run);

// Another TP2 of the log, installed (or taken out for now), whose backup
// folder is `backup` too: the same path (separators, "." components and case
// aside) or the same folder through a link. Two TP2s must not share one: the
// lists of their components of equal numbers would be one file, and the
// leftover check before an installation would take the other's list for a
// leftover and restore its files. The other TP2s are read once per run
// (through `host`); one that cannot be read is passed over. nullopt when
// there is none.
std::optional<std::string> backup_shared_with(Run& run, const Host& host, const std::string& tp2,
                                              const std::string& backup);

}  // namespace orvex
