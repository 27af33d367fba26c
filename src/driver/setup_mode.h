// Setup mode: a copy of the program whose name contains "SETUP" (a mod's
// Setup-MyMod.exe) becomes that mod's installer. It pauses at the end of the
// run, reads and writes the string tables of the current directory, logs to
// NAME.DEBUG, first brings older installer copies in the directory up to its
// own version (self-update) and picks the TP2 file from its own name. The
// step itself is steps::setup_mode (main_steps.h); the pieces below are its
// parts that tests reach directly. Covered by setup_mode_test.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"

namespace orvex {

// The executable base B: the final component of the program's path,
// upper-cased, without its last extension ("C:\Mods\Setup-MyMod.exe" gives
// SETUP-MYMOD).
std::string executable_base(std::string_view program);

// The TP2 files setup mode tries, in order: B.TP2, then, when B splits at
// "-" into at least two pieces, the second piece + ".TP2" (SETUP-MYMOD gives
// SETUP-MYMOD.TP2 and MYMOD.TP2).
std::vector<std::string> setup_tp2_candidates(std::string_view base);

// The first candidate that exists and is not empty; nullopt when none does.
std::optional<std::string> choose_setup_tp2(Run& run, std::string_view base);

// True when `path` is a regular file that starts with the executable
// signature of this system (platform/executable.h): the only kind of file
// self-update overwrites.
bool is_native_executable(Run& run, const std::string& path);

// This program's own file: argument 0, then argument 0 plus the system's
// executable suffix (a copy started as "Setup-MyMod" on Windows is
// Setup-MyMod.exe), then the path the system gives for this process; the
// first that is an executable of this system. nullopt when none is.
std::optional<std::string> find_own_executable(Run& run);

// Copies this executable over every installer copy of the current directory
// ("setup-.*exe" at the start of its name, any case) that is more than a
// minute older than it, and gives the copy this executable's times. Entries
// that are not executables of this system are left alone, with a line in the
// log. A copy that cannot be written is warned about and skipped.
void self_update(Run& run);

}  // namespace orvex
