// The game's text tables as the installer edits them: 2DA lines and words,
// next_row_number and column_count, SET_2DA_ENTRY, APPEND, APPEND_COL and
// the column step of ADD_KIT. Covered by twoda_test.cpp.
//
// 2DA text: lines separated by runs of CR and LF (empty lines do not count,
// nor do lines of blanks and tabs only), words separated by runs of blanks
// and tabs. Line 0 is the signature, 1 the default value, 2 the column names,
// 3 and later the rows.
//
// The tables a mod names (APPEND ~X.2DA~, APPEND_COL, the kit tables of
// ADD_KIT) are files of the override folder: a name with a separator, "..",
// a drive or a Windows device name is refused before anything is read or
// written, and fails the component (checked_table_name).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "installer/actions.h"
#include "installer/tp_records.h"

namespace orvex {

std::vector<std::string_view> twoda_lines(std::string_view contents);
std::vector<std::string_view> twoda_words(std::string_view line);

// The name itself when it is a plain file name of the override folder;
// otherwise prints "ERROR: [NAME] is not a file of the override folder: WHY"
// and fails with that text.
const std::string& checked_table_name(Run& run, const std::string& file);

// The number of the table's last numbered row plus one: the first word after
// the last line break that a digit follows.
int32_t next_row_number(Run& run, ActionContext& context, const std::string& file);
// The number of value columns of the table (words of its sixth line less one).
int32_t column_count(Run& run, ActionContext& context, const std::string& file);

// SET_2DA_ENTRY on the contents in place: word `column` of the `row`-th line
// with at least `required_columns` words becomes `entry`, and the whole table
// is rewritten with every word padded to one width and followed by a tab.
// Fails, leaving the contents unchanged, when there is no such line or the
// line has no such column.
void set_2da_entry(Run& run, std::string& contents, int32_t row, int32_t column,
                   int32_t required_columns, const std::string& entry);

void append_action(Run& run, ActionContext& context, const tp2::action::Append& append);
void append_col_action(Run& run, ActionContext& context, const tp2::action::AppendCol& append);
// ADD_KIT's column step: word `column` of line i becomes entries[i] (or is
// added after the line's last word when the line is shorter).
void set_column_action(Run& run, ActionContext& context, const std::string& file, int32_t column,
                       const std::vector<std::string>& entries);

}  // namespace orvex
