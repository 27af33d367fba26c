// Reading, writing, searching and listing the resource index.
#include "resources/key.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/read_budget.h"
#include "core/stats.h"
#include "core/util_bytes.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"

namespace orvex {

namespace {

// The extensions are all stored in upper case, which is why code_of_ext and is_known_extension
// upper-case their argument before looking it up.
struct ResourceType {
  const char* extension;
  int code;
};

// No extension and no code appears twice, so both maps built from the table hold every row. A
// repeated one would be dropped silently, because emplace keeps the first.
constexpr std::array<ResourceType, 31> kResourceTypes{{
    {"BMP", 1},    {"MVE", 2},    {"WAV", 4},    {"WFX", 5},    {"PLT", 6},    {"BAM", 1000},
    {"WED", 1001}, {"CHU", 1002}, {"TIS", 1003}, {"MOS", 1004}, {"ITM", 1005}, {"SPL", 1006},
    {"BCS", 1007}, {"IDS", 1008}, {"CRE", 1009}, {"ARE", 1010}, {"DLG", 1011}, {"2DA", 1012},
    {"GAM", 1013}, {"STO", 1014}, {"WMP", 1015}, {"EFF", 1016}, {"BS", 1017},  {"CHR", 1018},
    {"VVC", 1019}, {"VEF", 1020}, {"PRO", 1021}, {"BIO", 1022}, {"BAH", 1100}, {"INI", 2050},
    {"SRC", 2051},
}};

// Both directions of the type table, built once and never changed.
const std::unordered_map<std::string, int>& codes_by_extension() {
  // The lambda runs on the first call only, and C++ makes the initialisation of a local static
  // thread-safe. The reference returned stays valid until the program ends.
  static const std::unordered_map<std::string, int> map = [] {
    std::unordered_map<std::string, int> m(101);
    for (const auto& type : kResourceTypes) m.emplace(type.extension, type.code);
    return m;
  }();
  return map;
}

const std::unordered_map<int, std::string>& extensions_by_code() {
  static const std::unordered_map<int, std::string> map = [] {
    std::unordered_map<int, std::string> m(101);
    for (const auto& type : kResourceTypes) m.emplace(type.code, type.extension);
    return m;
  }();
  return map;
}

constexpr const char* kSignature = "KEY V1  ";
// The sizes are sums of field widths: 8 + 4 * 4 = 24 for the header, 4 + 4 + 2 + 2 = 12 for a BIFF
// record and 8 + 2 + 4 = 14 for a resource record.
constexpr size_t kHeaderSize = 24;
constexpr size_t kBiffRecordSize = 12;
constexpr size_t kResourceRecordSize = 14;

// The limits of the three indices packed into a locator.
constexpr int kMaxFileIndex = (1 << 14) - 1;
constexpr int kMaxTilesetIndex = (1 << 6) - 1;
// The widths 14 + 6 + 12 fill all 32 bits of the locator. The first two limits also serve as masks
// in read_key, so they must stay of the form 2^n - 1.
constexpr int kMaxBiffIndex = (1 << 12) - 1;

// What a resource entry costs in memory: the entry and its place in the
// lookup map (a node holding the NAME.EXT key, and its bucket).
constexpr uint64_t kResourceModelSize = sizeof(ResourceEntry) + sizeof(std::string) + 48;

// The cast makes a field with its top bit set a large positive number instead of a negative one,
// so that the limit and range checks in read_key can reject it.
uint32_t read_count(std::string_view contents, size_t offset) {
  return static_cast<uint32_t>(read_int(contents, offset));
}

// Both index_resources and find_resource build their keys here, so the two always agree on the
// form. Case is left alone; find_resource decides about that.
std::string lookup_key(const std::string& name, const std::string& extension) {
  return name + "." + extension;
}

}  // namespace

Key empty_key() { return Key{}; }

// The map holds positions in key.resources, so it goes stale when entries are added, removed or
// reordered there; call this again after such a change. Clearing first makes repeated calls
// harmless.
void index_resources(Key& key) {
  key.lookup.clear();
  key.lookup.reserve(2 * key.resources.size());
  for (size_t i = 0; i < key.resources.size(); ++i) {
    const ResourceEntry& entry = key.resources[i];
    // Assignment through operator[] overwrites, which is what lets a later duplicate win; emplace
    // would keep the earlier one. A type outside the table is filed under its hex text, such as
    // MAXIMUM.0x3FF.
    key.lookup[lookup_key(entry.name, ext_of_code(entry.type))] = i;
  }
}

// The checks run from cheap to costly: signature, BIFF limit, table ranges, memory budget, and
// only then are the vectors reserved. Any failure throws, so a caller never gets a half-filled
// Key.
Key read_key(Run& run, const std::string& file_name, const std::string& contents) {
  return time_phase(run, "unmarshal KEY", [&] {
    if (contents.size() < 8 || contents.compare(0, 8, kSignature) != 0) {
      throw Failure("not a valid KEY file (wrong sig)");
    }
    uint32_t biff_count = read_count(contents, 8);
    uint32_t resource_count = read_count(contents, 12);
    uint32_t biff_offset = read_count(contents, 16);
    uint32_t resource_offset = read_count(contents, 20);
    // A locator has 12 bits for the BIFF index: a KEY listing more archives
    // than that cannot be a real one.
    if (biff_count > kMaxBiffIndex + 1u) {
      throw Failure(format("[%s] lists %u BIFFs, but a KEY can address at most %d",
                           file_name.c_str(), biff_count, kMaxBiffIndex + 1));
    }
    // Both tables must lie inside the file before anything is reserved for
    // them, so that a lying count cannot ask for gigabytes.
    check_range(contents.size(), biff_offset, uint64_t{biff_count} * kBiffRecordSize);
    // The product is taken in 64 bits because it can wrap in 32: 306783379 records of 14 bytes
    // would come to just 10.
    check_range(contents.size(), resource_offset, uint64_t{resource_count} * kResourceRecordSize);
    // Names may share one region of the file; each copy is charged.
    ReadBudget budget(file_name, contents.size());
    // The fixed cost of all entries is charged before the vectors are reserved. The BIFF names are
    // charged one at a time in the loop below, once their lengths are known.
    budget.spend(resource_count, kResourceModelSize);
    budget.spend(biff_count, sizeof(BiffEntry));

    Key key;
    key.resources.reserve(resource_count);
    for (uint32_t i = 0; i < resource_count; ++i) {
      size_t at = resource_offset + kResourceRecordSize * size_t{i};
      ResourceEntry entry;
      entry.name = read_fixed_string(contents, at, 8);
      entry.type = read_short(contents, at + 8);
      // The locator must be unsigned, so that the shift by 20 fills with zeros and BIFF index 4095
      // does not turn negative. For example, 0x8000 gives file index 0, tileset index 2 and BIFF
      // index 0.
      uint32_t locator = static_cast<uint32_t>(read_int(contents, at + 10));
      entry.file_index = static_cast<int>(locator & kMaxFileIndex);
      entry.tileset_index = static_cast<int>((locator >> 14) & kMaxTilesetIndex);
      entry.biff_index = static_cast<int>(locator >> 20);
      key.resources.push_back(std::move(entry));
    }
    index_resources(key);

    key.biffs.reserve(biff_count);
    for (uint32_t i = 0; i < biff_count; ++i) {
      size_t at = biff_offset + kBiffRecordSize * size_t{i};
      BiffEntry entry;
      entry.length = read_count(contents, at);
      uint32_t name_offset = read_count(contents, at + 4);
      auto name_length = static_cast<size_t>(read_short(contents, at + 8));
      check_range(contents.size(), name_offset, name_length);
      // A view lets the name be cut and charged to the budget before any of its bytes are copied.
      std::string_view name(contents.data() + name_offset, name_length);
      // Without a NUL, find returns npos and the whole stored length is kept. Ten bytes holding
      // "a.bif", a NUL and "junk" give "a.bif".
      name = name.substr(0, name.find('\0'));
      budget.spend(name.size());
      entry.file_name = name;
      entry.locations = read_short(contents, at + 10);
      key.biffs.push_back(std::move(entry));
    }

    // Logged last, so a file that fails to parse leaves no summary line behind.
    log_or_print(run, "[%s] %d BIFFs, %d resources\n", file_name.c_str(),
                 static_cast<int>(biff_count), static_cast<int>(resource_count));
    return key;
  });
}

std::string key_bytes(const Key& key) {
  std::string header;
  std::string biff_records;
  std::string names;
  std::string resource_records;
  header.reserve(1024);
  biff_records.reserve(1024);
  names.reserve(1024);
  resource_records.reserve(512000);

  // With two BIFFs the names start at 24 + 2 * 12 = 48. If the first name has 16 characters, the
  // second starts at 48 + 17 = 65.
  size_t names_start = kHeaderSize + kBiffRecordSize * key.biffs.size();
  for (const auto& biff : key.biffs) {
    // The stored length counts the NUL in 16 bits.
    if (biff.file_name.size() >= 0xFFFF) {
      throw Failure(
          format("BIFF name of %zu bytes is too long for a KEY file", biff.file_name.size()));
    }
    biff_records += int_bytes(biff.length);
    // names.size() is read before this name is appended, so the offset points at its first byte.
    biff_records += int_bytes(static_cast<int64_t>(names_start + names.size()));
    biff_records += short_bytes(static_cast<int64_t>(biff.file_name.size() + 1));
    biff_records += short_bytes(biff.locations);
    names += biff.file_name;
    names += '\0';
  }
  for (const auto& resource : key.resources) {
    // An index past its bit field would spill into its neighbour and point
    // the entry at another archive.
    if (resource.file_index < 0 || resource.file_index > kMaxFileIndex ||
        resource.tileset_index < 0 || resource.tileset_index > kMaxTilesetIndex ||
        resource.biff_index < 0 || resource.biff_index > kMaxBiffIndex) {
      throw Failure(
          format("KEY entry [%s.%s] cannot be stored: file index %d, tileset index %d, "
                 "BIFF index %d",
                 resource.name.c_str(), ext_of_code(resource.type).c_str(), resource.file_index,
                 resource.tileset_index, resource.biff_index));
    }
    // The range check above makes plain ORs enough, since no field can overlap another. The three
    // maxima 4095, 63 and 16383 give 0xFFFFFFFF.
    uint32_t locator = (static_cast<uint32_t>(resource.biff_index) << 20) |
                       (static_cast<uint32_t>(resource.tileset_index) << 14) |
                       static_cast<uint32_t>(resource.file_index);
    resource_records += exact_size(resource.name, 8);
    resource_records += short_bytes(resource.type);
    resource_records += int_bytes(locator);
  }

  // The header is built last because the resource table's offset depends on the total length of
  // the names.
  header += kSignature;
  header += int_bytes(static_cast<int64_t>(key.biffs.size()));
  header += int_bytes(static_cast<int64_t>(key.resources.size()));
  header += int_bytes(static_cast<int64_t>(kHeaderSize));
  header += int_bytes(static_cast<int64_t>(names_start + names.size()));
  return header + biff_records + names + resource_records;
}

// All bytes are built before the first one is written, so an entry that key_bytes refuses throws
// before anything goes to the output.
void write_key(Run& run, const Key& key, platform::OutputFile& output) {
  std::string bytes = time_phase(run, "marshal KEY", [&] { return key_bytes(key); });
  time_phase(run, "saving files", [&] {
    write_exactly(bytes.size(), output.stream(), bytes.data(), output.path());
    output.close();
  });
  log_or_print(run, "KEY saved (%d biffs, %d resources)\n", static_cast<int>(key.biffs.size()),
               static_cast<int>(key.resources.size()));
}

// The hex form is one-way: 1023 becomes "0x3FF", but code_of_ext does not turn that text back into
// 1023.
std::string ext_of_code(int code) {
  const auto& map = extensions_by_code();
  auto found = map.find(code);
  if (found != map.end()) return found->second;
  return format("0x%X", static_cast<unsigned>(code));
}

int code_of_ext(Run& run, const std::string& extension) {
  const auto& map = codes_by_extension();
  auto found = map.find(upper(extension));
  if (found != map.end()) return found->second;
  log_and_print(run, "ERROR: unknown resource extension [%s]\n", extension.c_str());
  throw NotFound("unknown resource extension [" + extension + "]");
}

bool is_known_extension(const std::string& extension) {
  return codes_by_extension().count(upper(extension)) != 0;
}

const ResourceEntry& find_resource(const Key& key, const std::string& name,
                                   const std::string& extension) {
  auto found = key.lookup.find(lookup_key(name, extension));
  // Entries stored in lower case are reached only by the exact lookup above, because this retry
  // asks for upper case. Hex extensions also need the exact form, since upper-casing turns "0x3FF"
  // into "0X3FF".
  if (found == key.lookup.end()) found = key.lookup.find(lookup_key(upper(name), upper(extension)));
  if (found == key.lookup.end()) {
    throw NotFound("resource [" + name + "." + extension + "] not found in the KEY");
  }
  // The reference points into key.resources and is valid only until that vector changes.
  return key.resources.at(found->second);
}

BiffLocation biff_location(const Key& key, const std::string& name, const std::string& extension) {
  const ResourceEntry& entry = find_resource(key, name, extension);
  // A damaged KEY may name an archive it does not list.
  if (static_cast<size_t>(entry.biff_index) >= key.biffs.size()) {
    throw Failure(format("KEY entry [%s.%s] is in BIFF %d, but the KEY lists %zu BIFFs",
                         entry.name.c_str(), ext_of_code(entry.type).c_str(), entry.biff_index,
                         key.biffs.size()));
  }
  BiffLocation location;
  location.archive_path = key.biffs[static_cast<size_t>(entry.biff_index)].file_name;
  // Colon and backslash each become a slash, so "cd2:\data\Items.bif" turns into
  // "cd2//data/Items.bif" with a doubled slash. Only the copy is changed; the Key keeps the stored
  // name.
  std::replace(location.archive_path.begin(), location.archive_path.end(), ':', '/');
  std::replace(location.archive_path.begin(), location.archive_path.end(), '\\', '/');
  location.file_index = entry.file_index;
  location.tileset_index = entry.tileset_index;
  return location;
}

// Duplicates stay in the list, although find_resource can reach only the last of them.
std::vector<std::string> all_resource_names(const Key& key) {
  std::vector<std::string> names;
  names.reserve(key.resources.size());
  for (const auto& entry : key.resources) {
    names.push_back(format("%s.%s", entry.name.c_str(), ext_of_code(entry.type).c_str()));
  }
  return names;
}

void list_biffs(const Key& key, std::ostream& out) {
  for (const auto& biff : key.biffs) {
    out << format("[%s]\t%9lld bytes, %3d locations\n", biff.file_name.c_str(),
                  static_cast<long long>(biff.length), biff.locations);
  }
  out.flush();
}

void list_files(const Key& key, std::ostream& out) {
  for (const auto& entry : key.resources) {
    out << format("%s.%s\n", entry.name.c_str(), ext_of_code(entry.type).c_str());
  }
  out.flush();
}

// The names must arrive already upper-cased, and they are compared with the whole stored path, not
// just its last part.
void list_biff_contents(const Key& key, std::ostream& out,
                        const std::vector<std::string>& upper_biff_names) {
  constexpr int kTisCode = 1003;
  for (const auto& entry : key.resources) {
    // An entry whose BIFF is not listed is skipped here, where biff_location would throw. The cast
    // also turns a negative index into a huge one, so it is skipped too.
    if (static_cast<size_t>(entry.biff_index) >= key.biffs.size()) continue;
    const std::string& biff_name = key.biffs[static_cast<size_t>(entry.biff_index)].file_name;
    if (std::find(upper_biff_names.begin(), upper_biff_names.end(), upper(biff_name)) ==
        upper_biff_names.end()) {
      continue;
    }
    // TIS entries are addressed by their tileset index, all others by their file index.
    int index = entry.type == kTisCode ? entry.tileset_index : entry.file_index;
    out << format("[%s] contains %8s.%3s at index %d\n", biff_name.c_str(), entry.name.c_str(),
                  ext_of_code(entry.type).c_str(), index);
  }
  out.flush();
}

}  // namespace orvex
