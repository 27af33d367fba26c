// TRA (translation) files: a sequence of entries "@N = text", read into
// (number, text) pairs in source order and added to the translation table,
// where a later entry for a number overrides an earlier one.
// Covered by tra_test.cpp.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"
#include "texts/dparser.h"
#include "texts/translations.h"

namespace orvex {

// The TRA entry point of the parser frame: parses the buffer of the current
// parsing context. A translation reference in a text is resolved at once
// when a game is the resolution target, and a forced string set, unless the
// texts are kept as written; errors are reported positioned and fail with
// SyntaxError.
std::vector<Translation> parse_tra_file(Run& run, LexBuffer& buffer,
                                        TextMode text_mode = TextMode::kResolve);
// parse_tra_file through the grammar alone. parse_tra_file reads the common
// form of entries on a shorter path and gives the grammar any other file;
// the two agree in every result, report and noted text (tra_test.cpp
// compares them), and this is the reference.
std::vector<Translation> parse_tra_file_by_grammar(Run& run, LexBuffer& buffer,
                                                   TextMode text_mode = TextMode::kResolve);

// Reads a TRA file ("parsing .tra files"), reports "[file] has N
// translation strings" to the log or console and adds its entries to the
// translation table. A parse failure is reported and passed on, and nothing
// of the file is added. Returns the number of entries.
size_t load_tra_file(Run& run, const std::string& file_name,
                     TextMode text_mode = TextMode::kResolve);

}  // namespace orvex
