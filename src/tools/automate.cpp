/*
 * Writes TP2 text that copies an author's game files and sets their strings again. automate walks
 * the folders and passes each file to automate_file, which chooses by extension, writes the COPY
 * line, loads the bytes and hands them to an Automator. Its readers locate the text fields of
 * their format and send them through field(), which filters the strref and writes a SAY line with
 * the literals from text_of. Output is written as the file is read, so lines before an exception
 * stay and report_error adds its comment after them.
 */
#include "tools/automate.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "core/util_bytes.h"
#include "core/util_failure.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "tools/quote.h"

namespace orvex {

namespace {

constexpr size_t kRegionSize = 196;
constexpr size_t kRegionText = 100;
constexpr size_t kEffectParameter = 4;  // the strref of a display-string effect
constexpr int kDisplayString = 139;

class Automator {
 public:
  Automator(Run& run, LoadedGame& game, const std::string& path, int32_t minimum, std::ostream& out)
      : run_(run), game_(game), path_(path), minimum_(minimum), out_(out) {}

  void item_or_spell(const std::string& contents, bool item) {
    field(contents, "NAME1", 8);
    field(contents, "NAME2", 12);
    field(contents, "UNIDENTIFIED_DESC", 80);
    if (item) field(contents, "DESC", 84);
    std::vector<EffectRecord> effects;
    // Only the effects are guarded here. The name and description lines are already written,
    // `effects` stays empty so the loop below does nothing, and the file is not counted as failed.
    try {
      effects = effects_of_item(run_, contents);
    } catch (const Failure&) {
      // A wrong signature: the file has no effects the reader can trust.
      run_.console.out << "oops\n";
      run_.console.out.flush();
    }
    for (const EffectRecord& effect : effects) {
      if (effect.opcode != kDisplayString) continue;
      const size_t at = static_cast<size_t>(effect.position) + kEffectParameter;
      field(contents, format("0x%zx", at), at);
    }
  }

  void creature(const std::string& contents) {
    field(contents, "NAME1", 8);
    field(contents, "NAME2", 12);
    // Covers 100 slots, 0xa4 to 0x230. A file that ends among them keeps the lines already written
    // and throws at the first slot without four bytes.
    for (size_t at = 164; at <= 560; at += 4) field(contents, format("0x%zx", at), at);
  }

  void area(const std::string& contents) {
    const std::string signature = contents.substr(0, 8);
    size_t count_at = 0;
    if (signature == "AREAV1.0") {
      count_at = 90;
    } else if (signature == "AREAV9.1") {
      count_at = 106;
    } else {
      out_ << "  // " << comment_text(signature) << " files not supported\n";
      return;
    }
    const size_t count = static_cast<size_t>(read_short(contents, count_at));
    const int32_t table = read_int(contents, count_at + 2);
    // Checks the whole table before the loop, so a truncated one gives no SAY lines at all. Two
    // regions at offset 512 need 512 + 392 = 904 bytes. Without regions the offset is not used and
    // may hold anything.
    if (count > 0 &&
        (table < 0 || static_cast<size_t>(table) + kRegionSize * count > contents.size())) {
      throw Failure(format("the %zu regions at offset %d lie outside the file (%zu bytes)", count,
                           table, contents.size()));
    }
    for (size_t i = 0; i < count; ++i) {
      const size_t at = static_cast<size_t>(table) + kRegionSize * i + kRegionText;
      field(contents, format("0x%zx", at), at);
    }
  }

 private:
  // Writes the SAY line of the field when its value is one of the author's
  // strings.
  void field(const std::string& contents, const std::string& name, size_t offset) {
    // The offset is compared first because the subtraction is unsigned: with 20 bytes and offset
    // 80 it would wrap to a huge number and pass.
    if (offset > contents.size() || contents.size() - offset < 4) {
      throw Failure(format("the field %s at offset %zu lies past the end of the file (%zu bytes)",
                           name.c_str(), offset, contents.size()));
    }
    const int32_t value = read_int(contents, offset);
    // With a minimum of 100 and 105 entries, 101 to 104 pass. The test against 0 matters when the
    // minimum is negative: with -1, the value 0 would otherwise get a line.
    if (value <= minimum_ || value <= 0 || static_cast<size_t>(value) >= game_.male.size()) return;
    out_ << "  SAY " << name << ' ' << text_of(name, value) << '\n';
    out_.flush();
  }

