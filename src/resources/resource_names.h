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
// file name like any other. A name holding a control character (bytes 0x00
// to 0x1F and 0x7F: a NUL would end the path early, a line break would split
// the messages and lists that name the file) fails with "a resource name may
// not contain a control character (NAME)", the characters shown as \xNN; one
// holding a character Windows refuses in names (* ? < > | ") with "a resource
// name may not contain a character Windows refuses in names (NAME)". Device
// names of Windows (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9,
// LPT1-LPT9 and COM or LPT with a superscript 1, 2 or 3, in ISO 8859-1 or
// UTF-8; with any extension, and with blanks or dots after the name, as
// "CON " and "AUX .X") fail with "a resource name may not be a device name of
// Windows (NAME)". All are refused on every system, so that a game or mod
// behaves the same everywhere and nothing is ever written to a device under
// a resource's name. The bytes 0x80 to 0x9F are letters of the Windows code
// page in the games' names and stay allowed.
void check_resource_file_name(const std::string& name);

}  // namespace orvex
