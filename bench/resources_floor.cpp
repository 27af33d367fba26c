// The floors of the game-resource benchmark: the same work as the orvex jobs,
// done plainly with POSIX calls and zlib, without the system's library, so
// that the benchmark can tell what the work itself costs.
//
//   orvex-bench-floor load GAME               KEY + both string tables decoded
//                                            into owned strings, text index
//   orvex-bench-floor strfind GAME WORD       load, then a case-insensitive
//                                            search of every male text
//   orvex-bench-floor biffstr GAME EXT WORD   every EXT of the KEY (override
//                                            copy first) searched for WORD
//   orvex-bench-floor extract GAME EXT OUT    every EXT of the KEY copied from
//                                            its archive into OUT
//   orvex-bench-floor copy IN OUT SIZE ...    IN read, SIZE bytes of it written
//                                            to OUT (the bytes of a table write)
//   orvex-bench-floor makebiff FOLDER ARCHIVE KEY_IN KEY_OUT
//                                            the files of FOLDER packed into a
//                                            plain archive, the KEY extended
//
// Each prints one line per result, as orvex does, so that output costs the
// same on both sides.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Every failure below is a thrown runtime_error, which main turns into one line on stderr and exit
// status 1.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The buffer is sized from fstat before reading, and the loop is there because read may return
// fewer bytes than asked. An empty file gives an empty string without a read.
std::string read_whole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) fail("cannot open " + path);
  struct stat info {};
  ::fstat(fd, &info);
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    // Zero here means that the file ended before the size fstat gave, so a shortened file is an
    // error and not a string with zeros at its end.
    if (n <= 0) fail("cannot read " + path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return bytes;
}

// Replaces an existing file. The loop goes on after a partial write until all bytes are taken.
void write_whole(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot create " + path);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("cannot write " + path);
    done += static_cast<size_t>(n);
  }
  // Some file systems report a write error as late as close, so its result is checked too.
  if (::close(fd) != 0) fail("cannot close " + path);
}

// pread takes its own offset and leaves the file position alone, so blocks of one archive can be
// read in any order through one descriptor.
void pread_exactly(int fd, char* buffer, size_t count, uint64_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n <= 0) fail("short read");
    done += static_cast<size_t>(n);
  }
}

// The copy through memcpy allows fields at unaligned addresses, such as those in the 14-byte KEY
// entries. The value is taken in the machine's byte order, which fits the little-endian files on a
// little-endian machine.
uint32_t u32(const char* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}
uint16_t u16(const char* p) {
  uint16_t value;
  std::memcpy(&value, p, 2);
  return value;
}
// Appends the raw bytes in the machine's order, the counterpart of u32 and u16.
void put32(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }
void put16(std::string& out, uint16_t value) { out.append(reinterpret_cast<const char*>(&value), 2); }

// The cast to unsigned char matters for bytes above 127: a negative char passed to toupper is
// undefined.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

