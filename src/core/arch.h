// Platform services: path separators, the games' registry entries, shell
// commands with the VIEW rewrite, and the file-pattern search with "**".
// Covered by arch_test.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/run.h"

namespace orvex {

std::string to_backslashes(std::string path);

// The four game executables' registry paths ("." when unknown), then
// "C:\Program Files\Black Isle\BGII - SoA\".
std::vector<std::string> game_registry_paths();

// A command whose first word is "VIEW" (any case) gets that word replaced by
// the system's document opener.
std::string view_command(const std::string& command);

// Calls `callback` for every path matching the pattern, whose components are
// separated by "\" (or "/"); "*" and "?" match as the directory search does,
// case-insensitively, and a component "**" stands for any number of
// directory levels. A pattern without wildcards is passed on as it is.
void glob(Run& run, const std::string& pattern, const std::function<void(const std::string&)>& callback);

// Runs the line through the system command interpreter and returns its exit
// status. On systems whose shell separates paths with "\", every "/" is
// turned into one first; elsewhere the command keeps its slashes.
int run_command(Run& run, const std::string& command_line);

}  // namespace orvex
