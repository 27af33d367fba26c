// How open_for_writing (core/util_files.h) writes a file: the options of the one
// writer, in a header of their own so that plain records (the installer's
// copies) can name them.
#pragma once

namespace orvex {

// What a file written by open_for_writing is to the game. Game files
// (CHITIN.KEY, BIFF archives, the string tables, backups of game files; later
// everything the installer writes) reach the disk before they replace the old
// file (platform::Sync::kYes).
enum class FileRole { kOutput, kGameFile };
// Whether a file is written byte for byte or as text (line feeds become CR LF
// on Windows).
enum class FileFormat { kBinary, kText };
// Whether open_for_writing first records the file in the uninstall list and
// saves its old contents (backup_if_needed).
enum class Backup { kYes, kNo };

}  // namespace orvex
