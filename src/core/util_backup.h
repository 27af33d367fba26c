// The backup services of the installer: the backup directory of the
// component being installed, its uninstall list, and the copy of every file
// before its first change. Covered by util_backup_test.cpp.
#pragma once

#include <string>

#include "core/run.h"

namespace orvex {

// Records the file in the uninstall list and copies it to the backup
// directory, once per backup directory. True when it saved a copy or listed
// the file now (false when it had already, or has nowhere to).
bool backup_if_needed(Run& run, const std::string& name);

// The backup directory becomes directory/number, with a new uninstall list.
void set_backup_directory(Run& run, const std::string& directory, int number);
// No backup directory any more; the uninstall list is closed.
void clear_backup_directory(Run& run);

}  // namespace orvex
