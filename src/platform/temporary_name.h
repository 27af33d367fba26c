// The names of the temporary files the writer makes beside a target:
// TARGET.orvex-PID-N.part (see WriteMode in platform/file_system.h).
// Covered by file_system_test.cpp.
#pragma once

#include <string>
#include <string_view>

namespace orvex::platform {

inline constexpr std::string_view kTemporaryTag = ".orvex-";
inline constexpr std::string_view kTemporaryEnd = ".part";

// The temporary file number `number` of process `pid` for `target` (a path).
std::string temporary_name(std::string_view target, long pid, unsigned long number);

// True when the directory entry looks like some target's temporary file.
bool looks_temporary(std::string_view entry);

// The process id of a temporary file's name TARGET.orvex-PID-N.part, or -1
// when `entry` is no such name of `target` (a name without directory).
// Compared case-insensitively, as the games' names are.
long temporary_owner(std::string_view entry, std::string_view target);

}  // namespace orvex::platform
