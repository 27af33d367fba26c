#include "tools/traify.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "core/stats.h"
#include "core/util_failure.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_regex.h"
#include "core/util_strings.h"
#include "dialogues/d_parser.h"
#include "installer/tp.h"
#include "platform/allocator.h"
#include "platform/text_file.h"
#include "resources/load.h"
#include "resources/tlk.h"
#include "texts/text_spans.h"
#include "texts/texts_state.h"
#include "texts/tra.h"
#include "tools/quote.h"

namespace orvex {

namespace {

void put(std::ostream& out, const std::string& text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

constexpr size_t kChunk = 1 << 16;

// The texts of a source as its parser built them, in source order, each
// with the span it was written in.
struct ParsedSource {
  std::string bytes;
  std::vector<SpannedText> texts;
};

ParsedSource parse_source(Run& run, LoadedGame& game, const std::string& source, const char* tool) {
  const std::string extension = upper(split_extension(final_component(source)).second);
  const bool is_d = extension == "D";
  if (!is_d && extension != "TP2") {
    log_and_print(run, "ERROR: don't know how to --%s files with extension [%s]\n", tool,
                  extension.c_str());
    throw Failure(extension);
  }
  ParsedSource parsed;
  // The spans index the bytes as they are on the disk, line ends included,
  // so the parser reads those very bytes.
  parsed.bytes = load_file(run, source);
  std::vector<SpannedText> recorded;
  record_text_spans(run, &recorded, RecordedTexts::kTaken);
  // The script texts of a D file compile their string arguments against
  // the game; the strings that queues as new are forgotten afterwards, as
  // nothing the parse built is kept.
  TextsState& texts = texts_state(run);
  LoadedGame* const target = texts.target;
  // The parse only appends to the queue, so it is put back by dropping what
  // was added: the cost follows the strings this parse queued, not the
  // queue the run has built so far.
  const size_t pending_before = texts.pending.size();
  const int32_t next_free = texts.next_free_strref;
  auto restore = [&] {
    record_text_spans(run, nullptr);
    texts.target = target;
    drop_pending_strings_from(run, pending_before);
    texts.next_free_strref = next_free;
  };
  texts.target = &game;
  const LexBuffer* file_buffer = nullptr;
  try {
    parse_text(run, source, parsed.bytes, is_d ? "parsing .D files" : "parsing .TP2 files",
               [&](LexBuffer& buffer) {
                 file_buffer = &buffer;
                 if (is_d) {
                   read_d_file_texts(run, game, buffer);
                 } else {
                   parse_tp2_file(run, buffer);
                 }
                 return 0;
               });
  } catch (...) {
    restore();
    throw;
  }
  restore();
  // Texts of inner sources (a script text compiled on its own) lie in
  // other buffers; only the file's own are rewritten. Filtered in place:
  // the record holds a text per span, and each moved is four strings.
  const auto foreign = [&](const SpannedText& text) {
    return text.buffer != file_buffer || text.span.begin.offset > text.span.end.offset ||
           text.span.end.offset > parsed.bytes.size();
  };
  recorded.erase(std::remove_if(recorded.begin(), recorded.end(), foreign), recorded.end());
  parsed.texts = std::move(recorded);
  // The parser records texts as it reduces them, which is source order but
  // for a text nested in another one; only such a source pays for a sort.
  const auto before = [](const SpannedText& a, const SpannedText& b) {
    return a.span.begin.offset < b.span.begin.offset;
  };
  if (!std::is_sorted(parsed.texts.begin(), parsed.texts.end(), before)) {
    std::stable_sort(parsed.texts.begin(), parsed.texts.end(), before);
  }
  return parsed;
}

// The source with each text at a span replaced, in one pass; `replace`
// puts the new bytes of a text into its string argument (given empty) and
// says whether to use them, false leaving the text as written.
template <class Replace>
std::string rewrite(const ParsedSource& parsed, Replace&& replace) {
  std::string out;
  out.reserve(parsed.bytes.size() + parsed.bytes.size() / 8);
  std::string replacement;
  size_t copied = 0;
  for (const SpannedText& text : parsed.texts) {
    if (text.span.begin.offset < copied) continue;  // inside one already rewritten
    replacement.clear();
    if (!replace(text, replacement)) continue;
    out.append(parsed.bytes, copied, text.span.begin.offset - copied);
    out += replacement;
    copied = text.span.end.offset;
  }
  out.append(parsed.bytes, copied, std::string::npos);
  return out;
}

// The local string a text carries and the forced strrefs written before
// it ("!3 !4 "), or nullptr for a strref or a translation reference.
const LocalString* local_of(const TextRef& text, std::string& forced_prefix) {
  forced_prefix.clear();
  if (const auto* local = std::get_if<LocalString>(&text)) return local;
  if (const auto* forced = std::get_if<TextForced>(&text)) {
    if (!forced->text) return nullptr;
    const auto* local = std::get_if<LocalString>(forced->text.get());
    if (!local) return nullptr;
    for (int32_t strref : forced->strrefs) forced_prefix += "!" + std::to_string(strref) + " ";
    return local;
  }
  return nullptr;
}

// Appends the TRA line of @number to `lines`; false, with `lines` as it
// was, when a text or sound has no written form.
bool append_tra_line(std::string& lines, int32_t number, const LocalString& text) {
  std::optional<std::string> male = quoted_text_and_sound(text.male_text, text.male_sound);
  if (!male) return false;
  // The female pair is written when it differs from the male one in any
  // way, its sound too, so that the line reads back as the same text.
  std::optional<std::string> female;
  if (text.female_text != text.male_text || text.female_sound != text.male_sound) {
    female = quoted_text_and_sound(text.female_text, text.female_sound);
    if (!female) return false;
  }
  // "@%-4d = ": the number left-aligned in four columns.
  char digits[16];
  const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const auto width = static_cast<size_t>(end - digits);
  lines += '@';
  lines.append(digits, width);
  if (width < 4) lines.append(4 - width, ' ');
  lines += " = ";
  lines += *male;
  if (female) {
    lines += ' ';
    lines += *female;
  }
  lines += '\n';
  return true;
}

// Appends `number` in decimal.
void append_number(std::string& out, int32_t number) {
  char digits[16];
  const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// The texts already given a number, keyed by the local strings the parsed
// source holds (which outlive the table), so that no text is copied.
struct LocalPointerHash {
  size_t operator()(const LocalString* text) const { return LocalStringHash()(*text); }
};
struct LocalPointerEqual {
  bool operator()(const LocalString* a, const LocalString* b) const { return same_local(*a, *b); }
};
using NumberedTexts =
    std::unordered_map<const LocalString*, int32_t, LocalPointerHash, LocalPointerEqual>;

}  // namespace

std::vector<Translation> read_tra_as_written(Run& run, const std::string& file, const char* label) {
  std::string text = platform::text_input(run.fs.read_file(file));
  auto buffer = open_lexer_on_string(run, file, std::move(text));
  std::vector<Translation> entries;
  try {
    time_phase(run, label,
               [&] { entries = parse_tra_file(run, *buffer, TextMode::kKeepAsWritten); });
  } catch (...) {
    pop_context(run);
    throw;
  }
  pop_context(run);
  return entries;
}

std::string traify_tra_name(const std::string& d_file) {
  // Only a dot of the final component starts an extension ("my.mod/x").
  const size_t slash = d_file.find_last_of("/\\");
  const size_t dot = d_file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return d_file + ".TRA";
  }
  return d_file.substr(0, dot) + ".TRA";
}

void traify_file(Run& run, LoadedGame& game, const std::string& source, const std::string& d_file,
                 int32_t first_number) {
  const std::string tra_file = traify_tra_name(d_file);
  // Both would be written to one file, the TRA lines losing the source.
  if (upper(tra_file) == upper(d_file)) {
    throw Failure("the output [" + d_file + "] would be its own .TRA file: name it .D or .TP2");
  }
  ParsedSource parsed = parse_source(run, game, source, "traify");

  // Text files, as every D and TRA file the system writes: on Windows a bare
  // line feed becomes CR LF there, and the source's own CR LF stays one.
  auto d = open_for_writing(run, d_file, FileFormat::kText);
  auto tra = open_for_writing(run, tra_file, FileFormat::kText);
  NumberedTexts numbers;
  numbers.reserve(parsed.texts.size());
  std::string lines;
  int32_t counter = first_number;
  std::string forced;
  const std::string text = rewrite(parsed, [&](const SpannedText& spanned, std::string& out) {
    const LocalString* local = local_of(spanned.text, forced);
    if (!local) return false;
    // One lookup for a text met before and for a new one alike.
    auto [found, inserted] = numbers.try_emplace(local, counter);
    if (inserted) {
      if (!append_tra_line(lines, counter, *local)) {
        numbers.erase(found);
        log_and_print(run,
                      "WARNING: [%s] line %d: a text holding both ~ and \" cannot be written in "
                      "a TRA file: left as written\n",
                      source.c_str(), spanned.span.begin.line);
        return false;
      }
      ++counter;
      if (lines.size() >= kChunk) {
        put(tra->stream(), lines);
        lines.clear();
      }
    }
    out += forced;
    out += '@';
    append_number(out, found->second);
    return true;
  });
  put(tra->stream(), lines);
  put(d->stream(), text);
  tra->close();
  d->close();
}

void forceify_file(Run& run, LoadedGame& game, const std::string& source, const std::string& d_file) {
  ParsedSource parsed = parse_source(run, game, source, "forceify");
  auto d = open_for_writing(run, d_file, FileFormat::kText);
  std::unordered_set<LocalString, LocalStringHash, LocalStringEqual> warned;
  const std::string text = rewrite(parsed, [&](const SpannedText& spanned, std::string& out) {
    // A text with a forced strref already keeps it: forcing it again
    // would stack a second one on every run.
    const auto* local = std::get_if<LocalString>(&spanned.text);
    if (!local || local->male_text.empty()) return false;
    std::optional<int32_t> strref =
        find_text_optional(*local, game.male, game.female_table(), game.text_index);
    if (!strref) {
      if (warned.insert(*local).second) {
        log_and_print(run,
                      "WARNING: cannot find [%s] in dialog.tlk: not --forceifying that string\n",
                      local->male_text.c_str());
      }
      return false;
    }
    const size_t begin = spanned.span.begin.offset;
    out += '!';
    append_number(out, *strref);
    out += ' ';
    out.append(parsed.bytes, begin, spanned.span.end.offset - begin);
    return true;
  });
  put(d->stream(), text);
  d->close();
}

void traify_tlk(Run& run, const LoadedGame& game, std::optional<int> minimum,
                std::optional<int> maximum, const std::vector<std::string>& patterns,
                std::ostream& out) {
  std::vector<Regex> expressions;
  expressions.reserve(patterns.size());
  for (const std::string& pattern : patterns) expressions.emplace_back(pattern, Regex::kCaseInsensitive);

  const int64_t last = static_cast<int64_t>(game.male.size()) - 1;
  int64_t low = minimum.value_or(0);
  int64_t high = maximum ? *maximum : last;
  if (low < 0) {
    log_and_print(run, "WARNING: --min %d is below the first entry: starting at 0\n", *minimum);
    low = 0;
  }
  if (high > last) {
    log_and_print(run, "WARNING: --max %d is past the last entry of dialog.tlk: ending at %lld\n",
                  *maximum, static_cast<long long>(last));
    high = last;
  }
  const StringTable* female = game.female_table();
  std::string text;
  for (int64_t i = low; i <= high; ++i) {
    const TlkEntry& male = game.male[static_cast<size_t>(i)];
    if (!expressions.empty() &&
        std::none_of(expressions.begin(), expressions.end(),
                     [&](const Regex& e) { return e.search(male.text); })) {
      continue;
    }
    std::optional<std::string> line = quoted_text_and_sound(male.text, male.sound);
    if (line && female && static_cast<size_t>(i) < female->size()) {
      const TlkEntry& entry = (*female)[static_cast<size_t>(i)];
      std::optional<std::string> variant = quoted_text_and_sound(entry.text, entry.sound);
      line = variant ? std::optional<std::string>(*line + " " + *variant) : std::nullopt;
    }
    // An entry no TRA text can hold is the entry itself, by its strref.
    text += format("@%-5lld = ", static_cast<long long>(i));
    text += line ? *line : format("#%lld", static_cast<long long>(i));
    text += "\n";
    if (text.size() >= kChunk) {
      put(out, text);
      text.clear();
    }
  }
  put(out, text);
}

void make_tlk_file(Run& run, LoadedGame& game, const std::vector<std::string>& tra_files) {
  // Every file is read first, so that the tables are made once at their
  // final size; a later line for a number replaces the earlier one.
  std::vector<std::vector<Translation>> files;
  files.reserve(tra_files.size());
  size_t size = 1;
  for (const std::string& file : tra_files) {
    std::vector<Translation> translations = read_tra_as_written(run, file, "parsing .tra files");
    log_or_print(run, "[%s] has %zu translation strings\n", file.c_str(), translations.size());
    for (const auto& [number, text] : translations) {
      if (!std::holds_alternative<LocalString>(text)) throw Failure("make_tlk");
      if (number > kMaxMakeTlkNumber) {
        throw Failure(format("[%s]: @%d is beyond the largest string table entry make-tlk makes "
                             "(%d)",
                             file.c_str(), static_cast<int>(number), kMaxMakeTlkNumber));
      }
      // A negative number names no entry of a table.
      if (number < 0) {
        log_and_print(run, "WARNING: [%s]: @%d has no entry in a string table: skipped\n",
                      file.c_str(), static_cast<int>(number));
        continue;
      }
      size = std::max(size, static_cast<size_t>(number) + 1);
    }
    files.push_back(std::move(translations));
  }
  // The texts go into one pool per table, as a loaded table keeps them; a
  // female text equal to the male one shares its bytes.
  size_t male_bytes = 0;
  size_t female_bytes = 0;
  for (const auto& translations : files) {
    for (const auto& [number, text] : translations) {
      if (number < 0) continue;
      const auto& local = std::get<LocalString>(text);
      male_bytes += local.male_text.size();
      if (local.female_text != local.male_text) female_bytes += local.female_text.size();
    }
  }
  TlkTextPool male_pool(male_bytes);
  TlkTextPool female_pool(game.female ? female_bytes : 0);
  TlkEntry blank;
  blank.flags = 7;
  // Filled at once, like a table read from a file (see parse_entries).
  auto make_table = [&] {
    StringTable table;
    table.reserve(size);
    platform::advise_huge_pages(table.data(), size * sizeof(TlkEntry));
    table.resize(size, blank);
    return table;
  };
  StringTable male = make_table();
  std::optional<StringTable> female;
  if (game.female) female.emplace(make_table());
  for (auto& translations : files) {
    for (auto& [number, text] : translations) {
      if (number < 0) continue;
      auto& local = std::get<LocalString>(text);
      const auto index = static_cast<size_t>(number);
      // The entries a new text gets, as entries_for_new_text makes them.
      TlkEntry& m = male[index];
      m = blank;
      m.sound = std::move(local.male_sound);
      m.text = male_pool.add(local.male_text);
      if (female) {
        TlkEntry& f = (*female)[index];
        f = blank;
        f.sound = std::move(local.female_sound);
        f.text = local.female_text == local.male_text ? m.text : female_pool.add(local.female_text);
      }
    }
  }
  log_and_print(run, "New TLK will have %zu entries\n", male.size());

  // The game is left as if it had been loaded with these tables: a text
  // resolved later in the run is looked up in them, and a new one numbered
  // after their last entry.
  const auto count = static_cast<int32_t>(male.size());
  game.male = std::move(male);
  game.male_modified = true;
  if (female) {
    game.female = std::move(female);
    game.female_modified = true;
  }
  game.text_index = build_text_index(game.male);
  set_next_free_strref(run, count);
}

}  // namespace orvex
