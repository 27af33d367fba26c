/*
 * Reads the game's rule tables, then walks the KITLIST rows and builds one ADD_KIT statement per
 * kit, noting on the way the ability table it copies and the spells that table grants. Each kit
 * gets its own KitWriter, so its text reaches the output stream only after the whole statement is
 * built. Spells are copied once the kits are done, and the list of written files then yields the
 * closing lines of the output. The helpers that split tables into lines and words serve both the
 * table reader and the writer.
 */
#include "tools/kit.h"

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "core/util_failure.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_strings.h"
#include "tools/automate.h"
#include "tools/quote.h"

namespace orvex {

namespace {

// The tables every kit has a line or a column in, read once.
struct KitTables {
  std::vector<std::string> kitlist, clasweap, abclasrq, abclsmod, abdcdsrq, abdcscrq, alignmnt,
      dualclas, kittable, weapprof, stweap25, luabbr;
  // The further tables that give kits a row, named in KITTABLE.2DA.
  std::vector<std::pair<std::string, std::vector<std::string>>> kit_tables;
};

std::vector<std::string> read_table(Run& run, LoadedGame& game, const std::string& name) {
  return table_lines(load_resource(run, game, true, name, "2DA").contents);
}

KitTables read_tables(Run& run, LoadedGame& game) {
  KitTables t;
  t.kitlist = read_table(run, game, "KITLIST");
  t.clasweap = read_table(run, game, "CLASWEAP");
  t.abclasrq = read_table(run, game, "ABCLASRQ");
  t.abclsmod = read_table(run, game, "ABCLSMOD");
  t.abdcdsrq = read_table(run, game, "ABDCDSRQ");
  t.abdcscrq = read_table(run, game, "ABDCSCRQ");
  t.alignmnt = read_table(run, game, "ALIGNMNT");
  t.dualclas = read_table(run, game, "DUALCLAS");
  t.kittable = read_table(run, game, "KITTABLE");
  t.weapprof = read_table(run, game, "WEAPPROF");
  t.stweap25 = read_table(run, game, "25STWEAP");
  t.luabbr = read_table(run, game, "LUABBR");
  std::set<std::string> seen;
  for (const std::string& line : t.kittable) {
    const std::vector<std::string> words = table_words(line);
    // Only a row with a label and at least seven names counts: the signature, the default value
    // and a column-name line of seven words fall short of eight.
    if (words.size() < 8) continue;
    for (const std::string& word : words) {
      // A table named twice would get the kit's row twice.
      if (!is_plain_resource_name(word) || !seen.insert(upper(word)).second) continue;
      if (std::optional<Resource> table = find_resource(run, game, true, upper(word), "2DA")) {
        t.kit_tables.emplace_back(word, table_lines(table->contents));
      }
    }
  }
  return t;
}

// Throws instead of falling back to a default, so a malformed number stops the kit; `what` goes
// into the message, as in "the kit number [X8] is not an integer".
int32_t integer_word(const std::string& word, const char* what) {
  std::optional<int32_t> value = parse_integer(word);
  if (!value) throw Failure(format("the %s [%s] is not an integer", what, word.c_str()));
  return *value;
}

// The statement of one kit, built whole before any of it is written, and
// the files it copied.
class KitWriter {
 public:
  // The writer keeps references, so the run, the game, the tables and the directory string must
  // outlive it.
  KitWriter(Run& run, LoadedGame& game, const KitTables& tables, const std::string& directory)
      : run_(run), game_(game), tables_(tables), directory_(directory) {}

  std::string text() const { return text_.str(); }
  const std::vector<std::pair<std::string, std::string>>& ability_files() const {
    return ability_files_;
  }
  const std::set<std::string>& spells() const { return spells_; }