  // The male and female display forms (the female empty without a female
  // table, or when that table is too short to hold the strref); the strref
  // itself, with a warning, when no TP2 string can hold one of the texts.
  std::string text_of(const std::string& name, int32_t strref) {
    const std::optional<std::string> male = entry_literal(game_.male, strref);
    // Starts as an empty string, not nullopt, so that a missing female entry still lets the male
    // text be written. Only a female text that no literal can hold leads to the strref below.
    std::optional<std::string> female = std::string();
    if (const StringTable* table = game_.female_table();
        table != nullptr && static_cast<size_t>(strref) < table->size()) {
      female = entry_literal(*table, strref);
    }
    if (male && female) return *male + " " + *female;
    log_and_print(run_,
                  "WARNING: [%s] %s: no TP2 string can hold text #%d (a tilde and a double "
                  "quote, or a ] in its sound); it is written as its strref\n",
                  path_.c_str(), name.c_str(), strref);
    // The comment runs to the end of the line, so field() must add nothing but the line break
    // after this result.
    return format("#%d // text #%d holds a tilde and a double quote, or a ] in its sound", strref,
                  strref);
  }

  Run& run_;
  LoadedGame& game_;
  const std::string& path_;
  int32_t minimum_;
  std::ostream& out_;
};

// Reports a file that could not be examined, on the console and in the
// output, whose reader would otherwise take the missing SAY lines for none.
void report_error(Run& run, const std::string& path, const std::string& error, std::ostream& out) {
  log_and_print(run, "Error automating [%s] : %s\n", path.c_str(), error.c_str());
  // A line break in the path or the message would end the comment early and leave the rest to be
  // parsed as TP2 code.
  out << "  // Error automating [" << comment_text(path) << "] : " << comment_text(error) << '\n';
  out.flush();
  run.item_failed = true;
}

}  // namespace

std::optional<std::string> entry_literal(const StringTable& table, int32_t strref) {
  if (strref < 0 || static_cast<size_t>(strref) >= table.size()) return std::nullopt;
  const TlkEntry& entry = table[static_cast<size_t>(strref)];
  return quoted_text_and_sound(entry.text, entry.sound);
}

std::string comment_text(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters;
    // 0xE9 would be -23 and turn into a blank.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return result;
}

void automate_file(Run& run, LoadedGame& game, const std::string& path, const std::string& entry,
                   int32_t minimum, std::ostream& out) {
  const std::string extension = upper(split_extension(entry).second);
  if (extension != "ARE" && extension != "CRE" && extension != "ITM" && extension != "SPL") {
    log_and_print(run, "Not automating [%s]\n", path.c_str());
    return;
  }
  // Both names are quoted before anything is written, so a name that fails leaves no COPY line
  // behind.
  const std::optional<std::string> source = quoted_text(path);
  const std::optional<std::string> target = quoted_text("override/" + entry);
  if (!source || !target) {
    report_error(run, path, "no TP2 string can hold its name (a tilde and a double quote)", out);
    return;
  }
  out << format("\nCOPY %-30s %-30s\n", source->c_str(), target->c_str());
  out.flush();
  // Starts after the COPY line, which therefore stays even when loading fails. The error ends this
  // file alone, and automate goes on to the next.
  try {
    const std::string contents = load_file(run, path);
    Automator automator(run, game, path, minimum, out);
    if (extension == "ARE") {
      automator.area(contents);
    } else if (extension == "CRE") {
      automator.creature(contents);
    } else {
      automator.item_or_spell(contents, extension == "ITM");
    }
  } catch (const std::exception& failure) {
    report_error(run, path, failure_text(failure), out);
  }
}

void automate(Run& run, LoadedGame& game, const std::vector<std::string>& directories,
              int32_t minimum, std::ostream& out) {
  for (const std::string& directory : directories) {
    if (!is_directory(run, directory)) {
      // A file is nothing to automate; a folder that is not there is a
      // mistyped name, which must not pass for a folder without files.
      if (!run.fs.stat(directory)) report_error(run, directory, "no such folder", out);
      continue;
    }
    std::vector<std::string> entries = list_directory(run, directory);
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      if (entry == "." || entry == "..") continue;
      const std::string path = directory + "/" + entry;
      if (is_directory(run, path) || !file_exists(run, path)) continue;
      // The target is built from `entry` without its folder, so files of the same name in two
      // folders get the same override path.
      automate_file(run, game, path, entry, minimum, out);
    }
  }
}

}  // namespace orvex
