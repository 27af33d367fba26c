// Reading, writing, displaying and searching TLK string tables, and the
// changes a run makes to the loaded tables. Covered by tlk_test.cpp.
#include "resources/tlk.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>

#include "core/read_budget.h"
#include "core/stats.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "platform/allocator.h"
#include "resources/load.h"

namespace orvex {

namespace {

constexpr char kSignature[] = "TLK V1  ";
constexpr size_t kSignatureSize = 8;
constexpr size_t kHeaderSize = 18;
constexpr size_t kRecordSize = 26;
constexpr size_t kSoundSize = 8;
// The text index holds a hash, a link and (at most) two buckets per entry.
constexpr uint64_t kIndexBytesPerEntry = 8 + 4 + 2 * 4;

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

// The bytes of a table as parse_entries reads them: the entry records a
// chunk at a time and each text into its entry, so that a table read from a
// file never needs the whole file in memory.
class MemoryBytes {
 public:
  explicit MemoryBytes(const std::string& contents) : contents_(contents) {}
  int64_t size() const { return static_cast<int64_t>(contents_.size()); }
  // `length` bytes at `offset`, inside the table (checked by the caller).
  const char* records(int64_t offset, size_t /*length*/) { return contents_.data() + offset; }
  std::string_view text(int64_t offset, size_t length) {
    return std::string_view(contents_.data() + offset, length);
  }

 private:
  const std::string& contents_;
};

// The same read from an open file, through two windows (the records and the
// texts). Texts stored in entry order, as every writer stores them, are read
// once from front to back; texts in another order cost a read each where
// they leave the window.
class FileBytes {
 public:
  FileBytes(platform::InputFile& file, int64_t size, const std::string& name)
      : file_(file), size_(size), name_(name) {}
  int64_t size() const { return size_; }
  const char* records(int64_t offset, size_t length) {
    records_.resize(length);
    read_at(offset, records_.data(), length);
    return records_.data();
  }
  // The bytes stay valid until the next call.
  std::string_view text(int64_t offset, size_t length) {
    if (offset >= window_start_ && offset + static_cast<int64_t>(length) <=
                                       window_start_ + static_cast<int64_t>(window_.size())) {
      return std::string_view(window_.data() + (offset - window_start_), length);
    }
    if (length >= kWindow) {
      large_.resize(length);
      read_at(offset, large_.data(), length);
      return large_;
    }
    window_.resize(static_cast<size_t>(std::min<int64_t>(kWindow, size_ - offset)));
    window_start_ = offset;
    read_at(offset, window_.data(), window_.size());
    return std::string_view(window_.data(), length);
  }

 private:
  static constexpr size_t kWindow = size_t{1} << 20;

  void read_at(int64_t offset, char* buffer, size_t length) {
    if (offset != position_) file_.seek(offset);
    read_exactly(length, file_, buffer, name_);
    position_ = offset + static_cast<int64_t>(length);
  }

