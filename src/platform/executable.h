// What an executable of this system looks like, and where this program's own
// file is. Self-update (driver/setup_mode) uses both: it overwrites only files
// that are executables of the system it runs on, and needs its own file when
// argument 0 does not name it.
// Covered by driver/setup_mode_test.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::platform {

// The longest signature executable_signature_matches looks at, in bytes:
// reading this many bytes of a file (fewer when it is shorter) is enough.
inline constexpr size_t kExecutableSignatureSize = 4;

// True when `head`, the first bytes of a file, starts with the signature of
// an executable of this system: "MZ" (PE files) on Windows, "\x7fELF" on
// Linux and the other ELF systems, the Mach-O magics (thin in both byte
// orders, and universal) on macOS.
bool executable_signature_matches(std::string_view head);

// What the system adds to the name of an executable that a command may leave
// out: ".exe" on Windows, nothing elsewhere.
std::string_view executable_suffix();

// The path of this program's own executable file as the system knows it;
// nullopt when the system cannot tell.
std::optional<std::string> own_executable_path();

}  // namespace orvex::platform
