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
//
// Damaged archives: every count, offset and length is checked against the
// file before anything is allocated for it. More than 16384 file entries or
// 64 tileset entries (what a KEY locator can address) are refused before the
// tables are read. A plain archive's tables and entries must lie inside the
// file; of a compressed one only the tables are inflated when it is opened. A compressed block must lie inside the
// file, and its uncompressed length may not exceed 1032 times its compressed
// length (the best ratio deflate can reach), so a block never costs more
// memory than its own bytes could really inflate to; once the entries are
// known, it may also not reach more than 1 MiB past the end of the image they
// claim (room for unreferenced trailing bytes). A range of the image is
// collected as it is inflated, never reserved from an entry's claim.
// Covered by biff_test.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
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

// A block of a compressed archive, as its header describes it.
struct BiffBlock {
  uint64_t position = 0;  // of the block header in the file
  uint64_t start = 0;     // in the uncompressed image
  uint32_t size = 0;      // uncompressed
  uint32_t compressed_size = 0;
};

struct OpenBiff {
  std::unique_ptr<platform::InputFile> file;
  int64_t file_size = 0;
  std::vector<BiffFileEntry> files;
  std::vector<BiffTilesetEntry> tilesets;
  std::string file_name;
  bool compressed = false;
  // The end of the uncompressed image as the tables and entries claim it;
  // 0 while the archive is being opened.
  uint64_t claimed_size = 0;
  // Compressed archives: the headers of the first blocks, as far as reads
  // have needed them (the block holding an offset is found among them by
  // a binary search, empty blocks skipped), and the last block inflated
  // without damage, which the next resource often shares. Both only spare work: every check on a block is
  // made again for each read, so a read fails exactly as it would without
  // them.
  std::vector<BiffBlock> blocks;
  size_t inflated_block = 0;
  bool has_inflated_block = false;
  std::string inflated;
};

// Reads the header and the entry tables ("unmarshal BIFF" or "unmarshal
// compressed BIFF") and keeps the file open; reports and passes on failures.
std::unique_ptr<OpenBiff> open_biff(Run& run, const std::string& file_name);
// The data of a file entry, or of a tileset entry (tile count x tile size
// bytes, no header). A bad index reports that the BIFF and the KEY do not
// match and fails. `stored_bytes`, when given, grows by the bytes of the
// file the data came from: its own size in a plain archive, the blocks it
// was inflated from (headers included) in a compressed one.
std::string extract_file(Run& run, OpenBiff& biff, int index, uint64_t* stored_bytes = nullptr);
std::string extract_tileset(Run& run, OpenBiff& biff, int index,
                            uint64_t* stored_bytes = nullptr);
// Writes an entry's data to `out` in pieces of at most 10240 bytes (one
// compressed block at a time for a compressed archive).
void copy_entry(Run& run, OpenBiff& biff, int index, bool tileset, std::ostream& out);
// The uncompressed bytes [start, start + length) of the archive. Blocks of a
// compressed archive before the range are skipped without being read, and
// reading stops at the first block past it. A plain archive is read
// directly, in pieces of 10240 bytes.
std::string read_range(Run& run, OpenBiff& biff, int64_t start, int64_t length);
void stream_range(Run& run, OpenBiff& biff, int64_t start, int64_t length,
                  const std::function<void(std::string_view)>& consumer);
// Builds archive `archive_path` from the files and returns `key` extended by
// it, its lookup map filled. Directories and empty files are skipped, files
// of unknown type left out with a warning.
// The archive is written beside its old file and replaces it whole when it
// is complete (flushed to the disk first). When the KEY lists the archive
// already (the same name in any case, with either slash), its entry is kept
// in its place with the new length and its old resources are all dropped,
// so that no resource of the old archive is served from the new one; any
// further entry for the same file is dropped too.
// An archive whose entries a KEY could not address (more than 16384 files,
// 63 tilesets or 4 GiB, or a 4097th BIFF) is refused before anything is
// written.
Key make_biff(Run& run, const Key& key, const std::string& archive_path,
              const std::vector<std::string>& file_names);

}  // namespace orvex