  platform::InputFile& file_;
  int64_t size_;
  const std::string& name_;
  int64_t position_ = 0;
  std::string records_;
  std::string window_;
  int64_t window_start_ = 0;
  std::string large_;  // a text longer than the window
};

// Entry records read per chunk.
constexpr size_t kRecordChunk = 4096;

// Where an entry's text lies in the file; no text when `length` is 0.
// `same_as` is an earlier entry with exactly this span, whose text it shares.
struct TextSpan {
  int64_t start = 0;
  uint32_t length = 0;
  int32_t same_as = -1;
};

// Steps after the signature check; every failure here goes out through the
// "ERROR unmarshaling" report of the caller. The records are read first, then
// the texts into one pool (see TlkText); with `like`, a text equal to the one
// of `like` at the same strref is shared instead.
template <typename Bytes>
StringTable parse_entries(Run& run, const std::string& file_name, Bytes& bytes,
                          const StringTable* like) {
  const size_t size = static_cast<size_t>(bytes.size());
  if (size < kHeaderSize) {
    throw Failure(format("[%s] is too short for a TLK header: %zu bytes", file_name.c_str(), size));
  }
  const char* header = bytes.records(0, kHeaderSize);
  const int32_t count = i32_at(header + 10);
  const int32_t data_offset = i32_at(header + 14);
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

  // Entries may share one text; each copy is charged (an entry also takes
  // its place in the text index).
  ReadBudget budget(file_name, size);
  budget.spend(static_cast<uint64_t>(count), sizeof(TlkEntry) + kIndexBytesPerEntry);

  // A loaded table grows once, at the end of the run, by the strings the
  // run queued (append_strings). Room for them is reserved now: capacity
  // that is never used is never touched and costs no memory, while growing
  // a full vector then would move every entry into fresh memory.
  StringTable table;
  table.reserve(static_cast<size_t>(count) + static_cast<size_t>(count) / 16 + 4096);
  // Only the entries about to be filled: the reserve stays untouched.
  platform::advise_huge_pages(table.data(), static_cast<size_t>(count) * sizeof(TlkEntry));
  table.resize(static_cast<size_t>(count));
  std::vector<TextSpan> spans(static_cast<size_t>(count));
  const int64_t base = data_offset;
  const int64_t file_size = static_cast<int64_t>(size);
  uint64_t text_bytes = 0;
  // Entries sharing a span share its text. A table whose texts follow one
  // another (as every writer stores them) shares none, so the spans are
  // indexed only from the first one that starts before the end of another.
  std::map<std::pair<int64_t, uint32_t>, int32_t> earlier;
  bool indexing = false;
  int64_t fresh_from = 0;
  const char* record = nullptr;
  for (int32_t i = 0; i < count; ++i, record += kRecordSize) {
    if (static_cast<size_t>(i) % kRecordChunk == 0) {
      const size_t in_chunk = std::min(kRecordChunk, static_cast<size_t>(count - i));
      record = bytes.records(static_cast<int64_t>(kHeaderSize + kRecordSize * static_cast<size_t>(i)),
                             kRecordSize * in_chunk);
    }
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
    budget.spend(static_cast<uint64_t>(length));
    TextSpan& span = spans[static_cast<size_t>(i)];
    span = TextSpan{start, static_cast<uint32_t>(length)};
    if (!indexing && start < fresh_from) {
      indexing = true;
      for (int32_t j = 0; j < i; ++j) {
        const TextSpan& before = spans[static_cast<size_t>(j)];
        if (before.length != 0) earlier.try_emplace({before.start, before.length}, j);
      }
    }
    if (indexing) {
      auto [first, inserted] = earlier.try_emplace({start, span.length}, i);
      if (!inserted) {
        span.same_as = first->second;
        continue;
      }
    }
    text_bytes += static_cast<uint64_t>(length);
    fresh_from = std::max(fresh_from, start + length);
  }
  if (text_bytes > std::numeric_limits<uint32_t>::max()) {
    throw Failure(format("[%s] has %llu bytes of texts, more than a string table can hold",
                         file_name.c_str(), static_cast<unsigned long long>(text_bytes)));
  }

  const size_t shared = like == nullptr ? 0 : std::min(like->size(), table.size());
  TlkTextPool pool(static_cast<size_t>(text_bytes));
  for (size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].length == 0) continue;
    if (spans[i].same_as >= 0) {
      table[i].text = table[static_cast<size_t>(spans[i].same_as)].text;
      continue;
    }
    const std::string_view text = bytes.text(spans[i].start, spans[i].length);
    if (i < shared && (*like)[i].text == text) {
      table[i].text = (*like)[i].text;
    } else {
      table[i].text = pool.add(text);
    }
  }

  log_or_print(run, "[%s] %d string entries\n", file_name.c_str(), count);
  if (count == 0) {
    log_or_print(run, "[%s] creating default entry #0\n", file_name.c_str());
    table.push_back(TlkEntry{0, "", 0, 0, "<NO TEXT>"});
  }
  return table;
}

template <typename Bytes>
StringTable unmarshal(Run& run, const std::string& file_name, Bytes& bytes,
                      const StringTable* like) {
  return time_phase(run, "unmarshal TLK", [&]() -> StringTable {
    const char* signature =
        bytes.size() < static_cast<int64_t>(kSignatureSize) ? nullptr
                                                            : bytes.records(0, kSignatureSize);
    if (signature == nullptr || std::memcmp(signature, kSignature, kSignatureSize) != 0) {
      throw Failure("not a valid TLK file (wrong sig)");
    }
    try {
      return parse_entries(run, file_name, bytes, like);
    } catch (const Failure&) {
      log_and_print(run, "ERROR unmarshaling TLK file [%s]", file_name.c_str());
      throw;
    }
  });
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
  MemoryBytes bytes(contents);
  return unmarshal(run, file_name, bytes, nullptr);
}

StringTable read_string_table(Run& run, const std::string& file_name, platform::InputFile& file,
                              int64_t size, const StringTable* like) {
  FileBytes bytes(file, size, file_name);
  return unmarshal(run, file_name, bytes, like);
}

