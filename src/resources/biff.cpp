// Opening BIFF archives, extracting their entries and building new ones.
#include "resources/biff.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "core/arch.h"
#include "core/stats.h"
#include "core/util_bytes.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "platform/gz.h"

namespace orvex {

namespace {

constexpr size_t kChunkSize = 10240;
constexpr size_t kHeaderSize = 20;
constexpr size_t kFileRecordSize = 16;
constexpr size_t kTilesetRecordSize = 20;
constexpr int64_t kCompressedStart = 12;  // the first block header
constexpr int kTisCode = 1003;
constexpr int64_t kTileSize = 5120;
// The entries a KEY locator can address in one archive.
constexpr uint32_t kMaxFiles = 1u << 14;
constexpr uint32_t kMaxTilesets = 1u << 6;

// Deflate cannot inflate n bytes to more than 1032 × n (a 258-byte match in
// two bits is its best case). A block header claiming more than that is
// lying, and believing it would mean allocating its claim.
constexpr uint64_t kMaxInflateRatio = 1032;
// How far a block may reach past the end of the image the entries claim.
constexpr uint64_t kTrailingSlack = uint64_t{1} << 20;

// The most uncompressed bytes a compressed archive can hold: every byte of
// the file after the signature inflated at the best possible ratio.
uint64_t max_image_size(const OpenBiff& biff) {
  uint64_t size = biff.file_size > 0 ? static_cast<uint64_t>(biff.file_size) : 0;
  return kMaxInflateRatio * std::min<uint64_t>(size, uint64_t{1} << 40);
}

uint32_t read_u32(std::string_view bytes, size_t offset) {
  return static_cast<uint32_t>(read_int(bytes, offset));
}

// Reads until `count` bytes or the end of the file; returns how many it got.
size_t read_up_to(platform::InputFile& file, char* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    size_t n = file.read(buffer + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

// The failure a short read of `wanted` bytes at `offset` would end in, raised
// before anything is allocated for them.
void check_readable(const OpenBiff& biff, uint64_t offset, uint64_t wanted) {
  uint64_t size = biff.file_size > 0 ? static_cast<uint64_t>(biff.file_size) : 0;
  uint64_t available = offset < size ? size - offset : 0;
  if (wanted > available) {
    throw Failure(format("read %llu of %llu bytes from [%s]",
                         static_cast<unsigned long long>(available),
                         static_cast<unsigned long long>(wanted), biff.file_name.c_str()));
  }
}

// How many bytes are read at once when block headers are needed: blocks of
// little data lie close together, and one read then yields many headers.
constexpr size_t kHeaderReadAhead = 4096;

// The block after `previous`, before its header is read.
BiffBlock next_block(const BiffBlock& previous) {
  BiffBlock block;
  block.position = previous.position + 8 + uint64_t{previous.compressed_size};
  block.start = previous.start + previous.size;
  return block;
}

// Header k of a compressed archive. Headers are read in order and kept, so
// k is at most the number known; the first one lies right after the
// archive's own 12-byte header. Reading one also reads and keeps the
// headers that follow it within the same read.
BiffBlock block_header(OpenBiff& biff, size_t k) {
  if (k < biff.blocks.size()) return biff.blocks[k];
  BiffBlock block;
  if (k > 0) {
    block = next_block(biff.blocks[k - 1]);
  } else {
    block.position = kCompressedStart;
  }
  std::string ahead(kHeaderReadAhead, '\0');
  biff.file->seek(static_cast<int64_t>(block.position));
  ahead.resize(read_up_to(*biff.file, ahead.data(), ahead.size()));
  if (ahead.size() < 8) {
    // Read again the way every short read fails.
    char header[8];
    biff.file->seek(static_cast<int64_t>(block.position));
    read_exactly(sizeof header, *biff.file, header, biff.file_name);
  }
  for (uint64_t at = 0; at + 8 <= ahead.size();) {
    block.size = read_u32(ahead, static_cast<size_t>(at));
    block.compressed_size = read_u32(ahead, static_cast<size_t>(at) + 4);
    biff.blocks.push_back(block);
    block = next_block(block);
    at = block.position - biff.blocks[k].position;
  }
  return biff.blocks[k];
}

// The first block, from block k on, that holds image bytes past `position`:
// a search among the headers known, a walk through the file past them.
// Blocks that end at or before `position` (empty ones included) hold none
// of the bytes wanted.
size_t block_holding(OpenBiff& biff, size_t k, uint64_t position) {
  auto ends_before = [&](const BiffBlock& b) { return b.start + b.size <= position; };
  if (k < biff.blocks.size()) {
    k = static_cast<size_t>(
        std::partition_point(biff.blocks.begin() + static_cast<std::ptrdiff_t>(k),
                             biff.blocks.end(), ends_before) -
        biff.blocks.begin());
  }
  while (ends_before(block_header(biff, k))) ++k;
  return k;
}

// Blocks larger than this are inflated again for every read rather than
// kept: an archive stays open for the whole run.
constexpr size_t kMaxKeptBlock = size_t{1} << 20;

// The uncompressed bytes of block k, after the checks that guard against a
// damaged header: the kept block, or `scratch` for a block not to be kept.
std::string_view inflate_block(Run& run, OpenBiff& biff, size_t k, const BiffBlock& block,
                               std::string& scratch) {
  check_readable(biff, block.position + 8, block.compressed_size);
  if (block.size > kMaxInflateRatio * block.compressed_size) {
    throw DecompressError(format(
        "wrong uncompressed size: the block at offset %llu of [%s] cannot inflate %u bytes to %u",
        static_cast<unsigned long long>(block.position), biff.file_name.c_str(),
        block.compressed_size, block.size));
  }
  if (biff.claimed_size > 0 && block.start + block.size > biff.claimed_size + kTrailingSlack) {
    throw DecompressError(format(
        "wrong uncompressed size: the block at offset %llu of [%s] claims %u bytes, far past the "
        "%llu bytes its entries use",
        static_cast<unsigned long long>(block.position), biff.file_name.c_str(), block.size,
        static_cast<unsigned long long>(biff.claimed_size)));
  }
  if (biff.has_inflated_block && biff.inflated_block == k) return biff.inflated;

  std::string compressed(block.compressed_size, '\0');
  biff.file->seek(static_cast<int64_t>(block.position + 8));
  read_exactly(compressed.size(), *biff.file, compressed.data(), biff.file_name);
  bool damaged = false;
  std::string data = platform::gz_uncompress(run.console.out, compressed, 0, compressed.size(),
                                             block.size, &damaged);
  // A damaged block is not kept, so that every read of it warns again.
  if (damaged || data.size() > kMaxKeptBlock) {
    scratch = std::move(data);
    return scratch;
  }
  biff.inflated = std::move(data);
  biff.inflated_block = k;
  biff.has_inflated_block = true;
  return biff.inflated;
}

// The bytes [start, start + length) of the uncompressed image, handed over
// piece by piece: straight from the file for a plain archive, block by block
// for a compressed one.
void stream_span(Run& run, OpenBiff& biff, uint64_t start, uint64_t length,
                 const std::function<void(std::string_view)>& consumer,
                 uint64_t* stored = nullptr) {
  if (!biff.compressed) {
    if (stored != nullptr) *stored += length;
    check_readable(biff, start, length);
    biff.file->seek(static_cast<int64_t>(start));
    std::array<char, kChunkSize> chunk;
    for (uint64_t left = length; left > 0;) {
      size_t count = static_cast<size_t>(std::min<uint64_t>(left, kChunkSize));
      read_exactly(count, *biff.file, chunk.data(), biff.file_name);
      consumer(std::string_view(chunk.data(), count));
      left -= count;
    }
    return;
  }

  uint64_t limit = max_image_size(biff);
  if (length > limit || start > limit - length) {
    throw Failure(format("[%s] cannot hold %llu bytes at offset %llu once inflated",
                         biff.file_name.c_str(), static_cast<unsigned long long>(length),
                         static_cast<unsigned long long>(start)));
  }
  // Blocks follow one another in the image, so the range is covered by the
  // block holding its first byte and the ones after it. Each is found by a
  // search (the blocks before the range, and empty blocks anywhere, are
  // never visited again once their headers are known); an empty range needs
  // no block at all.
  const uint64_t end = start + length;
  std::string scratch;
  size_t k = 0;
  for (uint64_t position = start; position < end; ++k) {
    k = block_holding(biff, k, position);
    const BiffBlock block = block_header(biff, k);
    const uint64_t to = std::min(end, block.start + block.size);
    std::string_view data = inflate_block(run, biff, k, block, scratch);
    if (stored != nullptr) *stored += 8 + uint64_t{block.compressed_size};
    consumer(data.substr(static_cast<size_t>(position - block.start),
                         static_cast<size_t>(to - position)));
    position = to;
  }
}

std::string read_span(Run& run, OpenBiff& biff, uint64_t start, uint64_t length,
                      uint64_t* stored = nullptr) {
  std::string result;
  if (!biff.compressed) {
    if (stored != nullptr) *stored += length;
    // The whole size is known to be in the file, so it can be read at once.
    check_readable(biff, start, length);
    result.resize(static_cast<size_t>(length));
    biff.file->seek(static_cast<int64_t>(start));
    read_exactly(result.size(), *biff.file, result.data(), biff.file_name);
    return result;
  }
  stream_span(
      run, biff, start, length, [&](std::string_view piece) { result.append(piece); }, stored);
  return result;
}

struct Span {
  uint64_t offset = 0;
  uint64_t size = 0;
};

Span file_span(Run& run, const OpenBiff& biff, int index) {
  if (index < 0 || static_cast<size_t>(index) >= biff.files.size()) {
    log_and_print(run,
                  "ERROR: BIFF [%s] has file entries 0--%d, cannot extract file at entry %d "
                  "(this BIFF and your KEY file don't match)\n",
                  biff.file_name.c_str(), static_cast<int>(biff.files.size()) - 1, index);
    throw Failure("invalid biff file entry");
  }
  const BiffFileEntry& entry = biff.files[static_cast<size_t>(index)];
  return {static_cast<uint64_t>(entry.offset), static_cast<uint64_t>(entry.size)};
}

Span tileset_span(Run& run, const OpenBiff& biff, int index) {
  if (index < 0 || static_cast<size_t>(index) >= biff.tilesets.size()) {
    log_and_print(run,
                  "ERROR: BIFF [%s] has tileset entries 0--%d, cannot extract tileset at entry "
                  "%d (this BIFF and your KEY file don't match)\n",
                  biff.file_name.c_str(), static_cast<int>(biff.tilesets.size()) - 1, index);
    throw Failure("invalid biff tileset entry");
  }
  const BiffTilesetEntry& entry = biff.tilesets[static_cast<size_t>(index)];
  // Both factors are 32-bit, so the product fits.
  return {static_cast<uint64_t>(entry.offset),
          static_cast<uint64_t>(entry.tile_count) * static_cast<uint64_t>(entry.tile_size)};
}

// Decodes the header and the entry tables from the first bytes of the
// uncompressed image; `read` (from, to) gives the bytes [from, to) for a
// `from` that is 0 or the offset of the file entries.
template <class Reader>
void read_tables(OpenBiff& biff, std::string_view header, bool from_entries, Reader&& read) {
  uint32_t file_count = read_u32(header, 8);
  uint32_t tileset_count = read_u32(header, 12);
  uint32_t file_offset = read_u32(header, 16);
  // A KEY locator has 14 bits for the file index and 6 for the tileset
  // index: entries past those are of no archive a game can use, and a count
  // beyond them is refused before its tables are read.
  if (file_count > kMaxFiles || tileset_count > kMaxTilesets) {
    bool files = file_count > kMaxFiles;
    throw Failure(format("%u %s entries, more than a KEY can address (%u)",
                         files ? file_count : tileset_count, files ? "file" : "tileset",
                         files ? kMaxFiles : kMaxTilesets));
  }
  uint64_t tileset_offset = file_offset + kFileRecordSize * uint64_t{file_count};
  uint64_t tables_end = tileset_offset + kTilesetRecordSize * uint64_t{tileset_count};
  const uint64_t base = from_entries ? file_offset : 0;
  std::string tables = read(base, tables_end);
  // `tables` holds every record, so the counts are now known to be honest.
  biff.tilesets.reserve(tileset_count);
  for (uint32_t i = 0; i < tileset_count; ++i) {
    size_t at = static_cast<size_t>(tileset_offset - base + kTilesetRecordSize * i);
    BiffTilesetEntry entry;
    entry.locator = read_int(tables, at);
    entry.offset = read_u32(tables, at + 4);
    entry.tile_count = read_u32(tables, at + 8);
    entry.tile_size = read_u32(tables, at + 12);
    biff.tilesets.push_back(entry);
  }
  biff.files.reserve(file_count);
  for (uint32_t i = 0; i < file_count; ++i) {
    size_t at = static_cast<size_t>(file_offset - base + kFileRecordSize * i);
    BiffFileEntry entry;
    entry.locator = read_int(tables, at);
    entry.offset = read_u32(tables, at + 4);
    entry.size = read_u32(tables, at + 8);
    biff.files.push_back(entry);
  }

  // The header is part of the image even when the tables are empty.
  uint64_t claimed = std::max<uint64_t>(tables_end, kHeaderSize);
  for (const auto& file : biff.files) {
    claimed = std::max(claimed, static_cast<uint64_t>(file.offset + file.size));
  }
  for (const auto& tileset : biff.tilesets) {
    uint64_t size =
        static_cast<uint64_t>(tileset.tile_count) * static_cast<uint64_t>(tileset.tile_size);
    claimed = std::max(claimed,
                       static_cast<uint64_t>(tileset.offset) + std::min(size, uint64_t{1} << 62));
  }
  biff.claimed_size = claimed;
}

}  // namespace

std::unique_ptr<OpenBiff> open_biff(Run& run, const std::string& file_name) {
  auto biff = std::make_unique<OpenBiff>();
  biff->file_name = file_name;
  try {
    biff->file_size = file_size(run, file_name);
    biff->file = run.fs.open_input(file_name);
    std::array<char, kHeaderSize> first;
    size_t got = read_up_to(*biff->file, first.data(), first.size());
    std::string_view signature(first.data(), std::min<size_t>(got, 8));
    if (signature == "BIFCV1.0") {
      biff->compressed = true;
      time_phase(run, "unmarshal compressed BIFF", [&] {
        // Only the entry tables are inflated: the image before them may
        // claim gigabytes that no entry needs.
        std::string header = read_range(run, *biff, 0, kHeaderSize);
        read_tables(*biff, header, true, [&](uint64_t from, uint64_t to) {
          return read_span(run, *biff, from, to - from);
        });
        log_or_print(run, "[%s] %lld bytes (compressed), %d files, %d tilesets\n",
                     file_name.c_str(), static_cast<long long>(biff->file_size),
                     static_cast<int>(biff->files.size()), static_cast<int>(biff->tilesets.size()));
      });
    } else if (signature == "BIFFV1  ") {
      time_phase(run, "unmarshal BIFF", [&] {
        if (got < kHeaderSize) {
          throw Failure(
              format("read %zu of %zu bytes from [%s]", got, kHeaderSize, file_name.c_str()));
        }
        read_tables(*biff, std::string_view(first.data(), got), false,
                    [&](uint64_t from, uint64_t to) { return read_span(run, *biff, from, to); });
        log_or_print(run, "[%s] %lld bytes, %d files, %d tilesets\n", file_name.c_str(),
                     static_cast<long long>(biff->file_size), static_cast<int>(biff->files.size()),
                     static_cast<int>(biff->tilesets.size()));
      });
    } else {
      throw Failure("BIFF file signature unsupported: " + std::string(signature));
    }
  } catch (const Failure& failure) {
    log_and_print(run, "ERROR: BIFF [%s] cannot be loaded: %s\n", file_name.c_str(),
                  failure.what());
    throw;
  }
  return biff;
}

std::string extract_file(Run& run, OpenBiff& biff, int index, uint64_t* stored_bytes) {
  Span span = file_span(run, biff, index);
  try {
    return read_span(run, biff, span.offset, span.size, stored_bytes);
  } catch (const Failure&) {
    log_and_print(run, "ERROR: BIFF [%s]: unable to extract file %d\n", biff.file_name.c_str(),
                  index);
    throw;
  }
}

std::string extract_tileset(Run& run, OpenBiff& biff, int index, uint64_t* stored_bytes) {
  Span span = tileset_span(run, biff, index);
  try {
    return read_span(run, biff, span.offset, span.size, stored_bytes);
  } catch (const Failure&) {
    log_and_print(run, "ERROR: BIFF [%s]: unable to extract tileset %d\n", biff.file_name.c_str(),
                  index);
    throw;
  }
}

void copy_entry(Run& run, OpenBiff& biff, int index, bool tileset, std::ostream& out) {
  Span span = tileset ? tileset_span(run, biff, index) : file_span(run, biff, index);
  try {
    stream_span(run, biff, span.offset, span.size, [&](std::string_view piece) {
      write_exactly(piece.size(), out, piece.data(), biff.file_name);
    });
  } catch (const Failure&) {
    log_and_print(run, "ERROR: BIFF [%s]: unable to extract-copy file %d\n", biff.file_name.c_str(),
                  index);
    throw;
  }
}

std::string read_range(Run& run, OpenBiff& biff, int64_t start, int64_t length) {
  std::string result;
  stream_range(run, biff, start, length, [&](std::string_view piece) { result.append(piece); });
  return result;
}

void stream_range(Run& run, OpenBiff& biff, int64_t start, int64_t length,
                  const std::function<void(std::string_view)>& consumer) {
  if (start < 0 || length < 0) {
    throw Failure(format("invalid range of %lld bytes at %lld in [%s]",
                         static_cast<long long>(length), static_cast<long long>(start),
                         biff.file_name.c_str()));
  }
  stream_span(run, biff, static_cast<uint64_t>(start), static_cast<uint64_t>(length), consumer);
}

namespace {

struct Incoming {
  int64_t size = 0;
  std::string file_name;
  std::string name;       // upper-cased
  std::string extension;  // upper-cased
  int code = 0;
};

// A KEY locator has 14 bits for the file index, 6 for the (1-based) tileset
// index and 12 for the BIFF index; an archive past these limits would give
// KEY entries that point at other resources. Its offsets are 32-bit too.
void check_indexable(Run& run, const std::string& archive_path, size_t files, size_t tilesets,
                     size_t biff_index, uint64_t total_size) {
  std::string problem;
  if (files > 16384) {
    problem = format("%zu files, but a KEY indexes at most 16384 per BIFF", files);
  } else if (tilesets > 63) {
    problem = format("%zu tilesets, but a KEY indexes at most 63 per BIFF", tilesets);
  } else if (biff_index > 4095) {
    problem = format("BIFF number %zu, but a KEY holds at most 4096 BIFFs", biff_index);
  } else if (total_size > 0xFFFFFFFFu) {
    problem = format("%llu bytes, more than a BIFF can address",
                     static_cast<unsigned long long>(total_size));
  } else {
    return;
  }
  log_and_print(run, "ERROR: [%s] cannot be built: %s\n", archive_path.c_str(), problem.c_str());
  throw Failure("cannot build [" + archive_path + "]: " + problem);
}

// How a KEY names an archive: either slash, any case.
std::string archive_key(std::string_view file_name) { return to_backslashes(upper(file_name)); }

struct ReusedKey {
  Key key;
  std::optional<size_t> reused_index;  // the archive's own entry, kept in place
};

// `key` without the resources of the archive `archive_path`: an archive built
// again keeps the first entry the KEY has for it (so the indices of the other
// archives stay), and loses every resource it held (those of the old archive
// are gone with it). Further entries for the same file, left by earlier
// runs, are dropped and the archives after them renumbered.
ReusedKey without_archive(const Key& key, const std::string& archive_path) {
  const std::string name = archive_key(archive_path);
  ReusedKey result;
  constexpr int kDropped = -1;
  std::vector<int> new_index(key.biffs.size(), kDropped);
  for (size_t i = 0; i < key.biffs.size(); ++i) {
    if (archive_key(key.biffs[i].file_name) == name) {
      if (result.reused_index) continue;
      result.reused_index = result.key.biffs.size();
    }
    new_index[i] = static_cast<int>(result.key.biffs.size());
    result.key.biffs.push_back(key.biffs[i]);
  }
  result.key.resources.reserve(key.resources.size());
  for (const ResourceEntry& entry : key.resources) {
    const bool known =
        entry.biff_index >= 0 && static_cast<size_t>(entry.biff_index) < key.biffs.size();
    if (!known) {
      // An entry for no archive at all is kept as it was.
      result.key.resources.push_back(entry);
      continue;
    }
    const int index = new_index[static_cast<size_t>(entry.biff_index)];
    const bool rebuilt =
        result.reused_index && static_cast<size_t>(index) == *result.reused_index;
    if (index == kDropped || rebuilt) continue;
    result.key.resources.push_back(entry);
    result.key.resources.back().biff_index = index;
  }
  return result;
}

void copy_file(Run& run, const Incoming& file, std::ostream& out, const std::string& archive_path) {
  auto input = run.fs.open_input(file.file_name);
  std::array<char, kChunkSize> chunk;
  for (int64_t left = file.size; left > 0;) {
    size_t count = static_cast<size_t>(std::min<int64_t>(left, kChunkSize));
    read_exactly(count, *input, chunk.data(), file.file_name);
    write_exactly(count, out, chunk.data(), archive_path);
    left -= static_cast<int64_t>(count);
  }
}

}  // namespace

Key make_biff(Run& run, const Key& key, const std::string& archive_path,
              const std::vector<std::string>& file_names) {
  std::vector<Incoming> kept;
  int64_t total = 0;
  for (const auto& file_name : file_names) {
    // Directories (".", "..", subfolders) have a size on some systems but
    // are never resources.
    int64_t size = file_size(run, file_name);
    if (size <= 0 || is_directory(run, file_name)) continue;
    auto [name, extension] = split_extension(final_component(file_name));
    int code = 0;
    try {
      code = code_of_ext(run, extension);
    } catch (const NotFound&) {
      log_and_print(run, "WARNING: Not including [%s]: unknown resource type\n", file_name.c_str());
      continue;
    }
    kept.push_back({size, file_name, upper(name), upper(extension), code});
    total += size;
  }
  log_and_print(run, "[%s] will contain %d resources totalling %lld bytes\n", archive_path.c_str(),
                static_cast<int>(kept.size()), static_cast<long long>(total));

  std::vector<const Incoming*> files;
  std::vector<const Incoming*> tilesets;
  for (const auto& incoming : kept) {
    (incoming.code == kTisCode ? tilesets : files).push_back(&incoming);
  }
  size_t tables_end =
      kHeaderSize + kFileRecordSize * files.size() + kTilesetRecordSize * tilesets.size();
  // The KEY without the archive's old entries: it is built again, under
  // the index it had.
  ReusedKey result = without_archive(key, archive_path);
  const size_t biff_index = result.reused_index.value_or(result.key.biffs.size());
  check_indexable(run, archive_path, files.size(), tilesets.size(), biff_index,
                  tables_end + static_cast<uint64_t>(total));

  std::string header(tables_end, '\0');
  header.replace(0, 8, "BIFFV1  ");
  write_int(header, 8, static_cast<int64_t>(files.size()));
  write_int(header, 12, static_cast<int64_t>(tilesets.size()));
  write_int(header, 16, static_cast<int64_t>(kHeaderSize));
  int64_t data_offset = static_cast<int64_t>(tables_end);
  for (size_t i = 0; i < files.size(); ++i) {
    size_t at = kHeaderSize + kFileRecordSize * i;
    write_int(header, at, 1);
    write_int(header, at + 4, data_offset);
    write_int(header, at + 8, files[i]->size);
    write_short(header, at + 12, files[i]->code);
    data_offset += files[i]->size;
  }
  for (size_t j = 0; j < tilesets.size(); ++j) {
    size_t at = kHeaderSize + kFileRecordSize * files.size() + kTilesetRecordSize * j;
    write_int(header, at, 1);
    write_int(header, at + 4, data_offset);
    write_int(header, at + 8, tilesets[j]->size / kTileSize);
    write_int(header, at + 12, kTileSize);
    write_short(header, at + 16, kTisCode);
    data_offset += tilesets[j]->size;
  }

  // An archive of that name may already be a game file: like every game
  // file written, it is backed up (and listed for uninstalling) first, and
  // replaced only once the new one is whole on the disk.
  auto out = open_for_writing(run, archive_path, FileFormat::kBinary, Backup::kYes, FileRole::kGameFile);
  write_exactly(header.size(), out->stream(), header.data(), archive_path);
  for (const auto* group : {&files, &tilesets}) {
    for (const Incoming* incoming : *group) {
      log_and_print(run, "[%s] incorporating [%s]\n", archive_path.c_str(),
                    incoming->file_name.c_str());
      copy_file(run, *incoming, out->stream(), archive_path);
    }
  }
  out->close();

  const int64_t length = file_size(run, archive_path);
  if (result.reused_index) {
    result.key.biffs[*result.reused_index].length = length;
  } else {
    result.key.biffs.push_back({length, archive_path, 1});
  }
  const int index = static_cast<int>(biff_index);
  for (size_t i = 0; i < files.size(); ++i) {
    result.key.resources.push_back(
        {files[i]->name, files[i]->code, static_cast<int>(i), 0, index});
  }
  for (size_t j = 0; j < tilesets.size(); ++j) {
    result.key.resources.push_back(
        {tilesets[j]->name, tilesets[j]->code, 0, static_cast<int>(j + 1), index});
  }
  index_resources(result.key);
  return std::move(result.key);
}

}  // namespace orvex
