// The string-table entries a component replaced, saved in its backup folder
// so that uninstalling it puts them back, the way the saved copies put its
// files back. Covered by uninstall_test.cpp.
//
// The file is BACKUP/n/UNINSTALL.n.TLK beside the uninstall list. It holds
// every entry as it was before the component first changed it, male and
// (when the game has one) female, in a text form that keeps any bytes:
//
//   Orvex saved strings 1 LF
//   then for each entry:  STRREF TABLES LF            TABLES 1 (male) or 2 (male, female)
//   and for each table:   FLAGS VOLUME PITCH SOUNDLEN TEXTLEN LF SOUND TEXT LF
//
// SOUND and TEXT are raw bytes of the lengths given. A folder without the
// file (a component that changed no entry, or one installed by an older
// version) restores no entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "installer/installer_state.h"
#include "resources/load.h"

namespace orvex {

using SavedString = InstallerState::ReplacedString;

std::string saved_strings_path(const std::string& backup, int component);

// The file's bytes, and back; decoding fails with a Failure naming `name`
// when the bytes are not such a file (a damaged or foreign file restores
// nothing rather than something wrong).
std::string encode_saved_strings(const std::vector<SavedString>& entries);
std::vector<SavedString> decode_saved_strings(std::string_view bytes, const std::string& name);

// The component's saved entries; nullopt when it has no such file.
std::optional<std::vector<SavedString>> read_saved_strings(Run& run, const std::string& backup,
                                                           int component);
// Writes the file through the safe writer as a game file (synced before it
// is closed): it must be on the disk before a string table holding the
// changes is written.
void write_saved_strings(Run& run, const std::string& backup, int component,
                         const std::vector<SavedString>& entries);
void remove_saved_strings(Run& run, const std::string& backup, int component);

// Fails when an entry lies outside the loaded tables.
void check_saved_strings_fit(const LoadedGame& game, const std::vector<SavedString>& entries);
// Puts the entries back into the loaded tables, in order (for the male table
// when `male`, the female one when `female`), marking a table modified only
// when an entry really changes. It does not go through set_string: putting an
// entry back is not a change the component being installed made. Fails
// without changing anything when an entry lies outside the table.
void put_back_strings(LoadedGame& game, const std::vector<SavedString>& entries, bool male = true,
                      bool female = true);

// The loaded tables' entries now at the strrefs of `entries` (in range, see
// check_saved_strings_fit), to undo a put_back_strings.
std::vector<SavedString> entries_now(const LoadedGame& game,
                                     const std::vector<SavedString>& entries);

// Lower-case hex of any bytes, and back (nullopt for anything else): the
// journal carries saved entries on one line this way.
std::string to_hex(std::string_view bytes);
std::optional<std::string> from_hex(std::string_view hex);

}  // namespace orvex
