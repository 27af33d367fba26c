// String tables dialog.tlk and dialogf.tlk: every text a player sees, by
// strref (its index in the table). A game with gendered text has a female
// table with the variant of every entry at the same strref.
//
// TLK V1 layout (little-endian):
//   0   8  signature "TLK V1  "
//   8   2  language (ignored when reading, written as 0)
//   10  4  number of entries N (signed)
//   14  4  offset D of the string data (written as 18 + 26 x N)
//   18     N entry records of 26 bytes: flags (2, unsigned), sound (8,
//          NUL-padded, read up to the first NUL; a name of 8 characters has
//          no NUL), volume (4), pitch (4), text offset from D (4), text
//          length (4)
//   D      the texts, without terminators
// Texts may be stored in any order and shared between entries; the writer
// stores them in entry order, one after the other, each exactly once.
// Reading is lenient about single entries: a text lying outside the file is
// logged and read as empty. A file whose header cannot be trusted (too short,
// negative count, more records than the file holds) is refused, and so is one
// whose entries share texts so often that the copies would pass the model
// budget of core/read_budget.h.
// Covered by tlk_test.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/run.h"
#include "platform/file_system.h"
#include "resources/tlk_text.h"

namespace orvex {

struct TlkEntry {
  int flags = 0;  // unsigned 16-bit; 7 for entries the program creates
  std::string sound;  // at most 8 characters, empty for none
  int32_t volume = 0;
  int32_t pitch = 0;
  TlkText text;

  bool operator==(const TlkEntry&) const = default;
};

using StringTable = std::vector<TlkEntry>;

// A text in source form that has no strref yet. The female pair equals the
// male pair when the source gave only one text.
struct LocalString {
  std::string male_text;
  std::string male_sound;
  std::string female_text;
  std::string female_sound;
};

// Male text -> strrefs with that text. The index keeps a hash of each text,
// not the text: the table already holds the texts, and a second copy of them
// would cost as much memory as the table and half the time of loading a
// game. A lookup therefore yields every strref indexed under the text's
// hash, highest first, and whoever uses one checks it against the table
// (find_text does). That check also turns away an entry replaced since it
// was indexed, which stays under its old text until the next append; with
// 64-bit hashes, a replacement whose new text shares the old one's hash is
// the only way such an entry could be found early.
struct TextIndex {
  // Chains of strrefs through hash buckets: `heads` holds the highest strref
  // of each bucket (-1 for none), `next` the next lower strref in the same
  // bucket for every indexed strref, `hashes` the hash of its text then.
  // The bucket count is a power of two, at least the number of strrefs.
  std::vector<int32_t> heads;
  std::vector<int32_t> next;
  std::vector<uint64_t> hashes;
  // Set when an indexed entry is replaced (set_string): the index still
  // holds it under its old text, so appending rebuilds it instead of only
  // adding the new entries.
  bool stale = false;
};

struct LoadedGame;

namespace tlk {
// Leaves the scan of find_text_scan at the first match; never escapes it.
struct FoundString {
  int32_t strref;
};
}  // namespace tlk

// Parses a whole TLK file held in memory ("unmarshal TLK"). The name is used
// in messages only. A wrong signature fails with "not a valid TLK file (wrong
// sig)"; any other refusal prints "ERROR unmarshaling TLK file [name]" first.
// A file of 0 entries gives one entry "<NO TEXT>".
StringTable read_string_table(Run& run, const std::string& file_name, const std::string& contents);
// The same, read from an open file of `size` bytes a piece at a time: the
// entries' texts are read into them without the whole file in memory. With
// `like` (the male table, when this is the female one), an entry whose text
// is the same as the entry of `like` at its strref shares that entry's bytes.
StringTable read_string_table(Run& run, const std::string& file_name, platform::InputFile& file,
                              int64_t size, const StringTable* like = nullptr);
// Writes the table in TLK V1 form to the opened file and closes it ("marshal
// TLK", then "saving files"), then reports "[name] created, N string entries".
void write_string_table(Run& run, const std::string& file_name, const StringTable& table,
                        platform::OutputFile& output);
// The same, for a writer that must record what it writes before the file is
// put in place: `block` sees each encoded block as it is written, and
// `before_close` runs once the last one is, just before the file is closed
// (a kReplace file is then still beside its target; a failure there leaves
// the target as it was).
void write_string_table(Run& run, const std::string& file_name, const StringTable& table,
                        platform::OutputFile& output,
                        const std::function<void(std::string_view)>& block,
                        const std::function<void()>& before_close);
// The TLK V1 bytes of the table. Fails when the texts do not fit the 32-bit
// offsets of the format.
std::string string_table_bytes(const StringTable& table);
// The same bytes handed to `sink` a block at a time as they are encoded, so
// that a writer or a hasher never holds the whole table: the blocks are about
// 1 MB (one reused buffer, valid only during the call), a text longer than
// that goes alone. Fails, before the first block, as string_table_bytes.
void encode_string_table(const StringTable& table,
                         const std::function<void(std::string_view)>& sink);
// A table without entries, for runs without a game.
StringTable empty_string_table();

// "~text~", then " [sound]" when the entry has a sound; "<Invalid Strref N>"
// for a strref outside the table. Never fails.
std::string display_text(const StringTable& table, int32_t strref);
// display_text without any carriage return or line feed.
std::string display_text_one_line(const StringTable& table, int32_t strref);
// "" without a table, else display_text.
std::string display_text_optional(const StringTable* table, int32_t strref);

// The index of the male texts, filled in increasing strref order.
TextIndex build_text_index(const StringTable& male);
// The strrefs indexed under the hash of `text`, highest first: those whose
// male text was `text` when they were indexed, and rarely one of another
// text with the same hash.
std::vector<int32_t> candidates(const TextIndex& index, std::string_view text);
// A strref matches when its male text and sound are exactly the local
// string's and, with a female table, its female text and sound are too.
// The highest matching strref through the index; NotFound when none.
int32_t find_text(const LocalString& text, const StringTable& male, const StringTable* female,
                  const TextIndex& index);
// find_text without the failure: nullopt when no strref matches (for callers
// that miss often, where a failure per miss would cost more than the search).
std::optional<int32_t> find_text_optional(const LocalString& text, const StringTable& male,
                                          const StringTable* female, const TextIndex& index);
// The lowest matching strref by scanning; NotFound when none.
int32_t find_text_scan(const LocalString& text, const StringTable& male, const StringTable* female);
// The (male, female) entries of a new text: flags 7, volume and pitch 0.
std::pair<TlkEntry, TlkEntry> entries_for_new_text(const LocalString& text);

// Appends queued strings (given in strref order, numbered on from the end of
// the male table) to the game's tables, brings the text index up to date
// with the whole male table and marks the tables modified ("add strings to
// TLK"). Fails without changing anything when a strref is not the one its
// entry would get.
void append_strings(Run& run, LoadedGame& game,
                    const std::vector<std::pair<LocalString, int32_t>>& strings);
// Replaces the entry at strref in the male table and, when there is one, the
// female table, marking them modified; the text index is left as it is
// (marked stale, so that the next append_strings rebuilds it).
// Fails with "SET_STRING out of range" (after a message) outside the table.
void set_string(Run& run, LoadedGame& game, int32_t strref, const TlkEntry& male,
                const TlkEntry& female);

}  // namespace orvex
