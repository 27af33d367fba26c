// The patch engine.
#include "installer/patch.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "core/util_bytes.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "installer/twoda.h"
#include "installer/var.h"
#include "texts/translations.h"

namespace orvex {

namespace {

using namespace tp2;

// The name of a patch in messages.
template <class T>
const char* patch_name() {
  // Conditions that don't match are discarded at compile time, so each instantiation keeps one
  // name. A patch type absent from the list gets the plain word "patch" in its messages.
  if constexpr (std::is_same_v<T, patch::Say>) return "SAY";
  if constexpr (std::is_same_v<T, patch::WriteByte>) return "WRITE_BYTE";
  if constexpr (std::is_same_v<T, patch::WriteShort>) return "WRITE_SHORT";
  if constexpr (std::is_same_v<T, patch::WriteLong>) return "WRITE_LONG";
  if constexpr (std::is_same_v<T, patch::ReadByte>) return "READ_BYTE";
  if constexpr (std::is_same_v<T, patch::ReadShort>) return "READ_SHORT";
  if constexpr (std::is_same_v<T, patch::ReadLong>) return "READ_LONG";
  if constexpr (std::is_same_v<T, patch::WriteAscii>) return "WRITE_ASCII";
  if constexpr (std::is_same_v<T, patch::InsertBytes>) return "INSERT_BYTES";
  if constexpr (std::is_same_v<T, patch::DeleteBytes>) return "DELETE_BYTES";
  return "patch";
}

// Fails unless `length` bytes at `offset` lie inside contents of `size`
// bytes; the offset is a signed value of the patch.
void check_inside(const char* patch, int32_t offset, int64_t length, size_t size) {
  // The sum is taken in 64 bits, so an offset near the top of the 32-bit range cannot wrap around.
  // With 10 bytes of contents, offset 8 and length 4 give 12 and fail. Offset 10 with length 0
  // passes, which lets INSERT_BYTES append at the end.
  if (offset < 0 || static_cast<int64_t>(offset) + length > static_cast<int64_t>(size)) {
    throw Failure(format("%s at offset %d: %lld byte(s) outside the %zu bytes of the contents",
                         patch, offset, static_cast<long long>(length), size));
  }
}

// The largest the contents may become.
size_t contents_limit(const PatchBudget& budget) {
  // With the default limit, contents that start at 100 MiB may be edited up to 100 MiB but not
  // beyond, while a small file may grow to 64 MiB.
  return std::max(budget.limits.max_contents, budget.base_size);
}

// Reaching the limit exactly is allowed; one byte more fails.
void check_growth(const char* patch, size_t new_size, const PatchBudget& budget) {
  if (new_size > contents_limit(budget)) {
    throw Failure(format("%s: the contents would grow past the limit of %zu bytes", patch,
                         contents_limit(budget)));
  }
}

// pass_two counts each patch and run_while counts each turn, so even a loop with an empty body
// uses up the budget. A WHILE of 3 turns over 2 simple patches costs 1 + 3 + 6 = 10 steps.
void count_step(PatchBudget& budget) {
  if (++budget.steps > budget.limits.max_steps) {
    throw Failure(format("more than %llu patches ran on one file (a WHILE loop that never ends?)",
                         static_cast<unsigned long long>(budget.limits.max_steps)));
  }
}

// Callers charge the whole size of the contents, not just the bytes an edit changes, because an
// insertion or rebuild may move all of them. Inserting one byte into 1 MiB costs 1 MiB plus 1, so
// somewhat fewer than 16,384 such insertions fit in the default 16 GiB.
void count_work(PatchBudget& budget, size_t bytes) {
  budget.work += bytes;
  if (budget.work > budget.limits.max_work) {
    throw Failure(format("the patches of one file moved more than %llu bytes (a WHILE loop that "
                         "never ends?)",
                         static_cast<unsigned long long>(budget.limits.max_work)));
  }
}

// The replacement of REPLACE_TEXTUALLY after its template is expanded for
// the text found (the literal search text: every occurrence is the same).
std::string expand_template(const std::string& replacement, std::string_view found) {
  // A single scan from left to right; text inserted for \0 is not scanned again, so backslashes in
  // the found text stay as they are. With X found, a\0b\\c\1d becomes aXb\cd.
  std::string result;
  for (size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (c != '\\') {
      result += c;
      continue;
    }
    // This has to come before the next character is fetched, since there is none after a final
    // backslash.
    if (i + 1 == replacement.size()) {
      throw Failure("REPLACE_TEXTUALLY: the replacement ~" + replacement +
                    "~ ends with a single backslash");
    }
    char next = replacement[++i];
    if (next == '0') {
      result += found;
    } else if (next >= '1' && next <= '9') {
      // A group of a literal search: there is none, so nothing.
    } else if (next == '\\') {
      result += '\\';
    } else {
      result += '\\';
      result += next;
    }
  }
  return result;
}

// Every occurrence of `find` (not empty) replaced by `replacement`, built in
// one pass; the result may not pass the contents limit.
std::string replace_every(const char* patch, const std::string& contents, std::string_view find,
                          std::string_view replacement, PatchBudget& budget, size_t* count) {
  // The search itself is charged, so a loop of replacements that find nothing still runs into the
  // work limit.
  count_work(budget, contents.size());
  std::string result;
  size_t at = 0;
  *count = 0;
  // The search resumes after the text found and looks only at the old contents, so a replacement
  // that contains the search text is not replaced again. Matches do not overlap: looking for aa in
  // aaa finds one and keeps the last a. An empty search text would never move the position
  // forward, so callers must rule it out.
  for (;;) {
    size_t found = contents.find(find, at);
    if (found == std::string::npos) break;
    result.append(contents, at, found - at);
    result.append(replacement);
    // Checked at each match rather than only at the end, so that many matches with a long
    // replacement stop early instead of first building a huge result.
    check_growth(patch, result.size(), budget);
    at = found + find.size();
    ++*count;
  }
  if (*count == 0) return contents;
  result.append(contents, at, std::string::npos);
  check_growth(patch, result.size(), budget);
  // The second charge is for the rebuilt text and applies only when something matched.
  count_work(budget, result.size());
  return result;
}

// The contents are assigned only after the whole result has been built, so a limit that fails
// halfway leaves them as they were. No match is not an error here, and nothing is reported.
void replace_literal(const char* patch, std::string& contents, const std::string& find,
                     std::string_view replacement, PatchBudget& budget) {
  if (find.empty()) throw Failure(std::string(patch) + ": the text to find is empty");
  size_t count = 0;
  std::string result = replace_every(patch, contents, find, replacement, budget, &count);
  if (count > 0) contents = std::move(result);
}

// Both blocks lose their frame first, so that they can match and stand in the middle of a longer
// script. The new block may be empty, which removes every occurrence of the old one.
void replace_bcs_block(Run& run, std::string& contents, const patch::ReplaceBcsBlock& block,
                       PatchBudget& budget) {
  std::string old_block = strip_bcs_frame(run, load_file(run, block.old_file));
  std::string new_block = strip_bcs_frame(run, load_file(run, block.new_file));
  if (old_block.empty()) {
    throw Failure("REPLACE_BCS_BLOCK: [" + block.old_file +
                  "] holds no script block to look for (an empty script would match everywhere)");
  }
  size_t count = 0;
  std::string result =
      replace_every("REPLACE_BCS_BLOCK", contents, old_block, new_block, budget, &count);
  // A block that is not found only warns, and the patches after it still run.
  if (count == 0) {
    log_and_print(run, "WARNING: cannot find block matching [%s]\n", block.old_file.c_str());
    return;
  }
  contents = std::move(result);
}

// Stores the low byte first: 0x1234 in two bytes becomes 34 12. Nothing is checked here, so
// callers must have passed check_inside for the same offset and length.
void write_value(std::string& contents, int32_t offset, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    contents[static_cast<size_t>(offset) + static_cast<size_t>(i)] =
        static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// The type of the patch supplies the name for the failure message, while `bytes` must be 1, 2 or 4
// to match it. The value is stored in the variable as decimal text.
template <class Read>
void read_value(Run& run, const std::string& contents, const Read& read, int bytes) {
  using T = std::decay_t<Read>;
  int32_t offset = eval_expr(run, read.offset);
  check_inside(patch_name<T>(), offset, bytes, contents.size());
  const size_t at = static_cast<size_t>(offset);
  int64_t value = 0;
  if (bytes == 1) value = read_byte(contents, at);
  if (bytes == 2) value = read_short(contents, at);
  if (bytes == 4) value = read_int32(contents, at);
  set_variable(run, read.variable, std::to_string(value));
}

// Declared ahead because run_while and pass_two call each other: a loop body may hold another
// loop.
void pass_two(Run& run, LoadedGame& game, std::string& contents, const Patch& patch,
              PatchBudget& budget);

// Both passes run for one inner patch before the next is touched, so a READ_* in the body sees the
// edits made so far, including those of earlier turns. This differs from the top level, where the
// reads come before every edit. The condition is evaluated anew before each turn.
void run_while(Run& run, LoadedGame& game, std::string& contents, const patch::While& loop,
               PatchBudget& budget) {
  while (eval_expr(run, loop.condition) != 0) {
    count_step(budget);
    for (const Patch& inner : loop.body) {
      read_pass(run, game, contents, inner);
      pass_two(run, game, contents, inner, budget);
    }
  }
}

void pass_two(Run& run, LoadedGame& game, std::string& contents, const Patch& patch,
              PatchBudget& budget) {
  // READ_* patches count as a step too, although they do nothing in this pass.
  count_step(budget);
  std::visit(
      Overloaded{
          [&](const patch::Say& say) {
            int32_t offset = eval_expr(run, say.offset);
            // Checked before the text is resolved, so that a patch that
            // cannot be written queues no new string.
            check_inside("SAY", offset, 4, contents.size());
            int32_t strref = resolve_text(run, game, say.text).strref;
            log_and_print(run, "SAY %d %d\n", offset, strref);
            write_value(contents, offset, static_cast<uint32_t>(strref), 4);
          },
          [&](const patch::Replace& replace) {
            // Tested before the text is resolved, so that this failure queues no new string;
            // replace_literal would notice the empty text only afterwards.
            if (replace.find.empty()) throw Failure("REPLACE: the text to find is empty");
            // The text is resolved whether or not the search text occurs, and the strref goes in
            // as decimal digits, not as four binary bytes.
            int32_t strref = resolve_text(run, game, replace.text).strref;
            replace_literal("REPLACE", contents, replace.find, std::to_string(strref), budget);
          },
          [&](const patch::ReplaceTextually& replace) {
            if (replace.find.empty()) throw Failure("REPLACE_TEXTUALLY: the text to find is empty");
            // Variables are substituted before the template is expanded, so a backslash that comes
            // from a variable's value is treated as part of the template.
            std::string replacement =
                expand_template(substitute_all(run, replace.replacement), replace.find);
            replace_literal("REPLACE_TEXTUALLY", contents, replace.find, replacement, budget);
          },
          [&](const patch::ReplaceBcsBlock& block) { replace_bcs_block(run, contents, block, budget); },
          [&](const patch::WriteByte& write) {
            int32_t offset = eval_expr(run, write.offset);
            int32_t value = eval_expr(run, write.value);
            check_inside("WRITE_BYTE", offset, 1, contents.size());
            if (value < 0 || value > 255) {
              throw Failure(format("WRITE_BYTE at offset %d: %d is not a byte value (0 to 255)",
                                   offset, value));
            }
            write_value(contents, offset, static_cast<uint32_t>(value), 1);
          },
          [&](const patch::WriteShort& write) {
            int32_t offset = eval_expr(run, write.offset);
            int32_t value = eval_expr(run, write.value);
            check_inside("WRITE_SHORT", offset, 2, contents.size());
            // A negative value is stored in two's complement: -1 becomes FF FF.
            write_value(contents, offset, static_cast<uint32_t>(value), 2);
          },
          [&](const patch::WriteLong& write) {
            int32_t offset = eval_expr(run, write.offset);
            int32_t value = eval_expr(run, write.value);
            check_inside("WRITE_LONG", offset, 4, contents.size());
            write_value(contents, offset, static_cast<uint32_t>(value), 4);
          },
          [&](const patch::ReadByte&) {},
          [&](const patch::ReadShort&) {},
          [&](const patch::ReadLong&) {},
          [&](const patch::WriteAscii& write) {
            int32_t offset = eval_expr(run, write.offset);
            check_inside("WRITE_ASCII", offset, static_cast<int64_t>(write.text.size()),
                         contents.size());
            // Overwrites in place: the size stays the same and no terminating zero is added.
            std::copy(write.text.begin(), write.text.end(),
                      contents.begin() + static_cast<std::ptrdiff_t>(offset));
          },
          [&](const patch::InsertBytes& insert) {
            int32_t offset = eval_expr(run, insert.offset);
            int32_t count = eval_expr(run, insert.count);
            // Must precede the conversion to size_t below, which would turn a negative count into
            // an enormous one.
            if (count < 0) {
              throw Failure(format("INSERT_BYTES at offset %d: the count %d is negative", offset,
                                   count));
            }
            check_inside("INSERT_BYTES", offset, 0, contents.size());
            // Checked before the insertion, so an oversized count fails without allocating the
            // memory.
            check_growth("INSERT_BYTES", contents.size() + static_cast<size_t>(count), budget);
            count_work(budget, contents.size() + static_cast<size_t>(count));
            contents.insert(static_cast<size_t>(offset), static_cast<size_t>(count), '\0');
          },
          [&](const patch::DeleteBytes& remove) {
            int32_t offset = eval_expr(run, remove.offset);
            int32_t count = eval_expr(run, remove.count);
            // check_inside alone would not catch this: with 10 bytes, offset 5 and count -3 add up
            // to 2, which looks inside.
            if (count < 0) {
              throw Failure(format("DELETE_BYTES at offset %d: the count %d is negative", offset,
                                   count));
            }
            check_inside("DELETE_BYTES", offset, count, contents.size());
            count_work(budget, contents.size());
            contents.erase(static_cast<size_t>(offset), static_cast<size_t>(count));
          },
          [&](const patch::Set& set) {
            // Takes effect at once, so later patches and the condition of an enclosing WHILE see
            // the new value.
            set_variable(run, set.variable, std::to_string(eval_expr(run, set.value)));
          },
          [&](const patch::While& loop) { run_while(run, game, contents, loop, budget); },
          [&](const patch::Set2daEntry& entry) {
            int32_t row = eval_expr(run, entry.row);
            int32_t column = eval_expr(run, entry.column);
            int32_t required = eval_expr(run, entry.required_columns);
            count_work(budget, contents.size());
            set_2da_entry(run, contents, row, column, required, entry.entry);
            // The new size is known only after the table has been edited, so growth is checked
            // afterwards and the work is charged once for the old size and once for the new.
            check_growth("SET_2DA_ENTRY", contents.size(), budget);
            count_work(budget, contents.size());
          },
      },
      patch.kind);
}

}  // namespace

// For SC, CR, CR, SC on four lines the first LF is at 2 and the last S at 9, so the five
// characters from 3 to 7 remain: the two CR lines without the final line break. A replaced block
// therefore leaves the line break after it in place.
std::string strip_bcs_frame(Run& run, const std::string& contents) {
  if (contents.empty()) return std::string();
  size_t first_lf = contents.find('\n');
  size_t last_s = contents.rfind('S');
  if (first_lf == std::string::npos || last_s == std::string::npos) {
    log_and_print(run, "ERROR: not a BCS script\n");
    throw Failure("not a BCS script");
  }
  size_t start = first_lf + 1;
  // The line break before the last "S" goes with the final line.
  size_t end = last_s == 0 ? 0 : last_s - 1;
  // The empty script "SC\nSC\n" gives start 3 and end 2. Without this test the unsigned
  // subtraction below would wrap around and return the rest of the file.
  if (end <= start) return std::string();
  return contents.substr(start, end - start);
}

// A WHILE falls to the generic case, so reads inside its body do not happen here but in run_while,
// turn by turn.
void read_pass(Run& run, LoadedGame&, const std::string& contents, const Patch& patch) {
  std::visit(Overloaded{
                 [&](const patch::ReadByte& read) { read_value(run, contents, read, 1); },
                 [&](const patch::ReadShort& read) { read_value(run, contents, read, 2); },
                 [&](const patch::ReadLong& read) { read_value(run, contents, read, 4); },
                 [&](const auto&) {},
             },
             patch.kind);
}

// Each call starts a new budget, so steps and work do not add up over several calls. READ_*
// patches do nothing here; a caller that needs them runs read_pass first.
void apply_patch(Run& run, LoadedGame& game, std::string& contents, const Patch& patch) {
  PatchBudget budget(contents.size());
  apply_patch(run, game, contents, patch, budget);
}

void apply_patch(Run& run, LoadedGame& game, std::string& contents, const Patch& patch,
                 PatchBudget& budget) {
  pass_two(run, game, contents, patch, budget);
}

void apply_patches(Run& run, LoadedGame& game, std::string& contents,
                   const std::vector<Patch>& patches) {
  apply_patches(run, game, contents, patches, PatchLimits{});
}

void apply_patches(Run& run, LoadedGame& game, std::string& contents,
                   const std::vector<Patch>& patches, const PatchLimits& limits) {
  // The reads finish before any SET of the list has run, so their offsets cannot depend on a
  // variable set there. When two reads name the same variable, the later one wins.
  for (const Patch& patch : patches) read_pass(run, game, contents, patch);
  PatchBudget budget(contents.size(), limits);
  // Edits go straight into `contents`, so when a patch fails, those before it have already been
  // applied.
  for (const Patch& patch : patches) pass_two(run, game, contents, patch, budget);
}

}  // namespace orvex
