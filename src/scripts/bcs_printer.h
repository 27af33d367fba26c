// The script printer: the script model back into script source (BAF).
// Trigger and action numbers become their names in TRIGGER.IDS and
// ACTION.IDS, arguments are printed by walking the entry's prototype and
// taking the record's argument slots (bcs.h) by type, objects are printed as
// object functions around a bracket of specifiers or a quoted name, and
// optional "//" comments show the game texts behind string references and
// creature, item and spell names.
//
// Layout of a script, block by block:
//   IF
//     Trigger(...)             two spaces; four for the n triggers after OR(n)
//   THEN
//     RESPONSE #weight
//       Action(...)            four spaces
//   END
//   (blank line)
// A bare list of triggers or actions is printed one per line, unindented.
//
// What is printed compiles back to the same script. An IDS name is printed
// only where the compiler reads it back as the same number: it must be one
// symbol (IDS names may hold blanks and other characters) and no later entry
// may share it. Otherwise an Integer argument or a specifier is printed as
// its number; an object function, which has no number form, takes another
// name of its number that reads back, or the print fails. A string holding
// a double quote has no form at all (script strings have no escape) and
// fails the print too.
// Covered by bcs_printer_test.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/run.h"
#include "scripts/bcs.h"

namespace orvex {

struct LoadedGame;

// Prints a string-reference argument in place of its number.
using StrrefPrinter = std::function<std::string(int32_t)>;

// Prints a script, a bare list of triggers or a bare list of actions as
// source text (with line feeds) to the sink. With `comments` false no
// comment is printed. When `strref_printer` is given, Integer arguments named
// StrRef or StringRef without an IDS table are printed through it.
//
// Fails with NotFound, after the line "Cannot resolve trigger 0x%lx" (or
// action) on console and log, for a number that TRIGGER.IDS (ACTION.IDS)
// lacks, and when a prototype asks for more arguments of a type than the
// record has slots; missing IDS tables fail as their load does; a string
// holding a double quote and an object function without a name that reads
// back fail with a Failure saying so. Comments never fail: a resource that
// cannot be read shows its name.
void print_script_text(Run& run, LoadedGame& game, TextSink sink, const Script& script,
                       bool comments, const StrrefPrinter& strref_printer = nullptr);
void print_script_text(Run& run, LoadedGame& game, TextSink sink,
                       const std::vector<Trigger>& triggers, bool comments,
                       const StrrefPrinter& strref_printer = nullptr);
void print_script_text(Run& run, LoadedGame& game, TextSink sink,
                       const std::vector<Action>& actions, bool comments,
                       const StrrefPrinter& strref_printer = nullptr);

// The object as source: identifiers from 5 down to 1 as nested functions
// (OBJECT.IDS), inside them the specifiers up to the last non-zero one as
// [EA.GENERAL.RACE.(SUBRACE.)CLASS.SPECIFIC.GENDER.ALIGN], else the quoted
// name, else [ANYONE] when nothing at all is set.
std::string object_text(Run& run, LoadedGame& game, const Object& object);

}  // namespace orvex
