// Automatic TP2 generation: for the area, creature, item and spell files an
// author made, the body of a TP2 component that installs them, a COPY line
// per file and a SAY patch for every text field that refers to a string of
// the author's own string table, with the string written out.
//
// Fields examined (byte offsets from the start of the file):
//   ITM  8 NAME1, 12 NAME2, 80 UNIDENTIFIED_DESC, 84 DESC, then effects
//   SPL  8 NAME1, 12 NAME2, 80 UNIDENTIFIED_DESC, then effects
//   CRE  8 NAME1, 12 NAME2, every 4 bytes from 164 to 560 (the sounds)
//   ARE  offset 100 of every region record (196 bytes each); the count and
//        table offset are 16 and 32 bits at 90/92 ("AREAV1.0") or 106/108
//        ("AREAV9.1")
// The effects of an item or spell are those of the effect reader: every
// opcode-139 effect (display string) names the strref at its offset + 4.
// A field is reported when its value is above the minimum, above 0 and
// below the number of entries of the male table.
// Covered by automate_test.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "resources/load.h"

namespace orvex {

// The files of every directory, in turn: a directory's entries are taken in
// the order of their names (byte order), so that the output is the same on
// every system and every run. A plain file gives nothing; a folder that
// does not exist is reported as an error (in the output too) and counts as
// a failed item.
void automate(Run& run, LoadedGame& game, const std::vector<std::string>& directories,
              int32_t minimum, std::ostream& out);

// One file at `path`, installed as override/`entry`. Other extensions than
// ARE, CRE, ITM and SPL print "Not automating [path]". A file that cannot
// be read or examined (a field past its end, a region table outside it)
// keeps its COPY line and the SAY lines written before the fault; the error
// is printed and written into the output as a comment, and the run counts a
// failed item.
void automate_file(Run& run, LoadedGame& game, const std::string& path, const std::string& entry,
                   int32_t minimum, std::ostream& out);

// The display form of the entry at `strref` as a TP2 text literal (the
// text, then its sound); nullopt outside the table or when no literal can
// hold the text or the sound (tools/quote.h).
std::optional<std::string> entry_literal(const StringTable& table, int32_t strref);

// A text made fit for a line comment: line breaks and other control
// characters become blanks, so the comment ends where its line does.
std::string comment_text(std::string_view text);

}  // namespace orvex
