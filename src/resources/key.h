// The resource index CHITIN.KEY: which BIFF archive holds each resource.
//
// KEY V1 layout (little-endian):
//   0   8  signature "KEY V1  "
//   8   4  number of BIFF entries B
//   12  4  number of resource entries R
//   16  4  offset of the BIFF entries
//   20  4  offset of the resource entries
// BIFF entry (12 bytes): archive length, offset of its name, name length
// including the NUL (2 bytes), location flags (2 bytes).
// Resource entry (14 bytes): name (8 bytes, NUL-padded), type code (2 bytes),
// locator (4 bytes: bits 0-13 file index, 14-19 tileset index, 20-31 BIFF
// index).
// A written KEY holds the header, the BIFF entries at 24, the names one after
// another (each with its NUL), then the resource entries.
// A table or name outside the file fails the whole read, and so does a KEY
// listing more than 4096 BIFFs (more than a locator can address) or one
// whose BIFF names share their bytes so often that the copies would pass the
// model budget of core/read_budget.h. Resource names are kept as stored,
// path characters included (users of a name decide whether it is safe as a
// file name).
// Covered by key_test.cpp.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/run.h"

namespace orvex {

struct BiffEntry {
  int64_t length = 0;
  std::string file_name;  // relative to the game directory, as stored
  int locations = 0;
};

struct ResourceEntry {
  std::string name;  // at most 8 characters, as stored
  int type = 0;
  int file_index = 0;     // 0..16383
  int tileset_index = 0;  // 0..63
  int biff_index = 0;     // 0..4095
};

struct Key {
  std::vector<BiffEntry> biffs;
  std::vector<ResourceEntry> resources;
  // (name + "." + extension) -> index into resources; a later entry with
  // the same name and extension replaces an earlier one.
  std::unordered_map<std::string, size_t> lookup;
};

struct BiffLocation {
  std::string archive_path;  // the BIFF's file name with "/" separators
  int file_index = 0;
  int tileset_index = 0;
};

Key empty_key();
// Fills `key.lookup` from `key.resources` (a later entry with the same name
// and extension wins).
void index_resources(Key& key);
// Parses a whole KEY file held in memory ("unmarshal KEY").
Key read_key(Run& run, const std::string& file_name, const std::string& contents);
// Writes the KEY to the stream and closes the file.
void write_key(Run& run, const Key& key, platform::OutputFile& output);
// The bytes of a KEY file as write_key lays them out. Fails on an index too
// large for its locator field or a BIFF name too long to store, which would
// otherwise point entries at the wrong resources.
std::string key_bytes(const Key& key);

std::string ext_of_code(int code);  // "0x%X" for codes not in the table
int code_of_ext(Run& run, const std::string& extension);  // NotFound after a message
bool is_known_extension(const std::string& extension);

// Exact (name, extension), then both upper-cased; NotFound otherwise.
const ResourceEntry& find_resource(const Key& key, const std::string& name,
                                   const std::string& extension);
// find_resource and its archive path; an entry whose BIFF index is not in
// the KEY fails (with a Failure, not NotFound).
BiffLocation biff_location(const Key& key, const std::string& name, const std::string& extension);
std::vector<std::string> all_resource_names(const Key& key);  // NAME.EXT in file order

void list_biffs(const Key& key, std::ostream& out);
void list_files(const Key& key, std::ostream& out);
void list_biff_contents(const Key& key, std::ostream& out,
                        const std::vector<std::string>& upper_biff_names);

}  // namespace orvex
