// Translation tables and string resolution: the stack of tables that map
// translation numbers (@N) to texts, the resolution of any text reference into
// a strref of the loaded string tables, and the queue of new strings that the
// end of the run appends to them.
//
// A local string is looked up among the existing entries first; a text that
// is not there is queued once with the next free strref, and every later use
// of the same text (all four fields equal) gets the same number. Nothing is
// written to the tables until the driver appends the queue at the end of the
// run (append_pending_strings).
//
// Decisions of this component:
// - A translation that leads back to itself, directly (@1 = @1) or through
//   others (@1 = @2, @2 = @1), cannot be resolved: every operation that
//   follows translations (resolution, display, forced strings) reports
//   "ERROR: Translation @N refers to itself", N being the first number met
//   twice, and fails. The chain is followed in a loop, never by recursion.
// - A forced strref (!N) must name an entry of the loaded tables
//   (0 <= N < number of entries, in the female table too when there is
//   one): "ERROR: cannot set string !N: ..." and a failure, with no table
//   changed. The same holds for a strref whose entry would be copied, except
//   that a string still queued as new is copied from the queue.
// Covered by translations_test.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/run.h"
#include "resources/tlk.h"
#include "texts/text.h"
#include "texts/texts_state.h"

namespace orvex {

struct LoadedGame;

// One (number, text) pair of a TRA file, in source order.
using Translation = std::pair<int32_t, TextRef>;

// --- Translation tables --------------------------------------------------------

// Adds each pair to the top table, in list order (so a later pair for the
// same number wins).
void add_translations(Run& run, std::vector<Translation> translations);
void push_empty_translations(Run& run);
// Pushes a copy of the top table (an empty one when the stack is empty).
void push_copy_of_translations(Run& run);
// Removes the top table; nothing happens when the stack is empty.
void pop_translations(Run& run);
// The text of @number in the top table, as defined there; nullptr when
// there is none.
const TextRef* find_translation(Run& run, int32_t number);

// --- Pending new strings --------------------------------------------------------

// Set by the driver to the number of entries of the male table right after
// the game is loaded: the strref the first new string gets.
void set_next_free_strref(Run& run, int32_t strref);
int32_t next_free_strref(Run& run);
const std::vector<std::pair<LocalString, int32_t>>& pending_strings(Run& run);
// Drops the queued strings from position `count` on (those queued since the
// queue had `count`), for a step that is undone; the next free strref is
// the caller's to put back.
void drop_pending_strings_from(Run& run, size_t count);
// Appends the queued strings to the game's tables (append_strings of the
// string tables) and empties the queue; the next free strref stays.
void append_pending_strings(Run& run, LoadedGame& game);

// --- Resolution -----------------------------------------------------------------

// The game that texts are resolved against at parse time; nullptr ends it.
void set_resolution_target(Run& run, LoadedGame* game);
LoadedGame* resolution_target(Run& run);

// The strref of a text: a strref as it is; a local string found in the
// tables ("find local string") or queued as new ("strings to add"); a
// translation reference through the top table, its text resolved in turn.
// A missing translation prints "ERROR: No translation provided for @N" on
// the console and in the log and fails with NotFound.
TextStrref resolve_text(Run& run, LoadedGame& game, const TextRef& text);
// resolve_text against the resolution target when there is one, else the
// text unchanged.
TextRef resolve_text_if_game(Run& run, const TextRef& text);
std::optional<TextRef> resolve_optional_text(Run& run, const std::optional<TextRef>& text);
// The display form of a strref in the male table; the male text of a local
// string; for a translation reference, that of the text it names.
std::string text_to_display(Run& run, const LoadedGame& game, const TextRef& text);

// Makes entry `strref` of the game's tables hold the text: a copy of another
// entry for a strref, the male and female text and sound of a local string
// (flags, volume and pitch stay), the text named by a translation reference.
// Marks both tables modified. See the header comment for the range checks.
void set_forced_string(Run& run, LoadedGame& game, int32_t strref, const TextRef& text);
// The same against the resolution target; fails with "cannot set strings at
// this point: no game loaded" without one.
void set_forced_string(Run& run, int32_t strref, const TextRef& text);

// For every translation of the top table, in increasing number order, that
// resolves to a strref below the number of male entries at the start: writes
// "@N is #S". Resolving queues the texts that are not there, as always.
void report_existing_translations(Run& run, std::ostream& out, LoadedGame& game);

// --- Traify collection ----------------------------------------------------------

// Switches the collection on (emptied) or off.
void set_traify_collection(Run& run, bool on);
// Called by the parsers for every local string they build: collected, once
// per value, while the collection is on.
void note_local_string(Run& run, const LocalString& text);
// The texts collected so far, newest last.
const std::vector<TextRef>& traify_collection(Run& run);

}  // namespace orvex
