// Kit extraction: the kits a game (or an earlier mod) has beyond a kit
// number, turned back into TP2 source. For each kit an ADD_KIT statement
// with its 14 strings and 3 texts taken from the game's tables, a copy of
// its ability table and of the spells that table grants in the output
// directory, and at the end the COPY and SAY lines of those copies.
//
// Tables are read as 2DA resources (override first) and split into lines
// (runs of CR and LF separate them, empty lines are dropped) and words
// (runs of blanks and tabs). A kit's row in a table is the first line whose
// first word is the kit's name; its column (WEAPPROF, 25STWEAP) is found in
// the column-name line, which has no row label.
// Covered by kit_test.cpp.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "resources/load.h"

namespace orvex {

// Written for a table line that is missing, so that the author sees it.
inline constexpr const char* kFixMe = "!XXX YOU MUST FIX ME XXX!";

std::vector<std::string> table_lines(std::string_view contents);
std::vector<std::string> table_words(std::string_view line);

// Names that become file names and TP2 words: 1 to 8 letters, digits and
// the characters _ - # ! $ @, nothing that could lead out of a folder or
// break a string.
bool is_plain_resource_name(std::string_view name);

// The first line whose first word is the kit name; without one, prints
// "Kit.extract: cannot find line starting with ~KIT~" and gives kFixMe.
std::string find_line(Run& run, const std::vector<std::string>& lines, const std::string& kit);

// The kit's column: from the line after the one naming the kit (the last
// word equal to its name there gives the column, counting the row label
// the column-name line lacks), every line's word at that index. A line too
// short to have one contributes nothing: the installer splits the column
// at blanks, where an empty entry could not be told apart.
std::vector<std::string> column(const std::vector<std::string>& lines, const std::string& kit);

// Every kit of KITLIST.2DA numbered above `start`, written to `out`, and
// the copies written into `output_directory` (without backups). A kit that
// cannot be extracted prints "Kit.extract: ~LINE~" with the error, writes
// nothing of its statement, and fails the run with that error.
void extract_kits(Run& run, LoadedGame& game, std::ostream& out,
                  const std::string& output_directory, int32_t start);

}  // namespace orvex