namespace {

// The total length of the table's texts. Fails when the table does not fit
// the 32-bit counts and offsets of the format.
size_t checked_text_bytes(const StringTable& table) {
  const size_t count = table.size();
  size_t text_bytes = 0;
  for (const auto& entry : table) text_bytes += entry.text.size();
  constexpr size_t kLimit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  if (count > (kLimit - kHeaderSize) / kRecordSize || text_bytes > kLimit ||
      kHeaderSize + kRecordSize * count > kLimit - text_bytes) {
    throw Failure(format("a string table of %zu entries and %zu text bytes is too large for a "
                         "TLK file",
                         count, text_bytes));
  }
  return text_bytes;
}

// Encoders of the header and of a record into the block at `at`; both
// return the end of what they wrote.
char* encode_header(char* at, size_t count) {
  std::memcpy(at, kSignature, kSignatureSize);
  at = put_u16(at + kSignatureSize, 0);
  at = put_u32(at, static_cast<uint32_t>(count));
  return put_u32(at, static_cast<uint32_t>(kHeaderSize + kRecordSize * count));
}

// The record of an entry whose text is stored at `text_offset`; unused sound
// bytes are NUL.
char* encode_record(char* at, const TlkEntry& entry, uint32_t text_offset) {
  at = put_u16(at, static_cast<uint32_t>(entry.flags));
  const size_t sound = std::min(entry.sound.size(), kSoundSize);
  std::memcpy(at, entry.sound.data(), sound);
  std::memset(at + sound, 0, kSoundSize - sound);
  at = put_u32(at + kSoundSize, static_cast<uint32_t>(entry.volume));
  at = put_u32(at, static_cast<uint32_t>(entry.pitch));
  at = put_u32(at, text_offset);
  return put_u32(at, static_cast<uint32_t>(entry.text.size()));
}

// encode_string_table once the table is known to fit the format.
void encode_checked(const StringTable& table, const std::function<void(std::string_view)>& sink) {
  // One reused block rather than buffers of the whole table: fresh buffers
  // of megabytes cost more in page faults than the writing itself. It is
  // filled through a pointer: the hundreds of thousands of small appends of
  // a big table are most of the encoding's cost.
  constexpr size_t kBlockSize = size_t{1} << 20;
  static_assert(kBlockSize >= kHeaderSize + kRecordSize);
  const std::unique_ptr<char[]> block(new char[kBlockSize]);
  char* const begin = block.get();
  char* at = encode_header(begin, table.size());
  auto flush_if_full = [&](size_t coming) {
    if (static_cast<size_t>(at - begin) + coming <= kBlockSize) return;
    if (at != begin) sink(std::string_view(begin, static_cast<size_t>(at - begin)));
    at = begin;
  };
  uint32_t text_offset = 0;
  for (const auto& entry : table) {
    flush_if_full(kRecordSize);
    at = encode_record(at, entry, text_offset);
    text_offset += static_cast<uint32_t>(entry.text.size());
  }
  for (const auto& entry : table) {
    flush_if_full(entry.text.size());
    if (entry.text.size() > kBlockSize) {
      sink(entry.text);
    } else {
      std::memcpy(at, entry.text.data(), entry.text.size());
      at += entry.text.size();
    }
  }
  if (at != begin) sink(std::string_view(begin, static_cast<size_t>(at - begin)));
}

}  // namespace

void encode_string_table(const StringTable& table,
                         const std::function<void(std::string_view)>& sink) {
  checked_text_bytes(table);
  encode_checked(table, sink);
}

std::string string_table_bytes(const StringTable& table) {
  const size_t text_bytes = checked_text_bytes(table);
  std::string bytes;
  bytes.reserve(kHeaderSize + kRecordSize * table.size() + text_bytes);
  encode_checked(table, [&](std::string_view piece) { bytes += piece; });
  return bytes;
}

void write_string_table(Run& run, const std::string& file_name, const StringTable& table,
                        platform::OutputFile& output) {
  write_string_table(run, file_name, table, output, nullptr, nullptr);
}

