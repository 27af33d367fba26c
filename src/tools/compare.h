// The comparisons of the authoring tools: two versions of a file in, what a
// mod author needs to turn one into the other out, as TP2 or D fragments or
// a list of differences, on the text output stream. Covered by
// compare_test.cpp.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "core/run.h"

namespace orvex {

struct LoadedGame;

// WRITE_BYTE patches turning file `from` into file `to`, one per differing
// byte; only a message when their lengths differ. The comment of a patch
// shows the byte as a character only when it is printable ASCII.
void compare_bytes(Run& run, const std::string& from, const std::string& to, std::ostream& out);

// A REPLACE block of every state of dialogue `to` that differs from the same
// state of `from`, both read through the resource lookup (search
// directories and override first).
void compare_dialogues(Run& run, LoadedGame& game, const std::string& from, const std::string& to,
                       std::ostream& out);

// STRING_SET lines and the TRA lines they use for every entry in
// [minimum, maximum] whose text differs between the two tables. The range
// is clamped to the entries both tables have, with a warning. An entry
// whose text or sound has no TRA form is written as comments, with a
// warning, so that the output still reads back.
void compare_string_tables(Run& run, const std::string& from, const std::string& to,
                           std::optional<int> minimum, std::optional<int> maximum,
                           std::ostream& out);

// The translation numbers of TRA file `from` missing from `to`; for a
// directory `from`, the same for each regular file in it against the file
// of the same name in `to`, in name order. A pair that fails is reported
// ("Skipping [F] and [G] : ...", and as a comment in the output when it is
// not the console) and the others are compared; run.item_failed is set.
// Fails when `from` is neither a file nor a readable directory.
void compare_translations(Run& run, const std::string& from, const std::string& to,
                          std::ostream& out);

}  // namespace orvex