  // Expects a KITLIST row of at least nine words, which extract_kits checks. The strings of
  // ADD_KIT are positional, so the order of the writes here is the order of its arguments. A throw
  // leaves text_ partial, and the caller then drops it.
  void kit(const std::vector<std::string>& w) {
    const std::string& name = w[1];
    log_and_print(run_, "Kit.extract: Processing %s\n", name.c_str());
    text_ << "ADD_KIT " << literal(name) << '\n';
    text_ << literal(find_line(run_, tables_.clasweap, name)) << '\n';
    text_ << literal(name + spaced(column(tables_.weapprof, name))) << '\n';
    for (const auto* table : {&tables_.abclasrq, &tables_.abclsmod, &tables_.abdcdsrq,
                              &tables_.abdcscrq, &tables_.alignmnt, &tables_.dualclas}) {
      text_ << literal(find_line(run_, *table, name)) << '\n';
    }
    // This also copies the table into the output folder, so the file is already there if a later
    // step, such as a bad strref, throws.
    text_ << literal(ability_table(w[5])) << '\n';
    const int32_t row = integer_word(w[0], "kit number");
    std::vector<std::string> kit_tables;
    for (const auto& [table, lines] : tables_.kit_tables) {
      for (const std::string& line : lines) {
        const std::vector<std::string> words = table_words(line);
        // A kit table carries the kit number in its second word. A header word that is no integer
        // parses to nullopt, which does not equal row.
        if (words.size() >= 2 && parse_integer(words[1]) == row) {
          kit_tables.push_back(table);
          break;
        }
      }
    }
    text_ << literal(spaced(kit_tables)) << '\n';
    text_ << literal(w[7] + " " + w[8]) << '\n';
    const std::vector<std::string> abbreviation =
        table_words(find_line(run_, tables_.luabbr, name));
    // Fi0 covers a row that holds only the kit's name. For a missing row find_line gives kFixMe,
    // whose second word, YOU, is written.
    text_ << literal(abbreviation.size() < 2 ? "Fi0" : abbreviation[1]) << '\n';
    text_ << literal(spaced(column(tables_.stweap25, name))) << '\n';
    for (size_t i = 2; i <= 4; ++i) text_ << "SAY " << say(integer_word(w[i], "strref")) << '\n';
    text_ << "\n\n/" << std::string(74, '*') << "/\n\n";
  }

 private:
  // " w " for every word.
  static std::string spaced(const std::vector<std::string>& words) {
    std::string result;
    for (const std::string& word : words) result += " " + word + " ";
    return result;
  }

  // A string of the statement; a text that no TP2 string can hold is
  // replaced by the placeholder, with a warning and a comment saying why.
  std::string literal(const std::string& text) {
    if (std::optional<std::string> quoted = quoted_text(text)) return *quoted;
    log_and_print(run_, "WARNING: no TP2 string can hold ~%s~ (a tilde and a double quote)\n",
                  comment_text(text).c_str());
    // The comment runs to the end of the line, so a caller must put a newline straight after the
    // result.
    return format("~%s~ // holds a tilde and a double quote: %s", kFixMe,
                  comment_text(text).c_str());
  }

  // The text of a strref, male and female when they differ; the strref
  // itself, with a warning and a comment, when no TP2 string can hold it.
  std::string say(int32_t strref) {
    const std::optional<std::string> male = entry_literal(game_.male, strref);
    // An empty string means that there is no female text to add, while nullopt means one that
    // cannot be written.
    std::optional<std::string> female = std::string();
    if (const StringTable* table = game_.female_table();
        table != nullptr && strref >= 0 && static_cast<size_t>(strref) < table->size()) {
      female = entry_literal(*table, strref);
    }
    // An empty or equal female text is dropped: berserk with berserka gives ~berserk~ ~berserka~,
    // kensai alone gives ~kensai~. If only the female form cannot be written, the strref stands
    // for both.
    if (male && female) return female->empty() || female == male ? *male : *male + " " + *female;
    const bool exists = strref >= 0 && static_cast<size_t>(strref) < game_.male.size();
    const char* why = exists ? "holds a tilde and a double quote, or a ] in its sound"
                             : "is not in the string table";
    log_and_print(run_, "WARNING: text #%d %s; it is written as its strref\n", strref, why);
    return format("#%d // text #%d %s", strref, strref, why);
  }

  // Copies the ability table (or the fighter's when the kit's is missing)
  // into the output folder under the kit's table name; gives its path.
  std::string ability_table(const std::string& name) {
    // Checked before anything is read or written, because the name becomes part of a path:
    // GA_../../x throws here.
    if (!is_plain_resource_name(name)) {
      throw Failure(
          format("the ability table [%s] is no plain resource name", comment_text(name).c_str()));
    }
    std::optional<Resource> table = find_resource(run_, game_, true, upper(name), "2DA");
    // The fighter's contents are then stored under the kit's own name, so CLABMISS becomes
    // out/CLABMISS.2DA with the lines of CLABFI01.
    if (!table) table = load_resource(run_, game_, true, "CLABFI01", "2DA");
    const std::string entry = name + ".2DA";
    const std::string path = directory_ + "/" + entry;
    write_file(path, table->contents);
    ability_files_.emplace_back(path, entry);
    for (const std::string& line : table_lines(table->contents)) {
      for (const std::string& word : table_words(line)) {
        // A grant is two characters, an underscore and at least two more characters: GA_SPCL100
        // gives SPCL100, while **** and ABILITY1 are passed over.
        if (word.size() <= 4 || word[2] != '_') continue;
        const std::string spell = word.substr(3);
        if (is_plain_resource_name(spell)) {
          spells_.insert(upper(spell));
        } else {
          log_and_print(run_,
                        "WARNING: [%s] grants [%s], which is no plain resource name: "
                        "it is not copied\n",
                        path.c_str(), comment_text(spell).c_str());
        }
      }
    }
    return path;
  }