void write_string_table(Run& run, const std::string& file_name, const StringTable& table,
                        platform::OutputFile& output,
                        const std::function<void(std::string_view)>& block,
                        const std::function<void()>& before_close) {
  time_phase(run, "marshal TLK", [&] { checked_text_bytes(table); });
  time_phase(run, "saving files", [&] {
    std::ostream& stream = output.stream();
    encode_checked(table, [&](std::string_view piece) {
      write_exactly(piece.size(), stream, piece.data(), file_name);
      if (block) block(piece);
    });
    if (before_close) before_close();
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

namespace {

uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

size_t bucket_of(const TextIndex& index, uint64_t hash) {
  return static_cast<size_t>(hash) & (index.heads.size() - 1);
}

// Puts an indexed strref in front of its bucket's chain. Strrefs are linked
// in increasing order, so every chain runs from the highest down.
void link(TextIndex& index, size_t strref) {
  int32_t& head = index.heads[bucket_of(index, index.hashes[strref])];
  index.next[strref] = head;
  head = static_cast<int32_t>(strref);
}

// Indexes the entries of `male` past those already indexed. The hashes of
// the indexed texts are kept, so growing the bucket array does not hash the
// texts again.
void extend_text_index(TextIndex& index, const StringTable& male) {
  const size_t from = index.hashes.size();
  if (male.size() <= from) return;
  index.hashes.reserve(male.size());
  for (size_t i = from; i < male.size(); ++i) index.hashes.push_back(text_hash(male[i].text));
  index.next.resize(male.size());
  size_t buckets = std::max<size_t>(index.heads.size(), 16);
  while (buckets < male.size()) buckets *= 2;
  if (buckets != index.heads.size()) {
    index.heads.assign(buckets, -1);
    for (size_t i = 0; i < male.size(); ++i) link(index, i);
  } else {
    for (size_t i = from; i < male.size(); ++i) link(index, i);
  }
}

// Calls `visit` with every candidate for `text`, highest first, until it
// returns true; returns whether it did.
template <class Visit>
bool visit_candidates(const TextIndex& index, std::string_view text, Visit&& visit) {
  if (index.heads.empty()) return false;
  const uint64_t hash = text_hash(text);
  for (int32_t strref = index.heads[bucket_of(index, hash)]; strref >= 0;
       strref = index.next[static_cast<size_t>(strref)]) {
    if (index.hashes[static_cast<size_t>(strref)] == hash && visit(strref)) return true;
  }
  return false;
}

}  // namespace

TextIndex build_text_index(const StringTable& male) {
  TextIndex index;
  // Room for the entries the table has room for (see parse_entries), so
  // that appending to the index moves nothing either.
  index.hashes.reserve(male.capacity());
  index.next.reserve(male.capacity());
  extend_text_index(index, male);
  return index;
}

std::vector<int32_t> candidates(const TextIndex& index, std::string_view text) {
  std::vector<int32_t> found;
  visit_candidates(index, text, [&](int32_t strref) {
    found.push_back(strref);
    return false;
  });
  return found;
}

int32_t find_text(const LocalString& text, const StringTable& male, const StringTable* female,
                  const TextIndex& index) {
  std::optional<int32_t> found = find_text_optional(text, male, female, index);
  if (!found) throw NotFound();
  return *found;
}

std::optional<int32_t> find_text_optional(const LocalString& text, const StringTable& male,
                                          const StringTable* female, const TextIndex& index) {
  std::optional<int32_t> found;
  visit_candidates(index, text.male_text, [&](int32_t strref) {
    if (!matches(text, male, female, static_cast<size_t>(strref))) return false;
    found = strref;
    return true;
  });
  return found;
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

    // Both tables grow in place, each by one reallocation that moves its
    // entries (their texts stay where they are).
    game.male.reserve(first + strings.size());
    if (game.female) game.female->reserve(game.female->size() + strings.size());
    long long characters = 0;
    for (const auto& queued : strings) {
      auto [male, female] = entries_for_new_text(queued.first);
      characters += static_cast<long long>(male.text.size());
      game.male.push_back(std::move(male));
      if (game.female) game.female->push_back(std::move(female));
    }
    log_or_print(run, "%d characters, %d entries added to DIALOG.TLK\n",
                 static_cast<int>(characters), static_cast<int>(strings.size()));

    // An index of the table as it was only needs the new entries. One that
    // is stale (an entry was replaced since it was built) or that covers
    // another number of entries is rebuilt, emptied first so that two
    // indexes never live at once.
    TextIndex& index = game.text_index;
    if (index.stale || index.hashes.size() != first) index = TextIndex();
    extend_text_index(index, game.male);
    if (game.female) game.female_modified = true;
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
  if (game.before_entry_change) game.before_entry_change(strref);
  game.male[static_cast<size_t>(strref)] = male;
  game.male_modified = true;
  game.text_index.stale = true;
  if (game.female) {
    (*game.female)[static_cast<size_t>(strref)] = female;
    game.female_modified = true;
  }
}

}  // namespace orvex