const std::pair<uint16_t, const char*> kTypes[] = {
    {1, "BMP"},    {2, "MVE"},    {4, "WAV"},    {5, "WFX"},    {6, "PLT"},    {1000, "BAM"},
    {1001, "WED"}, {1002, "CHU"}, {1003, "TIS"}, {1004, "MOS"}, {1005, "ITM"}, {1006, "SPL"},
    {1007, "BCS"}, {1008, "IDS"}, {1009, "CRE"}, {1010, "ARE"}, {1011, "DLG"}, {1012, "2DA"},
    {1013, "GAM"}, {1014, "STO"}, {1015, "WMP"}, {1016, "EFF"}, {1017, "BS"},  {1018, "CHR"},
    {1019, "VVC"}, {1020, "VEF"}, {1021, "PRO"}, {1022, "BIO"}, {1100, "BAH"}, {2050, "INI"},
    {2051, "SRC"},
};
// A code that is not in the table becomes its hexadecimal number, so 0x7FF gives "0x7FF" and such
// entries still get a lookup key.
std::string ext_of(uint16_t code) {
  for (const auto& [c, ext] : kTypes) {
    if (c == code) return ext;
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", code);
  return text;
}
// Ignores case. The -1 for an unknown extension cannot equal a 16-bit entry type, so the jobs that
// filter by type then match nothing and end normally.
int code_of(const std::string& ext) {
  std::string wanted = upper(ext);
  for (const auto& [c, e] : kTypes) {
    if (wanted == e) return c;
  }
  return -1;
}

// --- KEY ---------------------------------------------------------------------

struct Biff {
  uint32_t length;
  std::string name;
  uint16_t locations;
};
// One resource as the KEY lists it: a name of up to 8 characters, the type code and the place of
// its bytes.
struct Entry {
  std::string name;
  uint16_t type;
  // The top 12 bits are the index into Key::biffs, bits 14 to 19 a tileset number counted from 1,
  // and the low 14 bits a file index counted from 0. For example 0x00500003 is file 3 of archive
  // 5.
  uint32_t locator;
};
struct Key {
  std::vector<Biff> biffs;
  std::vector<Entry> entries;
  std::unordered_map<std::string, size_t> lookup;
};

// Checks that both tables lie inside the bytes before it reads a record. The ull factors make the
// sums 64-bit, so a huge count cannot wrap round and pass the check.
Key decode_key(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "KEY V1  ") != 0) fail("not a KEY");
  const char* d = bytes.data();
  uint32_t biff_count = u32(d + 8), entry_count = u32(d + 12);
  uint32_t biff_offset = u32(d + 16), entry_offset = u32(d + 20);
  if (biff_offset + 12ull * biff_count > bytes.size() ||
      entry_offset + 14ull * entry_count > bytes.size()) {
    fail("KEY tables outside the file");
  }
  Key key;
  key.biffs.reserve(biff_count);
  for (uint32_t i = 0; i < biff_count; ++i) {
    const char* r = d + biff_offset + 12 * i;
    uint32_t at = u32(r + 4), length = u16(r + 8);
    if (at + static_cast<uint64_t>(length) > bytes.size()) fail("BIFF name outside the KEY");
    // The stored length may include the closing NUL; strnlen cuts the name there, so that it can
    // be used as a path.
    key.biffs.push_back({u32(r), std::string(d + at, strnlen(d + at, length)), u16(r + 10)});
  }
  key.entries.reserve(entry_count);
  // Room for twice the entries keeps the map from rehashing while it fills.
  key.lookup.reserve(2 * static_cast<size_t>(entry_count));
  for (uint32_t i = 0; i < entry_count; ++i) {
    const char* r = d + entry_offset + 14 * i;
    // A name of eight characters fills its field and has no NUL, hence the bound on strnlen.
    key.entries.push_back({std::string(r, strnlen(r, 8)), u16(r + 8), u32(r + 10)});
    // When two entries share name and type, the later one replaces the earlier in the lookup,
    // while both stay in the entries.
    key.lookup[key.entries.back().name + "." + ext_of(key.entries.back().type)] = i;
  }
  return key;
}

// Lays the file out afresh as header, archive records, names and entries, so offsets from the KEY
// that was read are not reused. The lookup is not consulted: entries added after decoding need not
// be in it.
std::string encode_key(const Key& key) {
  std::string records, names, entries;
  // Names follow the 24-byte header and the 12-byte records. With two archives they start at 24 +
  // 24 = 48; if the first name has 10 characters and its NUL, the second starts at 59.
  const uint32_t names_at = 24 + 12 * static_cast<uint32_t>(key.biffs.size());
  for (const Biff& biff : key.biffs) {
    put32(records, biff.length);
    put32(records, names_at + static_cast<uint32_t>(names.size()));
    // The length counts the NUL appended below, which decode_key strips again.
    put16(records, static_cast<uint16_t>(biff.name.size() + 1));
    put16(records, biff.locations);
    names += biff.name;
    names += '\0';
  }
  for (const Entry& entry : key.entries) {
    std::string name = entry.name;
    // Pads a short name with NULs, or cuts a long one, to keep each entry at 14 bytes.
    name.resize(8, '\0');
    entries += name;
    put16(entries, entry.type);
    put32(entries, entry.locator);
  }
  std::string header = "KEY V1  ";
  put32(header, static_cast<uint32_t>(key.biffs.size()));
  put32(header, static_cast<uint32_t>(key.entries.size()));
  put32(header, 24);
  // At this point names is complete, so its size gives the start of the entries.
  put32(header, names_at + static_cast<uint32_t>(names.size()));
  return header + records + names + entries;
}

