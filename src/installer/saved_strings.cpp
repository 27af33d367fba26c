// Saved string-table entries of a component.
#include "installer/saved_strings.h"

#include <charconv>

#include "core/util_failure.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "installer/uninstall.h"

namespace orvex {

namespace {

// Writing and reading share this one text. Changing it makes decoding refuse the files already
// saved in backup folders.
constexpr std::string_view kHeader = "Orvex saved strings 1\n";

// The lengths stand before the raw bytes, so sound and text may hold blanks and line breaks. Flags
// 7, volume and pitch 0, sound "ABC" and text "Hi" give "7 0 0 3 2", a line break, "ABCHi" and a
// line break.
void append_entry(std::string& out, const TlkEntry& entry) {
  out += format("%d %d %d %zu %zu\n", entry.flags, entry.volume, entry.pitch, entry.sound.size(),
                entry.text.size());
  out += entry.sound;
  out += entry.text;
  out += '\n';
}

// Reads the file strictly: every number where it belongs, every length
// inside the bytes, nothing left over.
class Reader {
 public:
  // Only a view and a reference are kept, so the bytes and the name must outlive the reader.
  Reader(std::string_view bytes, const std::string& name) : bytes_(bytes), name_(name) {}

  bool at_end() const { return at_ == bytes_.size(); }

  void expect(std::string_view text) {
    // substr stops at the end of the bytes, so a file cut short compares unequal instead of being
    // read past its end.
    if (bytes_.substr(at_, text.size()) != text) damaged();
    at_ += text.size();
  }

  // A decimal number followed by `after` (a blank or a line break).
  long long number(char after) {
    long long value = 0;
    const char* first = bytes_.data() + at_;
    const char* last = bytes_.data() + bytes_.size();
    auto [end, error] = std::from_chars(first, last, value);
    // A number that does not fit, no digits, or another character after it all count as damage.
    // `end == last` must be tested before `*end` is read, as the view need not end with a zero
    // byte.
    if (error != std::errc() || end == first || end == last || *end != after) damaged();
    // One more than the digits, to step over `after`.
    at_ += static_cast<size_t>(end - first) + 1;
    return value;
  }

  int32_t int32(char after) {
    long long value = number(after);
    if (value < INT32_MIN || value > INT32_MAX) damaged();
    return static_cast<int32_t>(value);
  }

  std::string bytes(long long count) {
    // The count is compared with what is left, not added to at_, where a huge count from the file
    // could overflow.
    if (count < 0 || static_cast<unsigned long long>(count) > bytes_.size() - at_) damaged();
    std::string out(bytes_.substr(at_, static_cast<size_t>(count)));
    at_ += static_cast<size_t>(count);
    return out;
  }

  TlkEntry entry() {
    TlkEntry entry;
    // The fields must be read in the order in which append_entry writes them.
    entry.flags = int32(' ');
    if (entry.flags < 0 || entry.flags > 0xffff) damaged();
    entry.volume = int32(' ');
    entry.pitch = int32(' ');
    const long long sound = number(' ');
    const long long text = number('\n');
    // Checked before any byte is taken: a sound name has at most 8 bytes, while a text may be as
    // long as the file allows.
    if (sound > 8) damaged();
    entry.sound = bytes(sound);
    entry.text = bytes(text);
    // The closing line break also catches a wrong length, since the bytes taken would then usually
    // not end before one.
    expect("\n");
    return entry;
  }

  [[noreturn]] void damaged() const {
    throw Failure("[" + name_ + "] is damaged: it holds no saved string-table entries that can be "
                  "trusted");
  }

