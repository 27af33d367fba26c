/*
 * Compares two versions of a file and writes the result to a stream: byte patches, dialogue
 * replacements, string settings with their translations, or a list of missing translation numbers.
 * Each comparison reads both inputs before it writes any of its result, so an input that cannot be
 * read leaves no half-written result behind. Most of the output is gathered in a string that
 * flush_chunk empties whenever it grows large, with a forced flush at the end. Warnings and size
 * mismatches go through the run's log and console instead of the result stream.
 */
#include "tools/compare.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "core/stats.h"
#include "core/util_failure.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "dialogues/dc_emit.h"
#include "dialogues/dlg.h"
#include "platform/text_file.h"
#include "resources/load.h"
#include "resources/tlk.h"
#include "texts/tra.h"
#include "tools/quote.h"
#include "tools/traify.h"

namespace orvex {

namespace {

void put(std::ostream& out, const std::string& text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Large outputs are built in pieces of this size, so that a table of
// 300,000 strings is not one stream call per field.
constexpr size_t kChunk = 1 << 16;

// Called after each piece is appended, it writes nothing until 65,536 bytes are pending. A caller
// must finish with force set, or the tail below that size is lost; with nothing pending, a forced
// call writes nothing.
void flush_chunk(std::ostream& out, std::string& pending, bool force = false) {
  if (pending.size() >= kChunk || (force && !pending.empty())) {
    put(out, pending);
    pending.clear();
  }
}

bool is_regular_file(Run& run, const std::string& path) {
  auto info = run.fs.stat(path);
  return info && info->is_regular;
}

// Takes an unsigned char because a plain char may be signed: 0xE9 would then be negative. The
// upper bound leaves out 0x7F, the delete control character.
bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Compares numbers, not texts: a string whose wording changed still counts as present. Nothing
// reaches the output until both files have parsed, so a pair that fails leaves no partial list for
// the caller's skip message to follow.
void compare_translation_pair(Run& run, const std::string& from, const std::string& to,
                              std::ostream& out) {
  std::vector<Translation> old_entries = read_tra_as_written(run, from, "parsing .TRA files");
  log_or_print(run, "[%s] parsed (%zu translation strings)\n", from.c_str(), old_entries.size());
  std::vector<Translation> new_entries = read_tra_as_written(run, to, "parsing .TRA files");
  log_or_print(run, "[%s] parsed (%zu translation strings)\n", to.c_str(), new_entries.size());

  std::unordered_set<int32_t> present;
  present.reserve(new_entries.size());
  for (const Translation& entry : new_entries) present.insert(entry.first);
  std::vector<int32_t> missing;
  // A number defined twice in the old file and absent from the new one is listed twice, because
  // the loop walks entries and not distinct numbers.
  for (const Translation& entry : old_entries) {
    if (!present.contains(entry.first)) missing.push_back(entry.first);
  }
  std::sort(missing.begin(), missing.end());

  if (missing.empty()) {
    put(out, "\nAll Strings in [" + from + "] are also in [" + to + "]\n");
    return;
  }
  std::string text = "\nStrings in [" + from + "] that are not in [" + to + "]:\n";
  for (int32_t number : missing) {
    // One space and a field of seven give columns eight wide, so 2 is printed after seven spaces;
    // a longer number widens its column but keeps the space.
    text += format(" %7d", static_cast<int>(number));
    flush_chunk(out, text);
  }
  text += "\n\n";
  flush_chunk(out, text, true);
}

}  // namespace

// Patches can overwrite bytes but not insert or remove them, so files of different length produce
// a message and an empty result. Identical files produce the heading alone.
void compare_bytes(Run& run, const std::string& from, const std::string& to, std::ostream& out) {
  const std::string a = load_file(run, from);
  const std::string b = load_file(run, to);
  if (a.size() != b.size()) {
    log_and_print(run, "[%s] is %zu bytes while [%s] is %zu bytes\n", from.c_str(), a.size(),
                  to.c_str(), b.size());
    return;
  }
  // The names go into a line comment: a line break in one would end it.
  std::string text =
      "\t// patches to turn [" + line_comment_text(from) + "] into [" + line_comment_text(to) + "]\n";
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // Without the conversion a byte such as 0xE9 could print as -23 instead of 233. With 'A' at
    // offset 5 the line becomes "WRITE_BYTE 5 65 // 0x41 == 'A'".
    const auto byte = static_cast<unsigned char>(b[i]);
    text += format("\tWRITE_BYTE %zu %d // 0x%x", i, byte, byte);
    if (printable(byte)) {
      text += " == '";
      text += static_cast<char>(byte);
      text += "'";
    }
    text += "\n";
    flush_chunk(out, text);
  }
  flush_chunk(out, text, true);
}

void compare_dialogues(Run& run, LoadedGame& game, const std::string& from, const std::string& to,
                       std::ostream& out) {
  // The extension is put in upper case before the lookup, so GUARD.dlg and GUARD.DLG ask for the
  // same type of resource.
  auto read = [&](const std::string& name) {
    auto [base, extension] = split_extension(name);
    Resource resource = load_resource(run, game, true, base, upper(extension));
    return read_dlg(run, base, resource.contents, resource.stored_size);
  };
  const Dialogue old_dialogue = read(from);
  const Dialogue new_dialogue = read(to);
  emit_replace(run, out, old_dialogue, new_dialogue, game.male, game.female_table(),
               reprint_actions);
}

void compare_string_tables(Run& run, const std::string& from, const std::string& to,
                           std::optional<int> minimum, std::optional<int> maximum,
                           std::ostream& out) {
  const StringTable a = read_string_table(run, from, load_file(run, from));
  const StringTable b = read_string_table(run, to, load_file(run, to));
  if (a.size() != b.size()) {
    log_and_print(run, "WARNING: %s has %zu entries, %s has %zu entries\n", from.c_str(), a.size(),
                  to.c_str(), b.size());
  }
  // Only entries both tables have can be compared: a range past them is
  // cut back to them, and said so.
  const int64_t last = static_cast<int64_t>(std::min(a.size(), b.size())) - 1;
  int64_t low = minimum.value_or(0);
  int64_t high = maximum ? *maximum : last;
  // A negative bound can only come from the caller, since the default is 0; that is why minimum
  // can be read here without a check.
  if (low < 0) {
    log_and_print(run, "WARNING: --min %d is below the first entry: comparing from 0\n", *minimum);
    low = 0;
  }
  // The default for the upper bound is the last entry itself, so getting past it means that
  // maximum was given and may be read. The lower bound is not cut: 100 to 99 on ten entries
  // becomes 100 to 9, an empty range.
  if (high > last) {
    log_and_print(run, "WARNING: --max %d is past the last entry of the tables: comparing up to %lld\n",
                  *maximum, static_cast<long long>(last));
    high = last;
  }

  struct Difference {
    int32_t index;
    std::optional<std::string> tra;  // nullopt: no TRA form
  };
  // Kept in a list because each difference is written twice, once in each part of the output, and
  // the two parts must name the same entries.
  std::vector<Difference> differences;
  for (int64_t i = low; i <= high; ++i) {
    const TlkEntry& old_entry = a[static_cast<size_t>(i)];
    const TlkEntry& new_entry = b[static_cast<size_t>(i)];
    // The sound is not compared: an entry that differs in its sound alone is passed over, while a
    // changed text carries its new sound along.
    if (old_entry.text == new_entry.text) continue;
    auto tra = quoted_text_and_sound(new_entry.text, new_entry.sound, true);
    if (!tra) {
      log_and_print(run,
                    "WARNING: entry %lld of [%s] cannot be written in a TRA file (its text holds "
                    "both ~ and \", or its sound a ]): left as a comment\n",
                    static_cast<long long>(i), to.c_str());
    }
    differences.push_back(Difference{static_cast<int32_t>(i), std::move(tra)});
  }

  std::string text = "// TP2 File\n";
  for (const Difference& d : differences) {
    if (d.tra) {
      // The offset must be the same as in the TRA part below, since the @ number is what links the
      // two: entry 5 is set from @1000005 and defined there under that number.
      text += format("\tSTRING_SET %d @%d\n", d.index, d.index + 1000000);
    } else {
      text += format("\t// STRING_SET %d: its text cannot be written in a TRA file\n", d.index);
    }
    flush_chunk(out, text);
  }
  flush_chunk(out, text, true);
  out.flush();
  text = "\n// TRA File\n";
  for (const Difference& d : differences) {
    if (d.tra) {
      text += format("@%d = ", d.index + 1000000) + *d.tra + "\n";
    } else {
      text += format("// @%d: entry %d cannot be written here\n", d.index + 1000000, d.index);
    }
    flush_chunk(out, text);
  }
  flush_chunk(out, text, true);
}

// Builds the full list of pairs first, then compares them one by one. A failure inside a pair,
// even when it is the single pair of two files, is reported and does not reach the caller, who has
// to look at run.item_failed.
void compare_translations(Run& run, const std::string& from, const std::string& to,
                          std::ostream& out) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (is_regular_file(run, from)) {
    pairs.emplace_back(from, to);
  } else {
    if (!is_directory(run, from)) {
      throw Failure("[" + from + "] is neither a TRA file nor a directory");
    }
    // Sorted by name, so that the report of a folder is the same on every
    // system (a listing's order is the file system's).
    std::vector<std::string> entries = list_directory(run, from);
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      if (entry == "." || entry == "..") continue;
      const std::string path = from + "/" + entry;
      // Subdirectories are dropped here, so the comparison does not descend into them.
      if (!is_regular_file(run, path)) continue;
      // The counterpart is not checked for existence; if it is absent, reading it fails later and
      // the pair is reported as skipped.
      pairs.emplace_back(path, to + "/" + entry);
    }
  }
  // The report of a failed pair goes to the console; when the report is
  // written to a file, the file says so too, so it never looks complete.
  const bool output_is_console = &out == &run.console.out;
  for (const auto& [f, g] : pairs) {
    try {
      compare_translation_pair(run, f, g, out);
    } catch (const std::exception& failure) {
      const std::string message = failure_text(failure);
      run.console.out << "Skipping [" << f << "] and [" << g << "] : " << message << "\n";
      run.console.out.flush();
      if (!output_is_console) {
        put(out, "\n// Skipping [" + line_comment_text(f) + "] and [" + line_comment_text(g) +
                     "] : " + line_comment_text(message) + "\n");
      }
      run.item_failed = true;
    }
  }
}

}  // namespace orvex
