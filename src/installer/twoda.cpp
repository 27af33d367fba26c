// The game's text tables as the installer edits them.
#include "installer/twoda.h"

#include "core/util.h"

namespace orvex {

std::vector<std::string_view> twoda_lines(std::string_view) { throw Failure("2DA is not built yet"); }
std::vector<std::string_view> twoda_words(std::string_view) { throw Failure("2DA is not built yet"); }
int32_t next_row_number(Run&, ActionContext&, const std::string&) { throw Failure("2DA is not built yet"); }
int32_t column_count(Run&, ActionContext&, const std::string&) { throw Failure("2DA is not built yet"); }
void set_2da_entry(Run&, std::string&, int32_t, int32_t, int32_t, const std::string&) {
  throw Failure("SET_2DA_ENTRY is not built yet");
}
void append_action(Run&, ActionContext&, const tp2::action::Append&) {
  throw Failure("APPEND is not built yet");
}
void append_col_action(Run&, ActionContext&, const tp2::action::AppendCol&) {
  throw Failure("APPEND_COL is not built yet");
}
void set_column_action(Run&, ActionContext&, const std::string&, int32_t,
                       const std::vector<std::string>&) {
  throw Failure("the column step is not built yet");
}

}  // namespace orvex