 private:
  std::string_view bytes_;
  const std::string& name_;
  size_t at_ = 0;
};

}  // namespace

std::string saved_strings_path(const std::string& backup, int component) {
  return uninstall_list_path(backup, component) + ".TLK";
}

std::string encode_saved_strings(const std::vector<SavedString>& entries) {
  std::string out(kHeader);
  for (const SavedString& saved : entries) {
    // The second number tells the reader how many entries follow: 1 for male alone, 2 for male and
    // female.
    out += format("%d %d\n", saved.strref, saved.female ? 2 : 1);
    append_entry(out, saved.male);
    if (saved.female) append_entry(out, *saved.female);
  }
  return out;
}

std::vector<SavedString> decode_saved_strings(std::string_view bytes, const std::string& name) {
  Reader reader(bytes, name);
  reader.expect(kHeader);
  std::vector<SavedString> entries;
  // A file with only the header gives an empty list; bytes left after the last entry are read as
  // another one and fail if they are none.
  while (!reader.at_end()) {
    SavedString saved;
    saved.strref = reader.int32(' ');
    const int32_t tables = reader.int32('\n');
    if (saved.strref < 0 || (tables != 1 && tables != 2)) reader.damaged();
    saved.male = reader.entry();
    if (tables == 2) saved.female = reader.entry();
    entries.push_back(std::move(saved));
  }
  return entries;
}

std::optional<std::vector<SavedString>> read_saved_strings(Run& run, const std::string& backup,
                                                           int component) {
  const std::string path = saved_strings_path(backup, component);
  auto info = run.fs.stat(path);
  if (!info) return std::nullopt;
  // Something else under that name, such as a folder, is a failure; taking it for a missing file
  // would silently restore nothing.
  if (!info->is_regular) throw Failure("[" + path + "] is not a regular file");
  return decode_saved_strings(run.fs.read_file(path), path);
}

void write_saved_strings(Run& run, const std::string& backup, int component,
                         const std::vector<SavedString>& entries) {
  const std::string path = saved_strings_path(backup, component);
  const std::string bytes = encode_saved_strings(entries);
  auto out = open_for_writing(run, path, FileFormat::kBinary, Backup::kNo, FileRole::kGameFile);
  write_exactly(bytes.size(), out->stream(), bytes.data(), path);
  out->close();
}

void remove_saved_strings(Run& run, const std::string& backup, int component) {
  const std::string path = saved_strings_path(backup, component);
  // A component without the file is fine, so removing twice does no harm.
  if (run.fs.stat(path)) run.fs.remove_file(path);
}

void check_saved_strings_fit(const LoadedGame& game, const std::vector<SavedString>& entries) {
  for (const SavedString& saved : entries) {
    // The sign is tested first, as a negative strref cast to size_t would become huge. The female
    // table counts only when both the entry and the game have one.
    if (saved.strref < 0 || static_cast<size_t>(saved.strref) >= game.male.size() ||
        (saved.female && game.female && static_cast<size_t>(saved.strref) >= game.female->size())) {
      throw Failure(format("saved string #%d lies outside the string table (%d entries)",
                           saved.strref, static_cast<int>(game.male.size())));
    }
  }
}

void put_back_strings(LoadedGame& game, const std::vector<SavedString>& entries, bool male,
                      bool female) {
  // Checks the whole list before the first change, which leaves the tables untouched on failure
  // and lets the loop index them without further checks.
  check_saved_strings_fit(game, entries);
  for (const SavedString& saved : entries) {
    const size_t at = static_cast<size_t>(saved.strref);
    if (male && game.male[at] != saved.male) {
      // Compared before the assignment below overwrites the old text. A change of sound or volume
      // alone leaves the index valid.
      if (game.male[at].text != saved.male.text) game.text_index.stale = true;
      game.male[at] = saved.male;
      game.male_modified = true;
    }
    if (female && saved.female && game.female && (*game.female)[at] != *saved.female) {
      (*game.female)[at] = *saved.female;
      game.female_modified = true;
    }
  }
}

std::vector<SavedString> entries_now(const LoadedGame& game,
                                     const std::vector<SavedString>& entries) {
  std::vector<SavedString> now;
  for (const SavedString& saved : entries) {
    const size_t at = static_cast<size_t>(saved.strref);
    SavedString current{saved.strref, game.male.at(at), std::nullopt};
    // Taken under the same condition under which put_back_strings writes the female table, so
    // putting the result back undoes just what was changed.
    if (saved.female && game.female) current.female = game.female->at(at);
    now.push_back(std::move(current));
  }
  return now;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // As unsigned char, a byte above 127 gives an index from 8 to 15; a signed char would shift to a
  // negative one. The byte 175 becomes "af".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    // Capitals are refused, since to_hex never writes them.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    // For "af" this is 10 * 16 + 15 = 175. The size is even here, so i + 1 stays inside.
    int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

}  // namespace orvex
