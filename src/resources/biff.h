// BIFF archives: plain "BIFFV1  " and block-compressed "BIFCV1.0".
//
// BIFF V1 layout (little-endian):
//   0   8  signature "BIFFV1  "
//   8   4  number of file entries F
//   12  4  number of tileset entries T
//   16  4  offset E of the file entries
//   E        16 x F file entries: locator, data offset, data size, type (2), 0 (2)
//   E+16F    20 x T tileset entries: locator, data offset, tile count, tile size, type 1003 (2), 0 (2)
// BIFC V1.0: "BIFCV1.0", the uncompressed length (4), then blocks until the
// end of the file, each: uncompressed length U (4), compressed length C (4),
// C bytes of zlib data. Offsets inside the entries refer to the uncompressed
// image, which starts with a plain BIFF header.
// Covered by biff_test.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "platform/file_system.h"
#include "resources/key.h"

namespace orvex {

struct BiffFileEntry {
  int32_t locator = 0;
  int64_t offset = 0;
  int64_t size = 0;
};

struct BiffTilesetEntry {
  int32_t locator = 0;
  int64_t offset = 0;
  int64_t tile_count = 0;
  int64_t tile_size = 0;
};

struct OpenBiff {
  std::unique_ptr<platform::InputFile> file;
  int64_t file_size = 0;
  std::vector<BiffFileEntry> files;
  std::vector<BiffTilesetEntry> tilesets;
  std::string file_name;
  bool compressed = false;
};

std::unique_ptr<OpenBiff> open_biff(Run& run, const std::string& file_name);
std::string extract_file(Run& run, OpenBiff& biff, int index);
std::string extract_tileset(Run& run, OpenBiff& biff, int index);
void copy_entry(Run& run, OpenBiff& biff, int index, bool tileset, std::ostream& out);
// The uncompressed bytes [start, start + length) of a compressed archive.
std::string read_range(Run& run, OpenBiff& biff, int64_t start, int64_t length);
void stream_range(Run& run, OpenBiff& biff, int64_t start, int64_t length,
                  const std::function<void(std::string_view)>& consumer);
// Builds archive `archive_path` from the files and returns `key` extended by
// it (with an empty lookup map: it is meant to be written).
Key make_biff(Run& run, const Key& key, const std::string& archive_path,
              const std::vector<std::string>& file_names);

}  // namespace orvex