// --- String tables -------------------------------------------------------------

struct TlkEntry {
  uint16_t flags;
  std::string sound;
  int32_t volume;
  int32_t pitch;
  std::string text;
};

// The 18-byte header holds the count at 10 and the start of the texts at 14; the 26-byte records
// follow it. A string's number is its position in the result.
std::vector<TlkEntry> decode_tlk(const std::string& bytes) {
  if (bytes.size() < 18 || bytes.compare(0, 8, "TLK V1  ") != 0) fail("not a TLK");
  const char* d = bytes.data();
  uint32_t count = u32(d + 10), base = u32(d + 14);
  if (18 + 26ull * count > bytes.size()) fail("TLK records outside the file");
  std::vector<TlkEntry> table;
  table.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const char* r = d + 18 + 26 * i;
    // Text offsets count from the base. With one record and base 44, a stored offset of 5 means
    // byte 49. The sum is 64-bit so that it cannot wrap.
    uint64_t at = uint64_t{base} + u32(r + 18), length = u32(r + 22);
    // A text outside the file becomes empty instead of being dropped, since leaving out a record
    // would shift the number of each later string.
    if (at + length > bytes.size()) at = length = 0;
    table.push_back({u16(r), std::string(r + 2, strnlen(r + 2, 8)), static_cast<int32_t>(u32(r + 10)),
                     static_cast<int32_t>(u32(r + 14)), std::string(d + at, length)});
  }
  return table;
}

struct Game {
  Key key;
  std::vector<TlkEntry> male;
  std::vector<TlkEntry> female;
  // From a text to the numbers of the male strings that have it, in ascending order; equal texts
  // share one key.
  std::unordered_map<std::string, std::vector<int32_t>> index;
};

// Each file's bytes are a temporary that is freed once its table is decoded, so the raw files are
// not all in memory together.
Game load_game(const std::string& directory) {
  Game game;
  game.key = decode_key(read_whole(directory + "/chitin.key"));
  game.male = decode_tlk(read_whole(directory + "/dialog.tlk"));
  game.female = decode_tlk(read_whole(directory + "/dialogf.tlk"));
  game.index.reserve(game.male.size());
  for (size_t i = 0; i < game.male.size(); ++i) {
    game.index[game.male[i].text].push_back(static_cast<int32_t>(i));
  }
  return game;
}

// Whether `haystack` holds `needle` (given in lower case), ignoring the case
// of ASCII letters; `folded` is a reused buffer.
bool contains_folded(std::string_view haystack, std::string_view needle, std::string& folded) {
  // assign reuses the buffer's capacity, which saves an allocation for each text. Lengths are
  // explicit, so binary data with NULs is searched to its end. An empty needle matches everything.
  folded.assign(haystack);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return folded.find(needle) != std::string::npos;
}

// Prepares the needle for contains_folded, which folds the haystack but not the needle.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// --- Archives --------------------------------------------------------------------

// Directory entries by upper-cased name, for the games' case-insensitive paths.
std::unordered_map<std::string, std::string> listing(const std::string& directory) {
  // If two names differ in case alone, emplace keeps the one that readdir gives first.
  std::unordered_map<std::string, std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  // A directory that cannot be opened counts as empty, so a game without an override folder is
  // searched in its archives alone.
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) names.emplace(upper(entry->d_name), entry->d_name);
  ::closedir(dir);
  return names;
}

