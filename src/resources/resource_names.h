// Resource names as file names: the check every writer of a file named after
// a resource (extraction, dialogues, scripts, the installer) makes first.
// Covered by resource_names_test.cpp.
#pragma once

#include <string>

namespace orvex {

// A resource name from the game or a mod (a KEY entry, a dialogue a D file
// creates) becomes a file name under the output directory: it must not lead
// out of it. Fails with "a resource name may not contain ..." for a name with
// "/", "\" or ":" (a drive path, "C:X", to the lookup and to Windows), for
// "." and "..", and for the empty name. Without separators the name is one
// path component, so "MY.LONG..BCS" (the cut name "MY.LONG." of a BCS) is a
// file name like any other. Device names of Windows (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, with any extension) are refused on every system, so
// that a game or mod behaves the same everywhere and nothing is ever written
// to a device under a resource's name.
void check_resource_file_name(const std::string& name);

}  // namespace orvex