  void write_file(const std::string& path, const std::string& contents) {
    auto file = open_for_writing(run_, path, FileFormat::kBinary, Backup::kNo);
    file->stream().write(contents.data(), static_cast<std::streamsize>(contents.size()));
    file->close();
  }

  Run& run_;
  LoadedGame& game_;
  const KitTables& tables_;
  const std::string& directory_;
  std::ostringstream text_;
  std::vector<std::pair<std::string, std::string>> ability_files_;  // (path, entry)
  std::set<std::string> spells_;
};

}  // namespace

// Every CR or LF ends a piece and empty pieces are skipped, so the gap inside CR LF needs no
// special handling. A last line without a line end is kept.
std::vector<std::string> table_lines(std::string_view contents) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = contents.size();
    if (end > start) lines.emplace_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> table_words(std::string_view line) {
  std::vector<std::string> words;
  size_t start = line.find_first_not_of(" \t");
  while (start != std::string_view::npos) {
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = line.size();
    words.emplace_back(line.substr(start, end - start));
    start = line.find_first_not_of(" \t", end);
  }
  return words;
}

bool is_plain_resource_name(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  for (char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    // The string_view leaves out the literal's terminating NUL, so a NUL inside the name is
    // rejected too.
    if (!letter && !digit && std::string_view("_-#!$@").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Compares the whole first word, case included, and returns the line with its spacing untouched. A
// miss does not throw, so the kit's other strings are still written.
std::string find_line(Run& run, const std::vector<std::string>& lines, const std::string& kit) {
  for (const std::string& line : lines) {
    const std::vector<std::string> words = table_words(line);
    if (!words.empty() && words[0] == kit) return line;
  }
  log_and_print(run, "Kit.extract: cannot find line starting with ~%s~\n", kit.c_str());
  return kFixMe;
}

// Until a line names the kit, lines are searched; afterwards they are only read. With the lines "A
// B", "X 1 2", "Y 3" and "Z 5 6", B is word 1, so index is 2 and the result is 2 and 6.
std::vector<std::string> column(const std::vector<std::string>& lines, const std::string& kit) {
  std::vector<std::string> entries;
  std::optional<size_t> index;
  for (const std::string& line : lines) {
    const std::vector<std::string> words = table_words(line);
    if (index) {
      if (*index < words.size()) entries.push_back(words[*index]);
      continue;
    }
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i] == kit) index = i + 1;
    }
  }
  return entries;
}

void extract_kits(Run& run, LoadedGame& game, std::ostream& out,
                  const std::string& output_directory, int32_t start) {
  const KitTables tables = read_tables(run, game);
  std::vector<std::pair<std::string, std::string>> written;  // (path, entry), in order
  std::set<std::string> written_paths;
  std::set<std::string> spells;
  for (const std::string& line : tables.kitlist) {
    const std::vector<std::string> words = table_words(line);
    // A kit row has a number and eight fields; the column-name line, lacking the number, has eight
    // words and is skipped.
    if (words.size() < 9) continue;
    KitWriter writer(run, game, tables, output_directory);
    try {
      if (integer_word(words[0], "kit number") <= start) continue;
      writer.kit(words);
    } catch (const std::exception& failure) {
      log_and_print(run, "\nKit.extract: ~%s~\n\t%s\n\n", line.c_str(),
                    failure_text(failure).c_str());
      // Neither the spells nor the closing lines are written then, while the statements of earlier
      // kits, flushed one by one, stay in `out`.
      throw;
    }
    out << writer.text();
    out.flush();
    for (const auto& file : writer.ability_files()) {
      // Kits may share an ability table; the upper-case key lists the file once even when they
      // spell it in different case.
      if (written_paths.insert(upper(file.first)).second) written.push_back(file);
    }
    spells.insert(writer.spells().begin(), writer.spells().end());
  }
  for (const std::string& spell : spells) {
    // A spell the game does not have is left out, and one that cannot be
    // written is named: the kits' statements do not depend on them.
    try {
      std::optional<Resource> resource = find_resource(run, game, true, spell, "SPL");
      if (!resource) continue;
      const std::string entry = spell + ".SPL";
      const std::string path = output_directory + "/" + entry;
      auto file = open_for_writing(run, path, FileFormat::kBinary, Backup::kNo);
      file->stream().write(resource->contents.data(),
                           static_cast<std::streamsize>(resource->contents.size()));
      file->close();
      if (written_paths.insert(upper(path)).second) written.emplace_back(path, entry);
    } catch (const std::exception& failure) {
      log_and_print(run, "WARNING: spell [%s] not copied: %s\n", spell.c_str(),
                    failure_text(failure).c_str());
    }
  }
  // Runs last, so these lines follow all the kit statements. Only files written by this call are
  // listed: tables in kit order, then spells by name.
  for (const auto& [path, entry] : written) automate_file(run, game, path, entry, 0, out);
}

}  // namespace orvex