// An open archive: its file table and, when compressed, where each block
// lies, read once; the last inflated block is kept for the next read.
struct Archive {
  int fd = -1;
  std::string path;
  bool compressed = false;
  struct Block {
    uint64_t start;    // in the uncompressed image
    uint32_t size;     // uncompressed
    uint64_t at;       // of the zlib data in the file
    uint32_t packed;   // compressed
  };
  // In ascending order of start and without gaps, as open_archive appends them; the binary search
  // in read_image depends on it.
  std::vector<Block> blocks;
  std::vector<std::pair<uint32_t, uint32_t>> files;  // offset, size
  std::vector<std::pair<uint32_t, uint32_t>> tilesets;  // offset, bytes
  // SIZE_MAX means that no block has been inflated yet.
  size_t cached = SIZE_MAX;
  std::string cache;
  std::string packed;

  ~Archive() {
    if (fd >= 0) ::close(fd);
  }

  // Copies a range of the uncompressed image, block by block when compressed. With blocks of 8192
  // bytes, 500 bytes from 8000 are 192 bytes from offset 8000 of block 0, then 308 from the start
  // of block 1.
  void read_image(uint64_t start, uint64_t length, std::string& out) {
    out.resize(static_cast<size_t>(length));
    if (!compressed) {
      pread_exactly(fd, out.data(), out.size(), start);
      return;
    }
    // upper_bound finds the first block that starts after the position, so the one before it holds
    // the position. Without blocks the index wraps to SIZE_MAX, which the check in the loop
    // rejects.
    auto block = std::upper_bound(blocks.begin(), blocks.end(), start,
                                  [](uint64_t s, const Block& b) { return s < b.start; });
    size_t index = static_cast<size_t>(block - blocks.begin()) - 1;
    size_t filled = 0;
    for (; filled < length; ++index) {
      if (index >= blocks.size()) fail("range past the image of " + path);
      const Block& b = blocks[index];
      // Neighbouring small resources often share a block, and this test inflates it once for all
      // of them when they are read in a row.
      if (cached != index) {
        packed.resize(b.packed);
        pread_exactly(fd, packed.data(), b.packed, b.at);
        cache.resize(b.size);
        // uncompress takes the room in the buffer here and puts the real length back. A length
        // other than the one in the block header is an error.
        uLongf size = b.size;
        if (::uncompress(reinterpret_cast<Bytef*>(cache.data()), &size,
                         reinterpret_cast<const Bytef*>(packed.data()), b.packed) != Z_OK ||
            size != b.size) {
          fail("bad block in " + path);
        }
        cached = index;
      }
      uint64_t from = std::max(start + filled, b.start) - b.start;
      uint64_t take = std::min<uint64_t>(b.size - from, length - filled);
      std::memcpy(out.data() + filled, cache.data() + from, take);
      filled += take;
    }
  }
};

// Reads the block headers first when the archive is compressed, then the file tables through
// read_image, so the table code is the same for both formats.
std::unique_ptr<Archive> open_archive(const std::string& path) {
  auto archive = std::make_unique<Archive>();
  archive->path = path;
  archive->fd = ::open(path.c_str(), O_RDONLY);
  if (archive->fd < 0) fail("cannot open " + path);
  char head[20];
  pread_exactly(archive->fd, head, 20, 0);
  if (std::memcmp(head, "BIFCV1.0", 8) == 0) {
    archive->compressed = true;
    struct stat info {};
    ::fstat(archive->fd, &info);
    // position walks through the file and start through the uncompressed image. The first block
    // header is at byte 12.
    uint64_t position = 12, start = 0;
    while (position + 8 <= static_cast<uint64_t>(info.st_size)) {
      char block[8];
      pread_exactly(archive->fd, block, 8, position);
      archive->blocks.push_back({start, u32(block), position + 8, u32(block + 4)});
      start += u32(block);
      // Steps over the packed data without reading it. A block header at 12 with 100 packed bytes
      // puts the next header at 120.
      position += 8 + uint64_t{u32(block + 4)};
    }
  } else if (std::memcmp(head, "BIFFV1  ", 8) != 0) {
    fail("not a BIFF: " + path);
  }
  std::string header;
  // This must come after the block list is filled, because in a compressed archive these 20 bytes
  // are themselves inside a block.
  archive->read_image(0, 20, header);
  uint32_t file_count = u32(header.data() + 8), tileset_count = u32(header.data() + 12);
  uint32_t at = u32(header.data() + 16);
  std::string tables;
  // Reading from the start of the image makes positions in tables equal to image offsets. With the
  // tables at 20, three files and one tileset, that is 20 + 48 + 20 = 88 bytes.
  archive->read_image(0, at + 16ull * file_count + 20ull * tileset_count, tables);
  for (uint32_t i = 0; i < file_count; ++i) {
    const char* r = tables.data() + at + 16 * i;
    // The position in the vector is the file index that locators use.
    archive->files.emplace_back(u32(r + 4), u32(r + 8));
  }
  for (uint32_t i = 0; i < tileset_count; ++i) {
    const char* r = tables.data() + at + 16 * file_count + 20 * i;
    // Tile count times bytes per tile: 4 tiles of 5120 bytes give 20480.
    archive->tilesets.emplace_back(u32(r + 4), u32(r + 8) * u32(r + 12));
  }
  return archive;
}

