// Reading, writing, displaying and searching TLK string tables, and the
// changes a run makes to the loaded tables. Covered by tlk_test.cpp.
#include "resources/tlk.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>

#include "driver/stats.h"
#include "driver/util.h"
#include "resources/load.h"

namespace orvex {

namespace {

constexpr char kSignature[] = "TLK V1  ";
constexpr size_t kSignatureSize = 8;
constexpr size_t kHeaderSize = 18;
constexpr size_t kRecordSize = 26;
constexpr size_t kSoundSize = 8;

// Unchecked little-endian reads: callers have checked the whole record lies
// inside the data once, which keeps the per-entry cost of large tables low.
uint32_t u32_at(const char* p) {
  auto b = [p](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}
int32_t i32_at(const char* p) { return static_cast<int32_t>(u32_at(p)); }
int u16_at(const char* p) {
  return static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8);
}

char* put_u32(char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return p + 4;
}
char* put_u16(char* p, uint32_t value) {
  p[0] = static_cast<char>(value & 0xFF);
  p[1] = static_cast<char>((value >> 8) & 0xFF);
  return p + 2;
}

// Steps after the signature check; every failure here goes out through the
// "ERROR unmarshaling" report of the caller.
StringTable parse_entries(Run& run, const std::string& file_name, const std::string& contents) {
  const size_t size = contents.size();
  if (size < kHeaderSize) {
    throw Failure(format("[%s] is too short for a TLK header: %zu bytes", file_name.c_str(), size));
  }
  const char* data = contents.data();
  const int32_t count = i32_at(data + 10);
  const int32_t data_offset = i32_at(data + 14);
  if (count < 0) {
    throw Failure(
        format("[%s] has a negative number of string entries: %d", file_name.c_str(), count));
  }
  // A header claiming more records than the file can hold is refused as a
  // whole instead of being read as far as it goes: such a file is damaged
  // (cut short, or not a table at all), and a partial table written back
  // would silently drop every text past the cut. Checking before anything
  // is allocated also keeps a lying count from reserving memory for it.
  const size_t room = (size - kHeaderSize) / kRecordSize;
  if (static_cast<size_t>(count) > room) {
    throw Failure(format("[%s] claims %d string entries, but its %zu bytes hold at most %zu",
                         file_name.c_str(), count, size, room));
  }

  StringTable table(static_cast<size_t>(count));
  const int64_t base = data_offset;
  const int64_t file_size = static_cast<int64_t>(size);
  const char* record = data + kHeaderSize;
  for (int32_t i = 0; i < count; ++i, record += kRecordSize) {
    TlkEntry& entry = table[static_cast<size_t>(i)];
    entry.flags = u16_at(record);
    const char* sound = record + 2;
    entry.sound.assign(sound, strnlen(sound, kSoundSize));
    entry.volume = i32_at(record + 10);
    entry.pitch = i32_at(record + 14);
    const int32_t offset = i32_at(record + 18);
    const int32_t length = i32_at(record + 22);
    if (length == 0) continue;
    const int64_t start = base + offset;
    if (length < 0 || start < 0 || start > file_size || length > file_size - start) {
      log_or_print(run, "[%s] error with string entry %d: %d + %d %d %d\n", file_name.c_str(), i,
                   data_offset, offset, length, static_cast<int>(size));
      continue;
    }
    entry.text.assign(data + start, static_cast<size_t>(length));
  }

  log_or_print(run, "[%s] %d string entries\n", file_name.c_str(), count);
  if (count == 0) {
    log_or_print(run, "[%s] creating default entry #0\n", file_name.c_str());
    table.push_back(TlkEntry{0, "", 0, 0, "<NO TEXT>"});
  }
  return table;
}

bool matches(const LocalString& text, const StringTable& male, const StringTable* female,
             size_t strref) {
  // The index may hold strrefs of entries replaced since it was built, so
  // every candidate is checked against the table itself.
  if (strref >= male.size()) return false;
  const TlkEntry& m = male[strref];
  if (m.text != text.male_text || m.sound != text.male_sound) return false;
  if (female == nullptr) return true;
  // A female table shorter than the male one has no variant for this
  // strref: it cannot be the same string, so it does not match.
  if (strref >= female->size()) return false;
  const TlkEntry& f = (*female)[strref];
  return f.text == text.female_text && f.sound == text.female_sound;
}

}  // namespace

StringTable read_string_table(Run& run, const std::string& file_name, const std::string& contents) {
  return time_phase(run, "unmarshal TLK", [&]() -> StringTable {
    if (contents.size() < kSignatureSize ||
        contents.compare(0, kSignatureSize, kSignature) != 0) {
      throw Failure("not a valid TLK file (wrong sig)");
    }
    try {
      return parse_entries(run, file_name, contents);
    } catch (const Failure&) {
      log_and_print(run, "ERROR unmarshaling TLK file [%s]", file_name.c_str());
      throw;
    }
  });
}

namespace {

// The header and the entry records of the table, with the offsets its texts
// get when they follow in entry order; `text_bytes` receives their total.
// With `room_for_texts` the buffer has the capacity to take them as well.
std::string header_and_records(const StringTable& table, size_t& text_bytes,
                               bool room_for_texts) {
  const size_t count = table.size();
  text_bytes = 0;
  for (const auto& entry : table) text_bytes += entry.text.size();
  constexpr size_t kLimit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  if (count > (kLimit - kHeaderSize) / kRecordSize || text_bytes > kLimit ||
      kHeaderSize + kRecordSize * count > kLimit - text_bytes) {
    throw Failure(format("a string table of %zu entries and %zu text bytes is too large for a "
                         "TLK file",
                         count, text_bytes));
  }
  const size_t data_offset = kHeaderSize + kRecordSize * count;

  // Exactly sized and filled in one pass; unused sound bytes stay NUL.
  std::string bytes;
  if (room_for_texts) bytes.reserve(data_offset + text_bytes);
  bytes.resize(data_offset, '\0');
  char* out = bytes.data();
  std::memcpy(out, kSignature, kSignatureSize);
  out += kSignatureSize;
  out = put_u16(out, 0);
  out = put_u32(out, static_cast<uint32_t>(count));
  out = put_u32(out, static_cast<uint32_t>(data_offset));
  uint32_t text_offset = 0;
  for (const auto& entry : table) {
    out = put_u16(out, static_cast<uint32_t>(entry.flags));
    std::memcpy(out, entry.sound.data(), std::min(entry.sound.size(), kSoundSize));
    out += kSoundSize;
    out = put_u32(out, static_cast<uint32_t>(entry.volume));
    out = put_u32(out, static_cast<uint32_t>(entry.pitch));
    const auto length = static_cast<uint32_t>(entry.text.size());
    out = put_u32(out, text_offset);
    out = put_u32(out, length);
    text_offset += length;
  }
  return bytes;
}

}  // namespace

std::string string_table_bytes(const StringTable& table) {
  size_t text_bytes = 0;
  std::string bytes = header_and_records(table, text_bytes, true);
  for (const auto& entry : table) bytes += entry.text;
  return bytes;
}

void write_string_table(Run& run, const std::string& file_name, const StringTable& table,
                        platform::OutputFile& output) {
  size_t text_bytes = 0;
  std::string records =
      time_phase(run, "marshal TLK", [&] { return header_and_records(table, text_bytes, false); });
  time_phase(run, "saving files", [&] {
    std::ostream& stream = output.stream();
    write_exactly(records.size(), stream, records.data(), file_name);
    // The texts go out through one reused block rather than a copy of the
    // whole string data: a fresh buffer of tens of megabytes costs more in
    // page faults than the writing itself.
    constexpr size_t kBlockSize = size_t{1} << 20;
    std::string block;
    block.reserve(std::min(kBlockSize, text_bytes));
    for (const auto& entry : table) {
      if (block.size() + entry.text.size() > kBlockSize) {
        write_exactly(block.size(), stream, block.data(), file_name);
        block.clear();
      }
      if (entry.text.size() > kBlockSize) {
        write_exactly(entry.text.size(), stream, entry.text.data(), file_name);
      } else {
        block += entry.text;
      }
    }
    write_exactly(block.size(), stream, block.data(), file_name);
    output.close();
  });
  log_and_print(run, "[%s] created, %d string entries\n", file_name.c_str(),
                static_cast<int>(table.size()));
}

StringTable empty_string_table() { return StringTable(); }

std::string display_text(const StringTable& table, int32_t strref) {
  if (strref < 0 || static_cast<size_t>(strref) >= table.size()) {
    return format("<Invalid Strref %d>", strref);
  }
  const TlkEntry& entry = table[static_cast<size_t>(strref)];
  std::string result;
  result.reserve(entry.text.size() + entry.sound.size() + 5);
  result += '~';
  result += entry.text;
  result += '~';
  if (!entry.sound.empty()) {
    result += " [";
    result += entry.sound;
    result += ']';
  }
  return result;
}

std::string display_text_one_line(const StringTable& table, int32_t strref) {
  std::string text = display_text(table, strref);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

std::string display_text_optional(const StringTable* table, int32_t strref) {
  return table == nullptr ? std::string() : display_text(*table, strref);
}

TextIndex build_text_index(const StringTable& male) {
  TextIndex index;
  index.reserve(male.size());
  for (size_t i = 0; i < male.size(); ++i) {
    index[male[i].text].push_back(static_cast<int32_t>(i));
  }
  return index;
}

int32_t find_text(const LocalString& text, const StringTable& male, const StringTable* female,
                  const TextIndex& index) {
  auto found = index.find(text.male_text);
  if (found != index.end()) {
    const auto& strrefs = found->second;
    for (auto it = strrefs.rbegin(); it != strrefs.rend(); ++it) {
      if (*it >= 0 && matches(text, male, female, static_cast<size_t>(*it))) return *it;
    }
  }
  throw NotFound();
}

int32_t find_text_scan(const LocalString& text, const StringTable& male, const StringTable* female) {
  try {
    for (size_t i = 0; i < male.size(); ++i) {
      if (matches(text, male, female, i)) throw tlk::FoundString{static_cast<int32_t>(i)};
    }
  } catch (const tlk::FoundString& found) {
    return found.strref;
  }
  throw NotFound();
}

std::pair<TlkEntry, TlkEntry> entries_for_new_text(const LocalString& text) {
  return {TlkEntry{7, text.male_sound, 0, 0, text.male_text},
          TlkEntry{7, text.female_sound, 0, 0, text.female_text}};
}

void append_strings(Run& run, LoadedGame& game,
                    const std::vector<std::pair<LocalString, int32_t>>& strings) {
  time_phase(run, "add strings to TLK", [&] {
    // Compiled files already refer to the new texts by these strrefs: an
    // entry landing anywhere else would make them show the wrong text, so a
    // queue that does not continue the table is refused before any change.
    const size_t first = game.male.size();
    for (size_t k = 0; k < strings.size(); ++k) {
      if (static_cast<int64_t>(strings[k].second) != static_cast<int64_t>(first + k)) {
        throw Failure(format("new string %zu has strref %d, but would be appended as %zu", k,
                             strings[k].second, first + k));
      }
    }

    std::vector<TlkEntry> new_female;
    if (game.female) new_female.reserve(strings.size());
    game.male.reserve(first + strings.size());
    long long characters = 0;
    for (const auto& queued : strings) {
      auto [male, female] = entries_for_new_text(queued.first);
      characters += static_cast<long long>(male.text.size());
      game.male.push_back(std::move(male));
      if (game.female) new_female.push_back(std::move(female));
    }
    log_or_print(run, "%d characters, %d entries added to DIALOG.TLK\n",
                 static_cast<int>(characters), static_cast<int>(strings.size()));

    game.text_index = build_text_index(game.male);
    if (game.female) {
      game.female->reserve(game.female->size() + new_female.size());
      for (auto& entry : new_female) game.female->push_back(std::move(entry));
      game.female_modified = true;
    }
    game.male_modified = true;
  });
}

void set_string(Run& run, LoadedGame& game, int32_t strref, const TlkEntry& male,
                const TlkEntry& female) {
  const auto size = static_cast<int64_t>(game.male.size());
  // The female table has the male table's size once a game is loaded; should
  // it ever be shorter, the strref is refused rather than giving the male
  // entry a new text without its female variant.
  const bool female_short =
      game.female && static_cast<int64_t>(game.female->size()) <= static_cast<int64_t>(strref);
  if (strref < 0 || strref >= size || female_short) {
    const int64_t limit = female_short ? static_cast<int64_t>(game.female->size()) : size;
    log_and_print(run, "SET_STRING %d out of range 0 -- %d\n", strref, static_cast<int>(limit));
    throw Failure("SET_STRING out of range");
  }
  game.male[static_cast<size_t>(strref)] = male;
  game.male_modified = true;
  if (game.female) {
    (*game.female)[static_cast<size_t>(strref)] = female;
    game.female_modified = true;
  }
}

}  // namespace orvex
