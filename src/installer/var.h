// The installer's variables and predefined names, their substitution into
// strings, and the evaluation of the value and condition expressions of TP2
// files. Covered by var_test.cpp.
//
// A variable NAME is written %NAME% wherever a string is substituted; the 83
// predefined names (the offsets of the sound-set and text fields of creature,
// item and store files, so that a patch can say SAY INITIAL_MEETING ~Hi~) are
// written as whole words. Values are signed 32-bit integers that wrap.
//
// Substitution order. Each call scans the string once, left to right: at
// every "%" it looks the span up to the next "%" up in the table (longer
// spans too when some name holds a "%" itself), and a key found is replaced
// by its value, which is inserted as it is and never scanned again. Whole
// words are then looked up among the predefined names the same way. When
// no value holds another key and no two keys overlap in the string, this is
// what replacing one key after the other gives, in any order. Otherwise the
// leftmost key wins and values are not rescanned: %a%b% with a and b set
// gives a's value followed by "b%", and a value holding "%b%" keeps it
// literally. The cost is linear in the string, whatever the number of
// variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/run.h"
#include "installer/tp_records.h"
#include "resources/load.h"

namespace orvex {

// Sets %name% to the value. With --debug-assign it first prints
// "Processing SET ~name~ = ~value~".
void set_variable(Run& run, const std::string& name, const std::string& value);
// The value of %name%; nullopt when it was never set.
std::optional<std::string> variable_value(Run& run, std::string_view name);

// The value of a predefined name (NAME1 -> 8); nullopt for any other word.
std::optional<int32_t> predefined_value(std::string_view name);

// Every %NAME% of a set variable replaced by its value; references to
// variables never set stay as they are.
std::string substitute_variables(Run& run, std::string_view text);
// substitute_variables, then every whole word that is a predefined name
// replaced by its decimal value. A word is a run of ASCII letters, digits
// and "_" (the word characters of the regular expressions' \b).
std::string substitute_all(Run& run, std::string_view text);

// The value of an expression: literals are substituted (substitute_all) and
// read as integers (optional "-", decimal, 0x, 0o or 0b, "_" ignored after
// the first digit, modulo 2^32). AND, OR and ?: evaluate only what decides
// the result; x / 0 is 0 and -2147483648 / -1 wraps to -2147483648. A literal
// that is not an integer prints "ERROR: cannot convert ~s~ (or ~t~) to an
// integer" and fails with "Not An Integer". Walks the tree without
// recursion, so any depth evaluates.
int32_t eval_expr(Run& run, const tp2::ValueExpr& expression);

// The truth of an ACTION_IF condition against the game. FILE_EXISTS and
// FILE_SIZE look at plain files (an empty or unreadable file is absent,
// size 0); FILE_EXISTS_IN_GAME asks the resource lookup, quietly, and counts
// names of the allowed-missing list as present; FILE_CONTAINS reads the
// file (a file that cannot be read fails) and searches the pattern as a
// case-insensitive regular expression. AND and OR stop at the first operand
// that decides. File names are taken as written.
bool eval_condition(Run& run, LoadedGame& game, const tp2::ActionCondition& condition);

}  // namespace orvex