// The archives of a game, opened on first use, found case-insensitively.
class Archives {
 public:
  // Holds the KEY by reference, so the Key must outlive this object.
  Archives(std::string game, const Key& key) : game_(std::move(game)), key_(key) {}

  // The resource's bytes; `source` becomes where they came from.
  void read(const Entry& entry, std::string& out, std::string& source) {
    uint32_t biff = entry.locator >> 20;
    if (biff >= key_.biffs.size()) fail("BIFF index out of range");
    auto found = open_.find(biff);
    // An archive stays open, with its tables and last block, until this object is destroyed; later
    // reads from it skip the set-up.
    if (found == open_.end()) found = open_.emplace(biff, open_archive(resolve(key_.biffs[biff].name))).first;
    Archive& archive = *found->second;
    source = archive.path;
    std::pair<uint32_t, uint32_t> span;
    // Type 1003 (TIS) is found through the tileset table. Its number starts at 1, with 0 for none:
    // 0x00204000 is the first tileset of archive 2.
    if (entry.type == 1003) {
      uint32_t tileset = (entry.locator >> 14) & 0x3F;
      if (tileset == 0 || tileset > archive.tilesets.size()) fail("tileset out of range");
      span = archive.tilesets[tileset - 1];
    } else {
      uint32_t file = entry.locator & 0x3FFF;
      if (file >= archive.files.size()) fail("file out of range");
      span = archive.files[file];
    }
    archive.read_image(span.first, span.second, out);
  }

 private:
  // Walks the stored path part by part and takes each part's spelling from disk. With
  // Data/items.bif on disk, "data\ITEMS.BIF" resolves to that file under the game folder.
  std::string resolve(std::string stored) {
    std::replace(stored.begin(), stored.end(), '\\', '/');
    std::string path = game_;
    size_t start = 0;
    while (start <= stored.size()) {
      size_t end = stored.find('/', start);
      if (end == std::string::npos) end = stored.size();
      std::string part = stored.substr(start, end - start);
      auto& names = listings_.try_emplace(path).first->second;
      // Each directory is listed on first need and the result kept, as many archives share a
      // folder.
      if (names.empty()) names = listing(path);
      auto spelled = names.find(upper(part));
      // A part with no match is kept as stored, and opening the file then fails with the full path
      // in the message.
      path += "/" + (spelled == names.end() ? part : spelled->second);
      start = end + 1;
    }
    return path;
  }

  std::string game_;
  const Key& key_;
  std::unordered_map<uint32_t, std::unique_ptr<Archive>> open_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> listings_;
};

// --- Jobs ----------------------------------------------------------------------

int job_load(const std::string& game_dir) {
  Game game = load_game(game_dir);
  std::printf("%zu resources, %zu string entries, %zu distinct texts\n", game.key.entries.size(),
              game.male.size(), game.index.size());
  return 0;
}

