// The D emitter: prints a dialogue of the DLG model as D source that the D
// compiler turns back into an equivalent DLG. Texts are printed as strrefs
// with the text in a comment, as text with the strref in a comment (--text),
// or, with a TRA stream (--trans), as translation references whose texts go
// into the TRA file. Translation numbers are shared by the whole run: a text
// met again, in any dialogue, gets its first number and no second TRA line.
//
// The run settings decide the details: comments (--nocom), the "// from:"
// origin comments (--nofrom), text mode (--text) and strrefs on TRA lines
// (--transref).
// Covered by dc_emit_test.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/run.h"
#include "dialogues/dlg.h"
#include "resources/tlk.h"

namespace orvex {

// Prints a strref argument found inside an action text.
using TextPrinter = std::function<std::string(int32_t strref)>;
// Parses an action text as a list of script actions and prints it back,
// string-reference arguments through the text printer. Used for the actions
// of a dialogue converted with a TRA file, so that their strrefs become
// translation references too.
using ScriptReprinter =
    std::function<std::string(Run& run, const std::string& action, const TextPrinter& text_printer)>;

// The re-printer the driver uses: the text is compiled as a list of script
// actions against the current game, in a parsing context named "action
// list", and printed back one action a line (each line ending with a line
// feed), names and objects in their normal form, with comments as the run
// settings say (the emitter switches them off around it). A text that does
// not compile fails after its positioned report.
std::string reprint_actions(Run& run, const std::string& action, const TextPrinter& text_printer);

// Text for a line comment of D source: without the line breaks that would
// end the comment early.
std::string line_comment_text(std::string_view text);

// Prints the dialogue as D to `d` (timing label "emit D"), and new
// translation lines to `tra` when given. With `state` only that state is
// printed, without the BEGIN line and the closing message; otherwise the
// message "[d_file_name] created from [NAME.DLG]" is logged at the end. The
// streams are flushed; closing the files is the caller's job. Names,
// triggers and actions go between tildes, or between double quotes when
// they hold a tilde. A state or transition that cannot be printed
// (unresolved text or target, a trigger or action holding both a tilde and
// a double quote) reports itself on the console and fails; so does, without
// a report, a dialogue whose name holds both.
void emit_d(Run& run, const Dialogue& dialogue, const std::string& d_file_name,
            const StringTable& male, const StringTable* female, std::ostream& d, std::ostream* tra,
            std::optional<int32_t> state, const ScriptReprinter& reprinter);

// A REPLACE block holding every state of `new_dialogue` that differs from the
// same state of `old_dialogue`; fails with "different number of states" when
// the two have different numbers of states.
void emit_replace(Run& run, std::ostream& out, const Dialogue& old_dialogue,
                  const Dialogue& new_dialogue, const StringTable& male, const StringTable* female,
                  const ScriptReprinter& reprinter);

}  // namespace orvex
