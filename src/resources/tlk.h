// String tables dialog.tlk and dialogf.tlk: every text a player sees, by
// strref (its index in the table).
//
// TLK V1 layout (little-endian):
//   0   8  signature "TLK V1  "
//   8   2  language (written as 0)
//   10  4  number of entries N
//   14  4  offset D of the string data (written as 18 + 26 x N)
//   18     N entry records of 26 bytes: flags (2), sound (8, NUL-padded),
//          volume (4), pitch (4), text offset from D (4), text length (4)
//   D      the texts, without terminators
// Covered by tlk_test.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/run.h"
#include "platform/file_system.h"

namespace orvex {

struct TlkEntry {
  int flags = 0;  // unsigned 16-bit; 7 for entries the program creates
  std::string sound;  // at most 8 characters, empty for none
  int32_t volume = 0;
  int32_t pitch = 0;
  std::string text;
};

using StringTable = std::vector<TlkEntry>;

// A text in source form that has no strref yet.
struct LocalString {
  std::string male_text;
  std::string male_sound;
  std::string female_text;
  std::string female_sound;
};

// Male text -> strrefs with exactly that text, in increasing order; lookups
// try the highest first.
using TextIndex = std::unordered_map<std::string, std::vector<int32_t>>;

struct LoadedGame;

StringTable read_string_table(Run& run, const std::string& file_name, const std::string& contents);
void write_string_table(Run& run, const std::string& file_name, const StringTable& table,
                        platform::OutputFile& output);
std::string string_table_bytes(const StringTable& table);
StringTable empty_string_table();

std::string display_text(const StringTable& table, int32_t strref);
std::string display_text_one_line(const StringTable& table, int32_t strref);
std::string display_text_optional(const StringTable* table, int32_t strref);

TextIndex build_text_index(const StringTable& male);
// The highest matching strref through the index; NotFound when none.
int32_t find_text(const LocalString& text, const StringTable& male, const StringTable* female,
                  const TextIndex& index);
// The lowest matching strref by scanning; NotFound when none.
int32_t find_text_scan(const LocalString& text, const StringTable& male, const StringTable* female);
std::pair<TlkEntry, TlkEntry> entries_for_new_text(const LocalString& text);

// Appends queued strings (given in strref order) to the game's tables.
void append_strings(Run& run, LoadedGame& game,
                    const std::vector<std::pair<LocalString, int32_t>>& strings);
void set_string(Run& run, LoadedGame& game, int32_t strref, const TlkEntry& male,
                const TlkEntry& female);

}  // namespace orvex