int job_strfind(const std::string& game_dir, const std::string& word) {
  Game game = load_game(game_dir);
  const std::string needle = lower(word);
  std::string folded;
  // Walks the table in order, so the matches come out by ascending string number.
  for (size_t i = 0; i < game.male.size(); ++i) {
    const TlkEntry& entry = game.male[i];
    if (!contains_folded(entry.text, needle, folded)) continue;
    std::string shown = "~" + entry.text + "~";
    if (!entry.sound.empty()) shown += " [" + entry.sound + "]";
    std::printf("String #%zu is %s\n", i, shown.c_str());
  }
  return 0;
}

int job_biffstr(const std::string& game_dir, const std::string& ext, const std::string& word) {
  // Reads the KEY but not the string tables. The benchmark therefore takes this job's whole
  // process time as the floor, while it subtracts the load from that of strfind.
  Key key = decode_key(read_whole(game_dir + "/chitin.key"));
  const int code = code_of(ext);
  auto overrides = listing(game_dir + "/override");
  Archives archives(game_dir, key);
  const std::string needle = lower(word);
  std::string bytes, source, folded;
  for (const Entry& entry : key.entries) {
    if (entry.type != code) continue;
    auto copy = overrides.find(upper(entry.name + "." + ext));
    // An override copy is searched in place of the archived bytes, and the archive is then not
    // read for this entry.
    if (copy != overrides.end()) {
      bytes = read_whole(game_dir + "/override/" + copy->second);
    } else {
      archives.read(entry, bytes, source);
    }
    if (!contains_folded(bytes, needle, folded)) continue;
    // The archive named is the one in the KEY, also when the match was in an override copy.
    std::printf("%8s.%3s in [%s] matches\n", entry.name.c_str(), ext.c_str(),
                key.biffs[entry.locator >> 20].name.c_str());
  }
  return 0;
}

int job_extract(const std::string& game_dir, const std::string& ext, const std::string& out) {
  Key key = decode_key(read_whole(game_dir + "/chitin.key"));
  const int code = code_of(ext);
  Archives archives(game_dir, key);
  std::string bytes, source;
  for (const Entry& entry : key.entries) {
    if (entry.type != code) continue;
    // Extraction copies what the archive holds and does not look in the override folder.
    archives.read(entry, bytes, source);
    // The folder must exist already. Entries with the same name write to the same file, so the
    // last one stays.
    std::string target = out + "/" + entry.name + "." + ext;
    write_whole(target, bytes);
    std::printf("[%s] created from [%s]\n", target.c_str(), source.c_str());
  }
  return 0;
}

int job_copy(int argc, char** argv) {
  for (int i = 0; i + 2 < argc; i += 3) {
    std::string bytes = read_whole(argv[i]);
    size_t size = std::stoul(argv[i + 2]);
    // Padding doubles the input from itself, which would loop without end on nothing. From 300
    // bytes to a size of 1000 it goes 300, 600, 1000.
    if (bytes.empty()) fail("empty input");
    // Padded to the size of the table the job writes, with its own bytes.
    while (bytes.size() < size) bytes.append(bytes, 0, std::min(bytes.size(), size - bytes.size()));
    // Cuts an input that is longer than the wanted size.
    bytes.resize(size);
    write_whole(argv[i + 1], bytes);
    std::printf("[%s] created, %zu bytes\n", argv[i + 1], bytes.size());
  }
  return 0;
}

