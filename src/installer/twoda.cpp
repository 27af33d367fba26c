// The game's text tables as the installer edits them.
#include "installer/twoda.h"

#include <algorithm>

#include "core/read_budget.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "installer/game_files.h"
#include "installer/var.h"
#include "resources/resource_names.h"

namespace orvex {

namespace {

bool is_line_break(char c) { return c == '\r' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The name check runs before the read, so a refused name never reaches the game's files. The
// failure of either step goes straight to the caller.
std::string read_table(Run& run, ActionContext& context, const std::string& file) {
  return read_game_resource(run, context.game, checked_table_name(run, file)).contents;
}

// Every run of CR and LF characters replaced by one CR LF.
std::string with_crlf_line_ends(std::string_view text) {
  std::string out;
  // Each lone CR or LF grows by one character, so the extra sixteenth is room for lines averaging
  // about sixteen characters. Shorter lines only cost another allocation.
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size();) {
    // The inner loop swallows the whole run, whatever its mix, before one CR LF is written:
    // "A\n\n\rB" becomes "A\r\nB". Empty lines vanish this way, but a line of blanks stays, since
    // blanks end a run.
    if (is_line_break(text[i])) {
      while (i < text.size() && is_line_break(text[i])) ++i;
      out += "\r\n";
    } else {
      out += text[i++];
    }
  }
  return out;
}

// How the log introduces the outcome of each copy condition of an APPEND or
// APPEND_COL, passed or not: IF_EVAL's own words are not quite those of the
// text conditions for APPEND.
struct ConditionLeads {
  // The text conditions take may and may_not, IF_EVAL takes the two _eval leads. The size
  // condition logs nothing and needs none.
  std::string may;
  std::string may_eval;
  std::string may_not;
  std::string may_not_eval;
};

// The copy conditions of APPEND and APPEND_COL, in order, up to the first
// that fails; each outcome is logged after its lead.
bool conditions_pass(Run& run, std::string_view contents,
                     const std::vector<tp2::CopyCondition>& conditions,
                     const ConditionLeads& leads) {
  for (const tp2::CopyCondition& condition : conditions) {
    // Each handler both decides and logs, because the wording depends on the kind of condition.
    // The visit then gives back one bool whatever the kind.
    bool passed = std::visit(
        tp2::Overloaded{
            [&](const tp2::IfContains& c) {
              // A plain, case-sensitive search through the raw contents: the text may match inside
              // a word or across a line break. An empty text is found in every table.
              const bool found = contents.find(c.text) != std::string_view::npos;
              log_only(run, "%s because it %s [%s]\n",
                       (found ? leads.may : leads.may_not).c_str(),
                       found ? "DOES contain" : "does NOT contain", c.text.c_str());
              return found;
            },
            [&](const tp2::UnlessContains& c) {
              const bool absent = contents.find(c.text) == std::string_view::npos;
              log_only(run, "%s because it %s [%s]\n",
                       (absent ? leads.may : leads.may_not).c_str(),
                       absent ? "does NOT contain" : "DOES contains", c.text.c_str());
              return absent;
            },
            [&](const tp2::IfSizeIs& c) {
              // The sign is tested before the cast, since -1 as a size_t would be the largest size
              // there is rather than no size at all.
              return c.size >= 0 && contents.size() == static_cast<size_t>(c.size);
            },
            [&](const tp2::IfEval& c) {
              const int32_t value = eval_expr(run, c.value);
              log_only(run, "%s because condition evaluates to %ld\n",
                       (value != 0 ? leads.may_eval : leads.may_not_eval).c_str(),
                       static_cast<long>(value));
              return value != 0;
            },
        },
        condition);
    // Stopping here means that a later IF_EVAL is neither evaluated nor logged once an earlier
    // condition has failed.
    if (!passed) return false;
  }
  return true;
}

// The line as words printed "%-20s" each, with word `column` replaced by the
// entry, or the entry added after the last word when there is no such word.
void append_column_line(std::string& out, std::string_view line, int32_t column,
                        const std::string& entry) {
  // Splitting drops the line's own spacing, leading blanks included, so word 0 is the first word
  // and not the indentation.
  std::vector<std::string_view> words = twoda_words(line);
  auto field = [&](std::string_view word) {
    out += word;
    if (word.size() < 20) out.append(20 - word.size(), ' ');
  };
  for (size_t i = 0; i < words.size(); ++i) {
    // The sign test must come before the cast, or a negative column would turn into a huge index.
    // With a negative column no word is replaced and the entry goes to the end.
    field(column >= 0 && i == static_cast<size_t>(column) ? std::string_view(entry) : words[i]);
  }
  // The entry lands right after the last word, not at the index asked for: column 5 on a line of
  // two words makes it word 2. No filler words are added.
  if (column < 0 || words.size() <= static_cast<size_t>(column)) field(entry);
  out += "\r\n";
}

}  // namespace

// The lines are views into the contents, so the caller must keep that text alive and unchanged
// while using them. Indentation and trailing blanks stay part of a line.
std::vector<std::string_view> twoda_lines(std::string_view contents) {
  std::vector<std::string_view> lines;
  size_t i = 0;
  while (i < contents.size()) {
    while (i < contents.size() && is_line_break(contents[i])) ++i;
    size_t start = i;
    while (i < contents.size() && !is_line_break(contents[i])) ++i;
    std::string_view line = contents.substr(start, i - start);
    // A line of blanks and tabs only is as empty as an empty one: it has no
    // words, and counting it would shift every entry of a column after it.
    if (std::any_of(line.begin(), line.end(), [](char c) { return !is_blank(c); })) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string_view> twoda_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    // Trailing blanks bring the index to the end with no word begun. Without this break an empty
    // word would be added and counted as a column.
    if (i == line.size()) break;
    size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

const std::string& checked_table_name(Run& run, const std::string& file) {
  // Both checks report by throwing Failure. It is caught only to put the table's name in front of
  // the reason, then thrown again with the same text that was printed.
  try {
    check_resource_file_name(file);
    checked_game_path("override/" + file);
  } catch (const Failure& failure) {
    std::string message =
        "ERROR: [" + file + "] is not a file of the override folder: " + failure.what();
    log_and_print(run, "%s\n", message.c_str());
    throw Failure(message);
  }
  // This is the caller's own string by reference, not a copy, so the result lasts only as long as
  // the argument does.
  return file;
}

int32_t next_row_number(Run& run, ActionContext& context, const std::string& file) {
  try {
    std::string contents = read_table(run, context, file);
    size_t found = std::string::npos;
    // The scan runs backwards, so the first hit is the last numbered line. Stopping at i > 1 keeps
    // contents[i - 2] in range and also means a digit at the very start of the text, such as the 2
    // of "2DA", is never taken for a row number.
    for (size_t i = contents.size(); i > 1; --i) {
      char c = contents[i - 1];
      if (c >= '0' && c <= '9' && is_line_break(contents[i - 2])) {
        found = i - 1;
        break;
      }
    }
    if (found == std::string::npos) throw Failure("no line of [" + file + "] starts with a number");
    size_t end = found;
    // The whole word is taken, not just its digits, so "1x" reaches the parser complete and is
    // refused instead of being read as 1.
    while (end < contents.size() && !is_blank(contents[end]) && !is_line_break(contents[end])) {
      ++end;
    }
    std::string word = contents.substr(found, end - found);
    std::optional<int32_t> number = parse_integer(word);
    if (!number) throw Failure("the row number [" + word + "] of [" + file + "] is not an integer");
    // The addition is done unsigned because overflow of a signed integer is undefined: a row
    // number of 2147483647 wraps round instead.
    return static_cast<int32_t>(static_cast<uint32_t>(*number) + 1u);
  } catch (...) {
    // Whatever went wrong, an unreadable table included, the same line is printed. The bare throw
    // passes on the original exception, so its more exact reason is kept.
    log_and_print(run, "ERROR: cannot find line numbers in %s\n", file.c_str());
    throw;
  }
}

int32_t column_count(Run& run, ActionContext& context, const std::string& file) {
  try {
    std::string contents = read_table(run, context, file);
    std::vector<std::string_view> lines = twoda_lines(contents);
    if (lines.size() < 6) throw Failure("[" + file + "] has fewer than six lines");
    // One word is taken off for the row's name. Lines of blanks are already gone, so there is at
    // least one word here and the result cannot be negative.
    return static_cast<int32_t>(twoda_words(lines[5]).size()) - 1;
  } catch (...) {
    log_and_print(run, "ERROR: cannot find col numbers in %s\n", file.c_str());
    throw;
  }
}

void set_2da_entry(Run& run, std::string& contents, int32_t row, int32_t column,
                   int32_t required_columns, const std::string& entry) {
  // The words are views into the contents, and one of them later into the entry. Neither may
  // change until the new text is complete.
  std::vector<std::vector<std::string_view>> table;
  // The width covers the entry and every old word, including the one about to be replaced, so
  // overwriting the longest word does not narrow the table.
  size_t width = entry.size();
  size_t word_count = 0;
  for (std::string_view line : twoda_lines(contents)) {
    table.push_back(twoda_words(line));
    for (std::string_view word : table.back()) width = std::max(width, word.size());
    word_count += table.back().size();
  }

  // A row of the lines with at least `required_columns` words. No such line
  // is an error also for row 0: the patch could not do what it was asked.
  std::vector<std::string_view>* chosen = nullptr;
  int64_t seen = 0;
  for (auto& words : table) {
    if (static_cast<int64_t>(words.size()) < required_columns) continue;
    // Only lines that are wide enough advance the count. For "H1 H2 H3", "short", "R1 a b" with
    // three words required, row 1 is the third line. A negative row never matches, as the count
    // starts at 0.
    if (seen++ == row) {
      chosen = &words;
      break;
    }
  }
  if (chosen == nullptr) {
    log_and_print(run, "ERROR: Cannot find %d rows with at least %d columns.", row,
                  required_columns);
    throw Failure("Cannot Set 2DA Entry");
  }
  // The width required of a row says nothing about the column asked for, so the column needs its
  // own test: a line of two words can satisfy a requirement of 2 and still have no column 2.
  if (column < 0 || static_cast<size_t>(column) >= chosen->size()) {
    log_and_print(run, "ERROR: Cannot set 2DA entry: row %d (with at least %d columns) has no "
                  "column %d, it has %d\n",
                  row, required_columns, column, static_cast<int>(chosen->size()));
    throw Failure(format("Cannot Set 2DA Entry: row %d has no column %d", row, column));
  }
  (*chosen)[static_cast<size_t>(column)] = entry;

  // One long word widens every field: bound what the table grows to.
  ReadBudget budget("SET_2DA_ENTRY", contents.size());
  // The two spends add up to the size reserved below: four words at width 6 on two lines cost 4 *
  // 7 + 2 = 30 characters. They come before the reserve, so a table grown too large fails before
  // the memory is asked for and before the contents change.
  budget.spend(word_count, width + 1);
  budget.spend(table.size());
  std::string out;
  out.reserve(word_count * (width + 1) + table.size());
  for (const auto& words : table) {
    for (std::string_view word : words) {
      out += word;
      out.append(width - word.size(), ' ');
      out += '\t';
    }
    out += '\n';
  }
  // Only now may the old text go, since the words copied above pointed into it.
  contents = std::move(out);
}

void append_action(Run& run, ActionContext& context, const tp2::action::Append& append) {
  log_and_print(run, "Appending game text ...\n");
  const std::string& file = append.file;
  std::string contents = read_table(run, context, file);
  const char* text = append.text.c_str();
  const ConditionLeads leads{format("May append [%.10s...] to [%s]", text, file.c_str()),
                             format("May appending [%.10s] to [%s]", text, file.c_str()),
                             format("Not appending [%.10s...] to [%s]", text, file.c_str()),
                             format("Not appending [%.10s] to [%s]", text, file.c_str())};
  // The conditions see the table as it was read, before its line ends are normalised, so a size
  // condition counts the original bytes.
  const bool go = conditions_pass(run, contents, append.conditions, leads);
  if (!go) return;
  // A table that did not exist (an allowed-missing name) starts with the new
  // line, not with an empty one: the games read line 0 as the signature.
  std::string out = contents.empty() ? std::string() : with_crlf_line_ends(contents + "\r\n");
  // A table that had any text ends in exactly one CR LF by now, because the added break merged
  // with those already there. The new text itself is written as given, without normalising breaks
  // inside it.
  out += append.text;
  out += "\r\n";
  // The result goes to the override folder even when the table was read from elsewhere, such as a
  // game archive.
  write_game_file(run, "override/" + file, out, Backup::kYes);
  log_or_print(run, "Appended text to [%s]\n", file.c_str());
}

void append_col_action(Run& run, ActionContext& context, const tp2::action::AppendCol& append) {
  log_and_print(run, "Appending game text column-wise ...\n");
  const std::string& file = append.file;
  std::string contents = read_table(run, context, file);
  if (contents.empty()) {
    log_or_print(run, "[%s]: empty or does not exist\n", file.c_str());
    return;
  }
  const std::string may = "May append cols to [" + file + "]";
  const std::string may_not = "Not appending cols to [" + file + "]";
  const bool go = conditions_pass(run, contents, append.conditions, {may, may, may_not, may_not});
  if (!go) return;
  std::vector<std::string_view> lines = twoda_lines(contents);
  // Entries pair with lines by position, signature and default lines included, so any other count
  // would put values on the wrong rows. The test comes before the write, which leaves the file as
  // it was.
  if (lines.size() != append.entries.size()) {
    log_and_print(run,
                  "Cannot append column-wise because there are %d lines in %s but I was only "
                  "given %d things to append\n",
                  static_cast<int>(lines.size()), file.c_str(),
                  static_cast<int>(append.entries.size()));
    throw Failure("cannot append column-wise to " + file);
  }
  std::string out;
  out.reserve(contents.size() + lines.size() * 8);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The line keeps its own spacing and gains one blank and its entry. An empty entry therefore
    // still leaves a trailing blank.
    out += lines[i];
    out += ' ';
    out += append.entries[i];
    out += "\r\n";
  }
  write_game_file(run, "override/" + file, out, Backup::kYes);
  log_or_print(run, "Appended text to [%s] column-wise\n", file.c_str());
}

void set_column_action(Run& run, ActionContext& context, const std::string& file, int32_t column,
                       const std::vector<std::string>& entries) {
  log_and_print(run, "Setting game text column-wise ...\n");
  std::string contents = read_table(run, context, file);
  if (contents.empty()) {
    log_or_print(run, "[%s]: empty or does not exist\n", file.c_str());
    return;
  }
  std::vector<std::string_view> lines = twoda_lines(contents);
  // The entries must cover the first three lines too, not only the rows. A mismatch fails before
  // the file is touched.
  if (lines.size() != entries.size()) {
    log_and_print(run,
                  "Cannot set column-wise because there are %d lines in %s but I was only given "
                  "%d things to append\n",
                  static_cast<int>(lines.size()), file.c_str(), static_cast<int>(entries.size()));
    throw Failure("cannot set column-wise to " + file);
  }
  std::string out;
  // The column is an index into the words of each single line: with column 2, "ROW1 1 2" has its 2
  // replaced, while "2DA V1.0" has no word 2 and gets the entry added.
  for (size_t i = 0; i < lines.size(); ++i) append_column_line(out, lines[i], column, entries[i]);
  write_game_file(run, "override/" + file, out, Backup::kYes);
  log_or_print(run, "Set text in [%s] column-wise\n", file.c_str());
}

}  // namespace orvex
