// Translation conversion: texts written inline in D and TP2 sources moved
// into TRA files (traify) or given their forced strrefs (forceify), the
// loaded string table written as TRA lines, and a string table built from
// TRA files. Covered by traify_test.cpp.
//
// Traify and forceify rewrite a source in one pass over exactly the spans
// of the texts its parser built (texts/text_spans.h): script strings, file
// names and every other string of the source stay as they are, a text with
// a female variant (SAY ~Hello~ ~Hi~) is replaced whole, and a text that
// already has a forced strref or is a translation reference is left as
// written, so running a tool twice changes nothing the second time.
// Texts inside the script texts of a D file (an action's string argument)
// are not rewritten: they are compiled as the script's own strings.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/run.h"
#include "texts/translations.h"

namespace orvex {

struct LoadedGame;

// The entries of a TRA file as written, under the timing label given: its
// translation references and forced strrefs are kept, not followed. A
// syntax error is reported with its position and fails.
std::vector<Translation> read_tra_as_written(Run& run, const std::string& file, const char* label);

// The TRA file of a traify output: `d_file` without its extension + ".TRA".
std::string traify_tra_name(const std::string& d_file);

// Writes `d_file` (the source with every inline text replaced by @N, from
// `first_number` on, one number per distinct text) and its TRA file.
// Refuses a `d_file` whose TRA name is the file itself, in any case. Fails
// on a source that is neither D nor TP2 (after its "ERROR: don't know how"
// message), on a parse error and on a failed write.
void traify_file(Run& run, LoadedGame& game, const std::string& source, const std::string& d_file,
                 int32_t first_number);

// Writes `d_file`: the source with every inline text that the loaded tables
// hold (find_text) preceded by its forced strref, "!N ~text~"; a text not
// there is left and warned about once.
void forceify_file(Run& run, LoadedGame& game, const std::string& source, const std::string& d_file);

// The entries [minimum, maximum] of the loaded tables (clamped to the male
// table, with a warning) as TRA lines "@N = ~text~ [sound] ~female~", only
// those whose male text a pattern matches (case-insensitive) when patterns
// are given. An entry with no TRA form is written as its strref, "@N = #N".
void traify_tlk(Run& run, const LoadedGame& game, std::optional<int> minimum,
                std::optional<int> maximum, const std::vector<std::string>& patterns,
                std::ostream& out);

// The largest translation number make_tlk_file takes: entries beyond it would
// make a table of gigabytes.
inline constexpr int32_t kMaxMakeTlkNumber = 16777215;

// Replaces the game's tables by tables built from the TRA files, in the
// order given (a later line wins for a number given twice): entry N holds
// the text of @N, numbers without a line a blank entry. The female table,
// when one is loaded, gets the female texts; the text index and the next
// free strref are those a game loaded with such tables would have. Fails
// with "make_tlk" for a text that is not a local string, and naming the
// number for one above kMaxMakeTlkNumber; negative numbers are skipped
// with a warning.
void make_tlk_file(Run& run, LoadedGame& game, const std::vector<std::string>& tra_files);

}  // namespace orvex