// Collects the files, writes an archive whose offsets come from their stat sizes, then extends the
// KEY. The files must keep their sizes during the run, or the offsets no longer fit the data.
int job_makebiff(const std::string& folder, const std::string& archive, const std::string& key_in,
                 const std::string& key_out) {
  struct Incoming {
    std::string path, name;
    uint16_t type;
    uint32_t size;
  };
  // The order in these two vectors sets the table order, the data order and the numbers in the
  // locators, so it must not change between the steps.
  std::vector<Incoming> files, tilesets;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) fail("cannot list " + folder);
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name, path = folder + "/" + name;
    struct stat info {};
    // Passes over subfolders, "." and "..", and empty files.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) continue;
    size_t dot = name.rfind('.');
    int code = dot == std::string::npos ? -1 : code_of(name.substr(dot + 1));
    if (code < 0) continue;
    Incoming incoming{path, upper(name.substr(0, dot)), static_cast<uint16_t>(code),
                      static_cast<uint32_t>(info.st_size)};
    (code == 1003 ? tilesets : files).push_back(incoming);
  }
  ::closedir(dir);

  std::string header = "BIFFV1  ";
  put32(header, static_cast<uint32_t>(files.size()));
  put32(header, static_cast<uint32_t>(tilesets.size()));
  put32(header, 20);
  // Data starts after the header and both tables: two files and one tileset give 20 + 32 + 20 =
  // 72.
  uint32_t offset = 20 + 16 * static_cast<uint32_t>(files.size()) + 20 * static_cast<uint32_t>(tilesets.size());
  for (const Incoming& file : files) {
    // Sixteen bytes a record, with the offset at 4 and the size at 8, where open_archive looks for
    // them.
    put32(header, 1), put32(header, offset), put32(header, file.size), put16(header, file.type), put16(header, 0);
    offset += file.size;
  }
  for (const Incoming& tileset : tilesets) {
    // The tile count is the size in whole tiles of 5120 bytes, so 10240 bytes give 2.
    put32(header, 1), put32(header, offset), put32(header, tileset.size / 5120), put32(header, 5120);
    put16(header, 1003), put16(header, 0);
    offset += tileset.size;
  }
  int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot create " + archive);
  auto append = [&](std::string_view bytes) {
    // Unlike write_whole this makes one call, and a partial write counts as a failure.
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail("write");
  };
  append(header);
  // Files first, then tilesets, the order in which the offsets were handed out above.
  for (const auto* group : {&files, &tilesets}) {
    for (const Incoming& file : *group) {
      append(read_whole(file.path));
      std::printf("[%s] incorporating [%s]\n", archive.c_str(), file.path.c_str());
    }
  }
  ::close(fd);

  Key key = decode_key(read_whole(key_in));
  // Taken before push_back, so it is the index the new archive is about to get.
  const uint32_t biff = static_cast<uint32_t>(key.biffs.size());
  // After both loops offset has passed the last tileset or file, which makes it the archive's
  // total length. The name has a backslash, which resolve turns into a slash when reading.
  key.biffs.push_back({offset, "data\\" + folder + ".bif", 1});
  for (size_t i = 0; i < files.size(); ++i) {
    // With the new archive at index 3, its third file gets 0x00300002.
    key.entries.push_back({files[i].name, files[i].type, (biff << 20) | static_cast<uint32_t>(i)});
  }
  for (size_t j = 0; j < tilesets.size(); ++j) {
    // One is added because 0 means no tileset; the first one in archive 3 gets 0x00304000.
    key.entries.push_back({tilesets[j].name, 1003, (biff << 20) | (static_cast<uint32_t>(j + 1) << 14)});
  }
  // The KEY is written after the archive, so a failure while packing leaves no new KEY that refers
  // to it.
  write_whole(key_out, encode_key(key));
  std::printf("KEY saved (%zu biffs, %zu resources)\n", key.biffs.size(), key.entries.size());
  return 0;
}

}  // namespace

// Exit status 2 is for a wrong command line and 1 for a failed job. The benchmark stops on either,
// so a failed floor is not timed as a quick one.
int main(int argc, char** argv) {
  try {
    std::string job = argc > 1 ? argv[1] : "";
    if (job == "load" && argc == 3) return job_load(argv[2]);
    if (job == "strfind" && argc == 4) return job_strfind(argv[2], argv[3]);
    if (job == "biffstr" && argc == 5) return job_biffstr(argv[2], argv[3], argv[4]);
    if (job == "extract" && argc == 5) return job_extract(argv[2], argv[3], argv[4]);
    // The arguments after the job name must come in threes of input, output and size. Two tables
    // make argc 8, and 6 divides by 3.
    if (job == "copy" && argc >= 5 && (argc - 2) % 3 == 0) return job_copy(argc - 2, argv + 2);
    if (job == "makebiff" && argc == 6) return job_makebiff(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr, "usage: orvex-bench-floor load|strfind|biffstr|extract|copy|makebiff ...\n");
    return 2;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "orvex-bench-floor: %s\n", failure.what());
    return 1;
  }
}
