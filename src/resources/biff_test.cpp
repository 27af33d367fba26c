/*
 * Tests the opening, reading and building of BIFF archives against images laid out by hand, so a
 * mistake shared by the reader and the writer cannot cancel itself out. biff_image makes a plain
 * archive and bifc_file cuts such an image into zlib blocks, with chosen blocks spoiled if asked.
 * The reading tests open the result, extract entries or ranges, and compare the bytes as well as
 * the printed messages. The last group runs make_biff and inspects the archive and the returned
 * KEY. Many tests call take_out right after open_biff, so that the line printed on opening does
 * not mix with the messages under test.
 */
#include "resources/biff.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "core/util_backup.h"
#include "core/util_failure.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::get16;
using testing::get32;
using testing::le16;
using testing::le32;
using testing::TempDir;
using testing::TestRun;

// The counts go into the record as they stand, while later offsets advance by data.size(), so a
// record can disagree with its data. EntriesOutsideTheArchive uses this to claim 0xFFFFFFFF tiles
// of 0xFFFFFFFF bytes with no data behind them.
struct StoredTileset {
  uint32_t tile_count;
  uint32_t tile_size;
  std::string data;
};

// A BIFF V1 image laid out from the format table: header, file records at
// 20, tileset records after them, then the data of the files and of the
// tilesets. Locators are 0x100 + the entry number, to tell them apart.
std::string biff_image(const std::vector<std::string>& files,
                       const std::vector<StoredTileset>& tilesets = {}) {
  // Data begins after both tables. Three files of 10, 10 and 20 bytes without tilesets give 20 +
  // 48 = 68, so the files land at 68, 78 and 88.
  uint32_t offset =
      20 + 16 * static_cast<uint32_t>(files.size()) + 20 * static_cast<uint32_t>(tilesets.size());
  std::string records;
  std::string data;
  for (size_t i = 0; i < files.size(); ++i) {
    // The record takes the offset before this file's size is added to it, and records and data
    // grow in the same order. That pairing is what keeps each record pointing at its own bytes.
    records += le32(0x100 + static_cast<uint32_t>(i)) + le32(offset) +
               le32(static_cast<uint32_t>(files[i].size())) + le16(1005) + le16(0);
    offset += static_cast<uint32_t>(files[i].size());
    data += files[i];
  }
  for (size_t j = 0; j < tilesets.size(); ++j) {
    // Tileset locators start at 0x200 instead, so an entry read from the wrong table shows in its
    // locator. The record holds a tile count and a tile size where a file record has one byte
    // size, which makes it 20 bytes long rather than 16.
    records += le32(0x200 + static_cast<uint32_t>(j)) + le32(offset) +
               le32(tilesets[j].tile_count) + le32(tilesets[j].tile_size) + le16(1003) + le16(0);
    offset += static_cast<uint32_t>(tilesets[j].data.size());
    data += tilesets[j].data;
  }
  return std::string("BIFFV1  ") + le32(static_cast<uint32_t>(files.size())) +
         le32(static_cast<uint32_t>(tilesets.size())) + le32(20) + records + data;
}

// compress takes the capacity in `size` and replaces it with the length it really used. Without
// the final resize the block would carry the unused rest of the compressBound estimate, and the
// compressed length in its header would be too large.
std::string deflated(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

// The image cut into blocks of the given uncompressed lengths (the last
// block takes the rest); the blocks listed in `damaged` get their zlib data
// replaced by bytes zlib rejects.
std::string bifc_file(const std::string& image, const std::vector<size_t>& cuts,
                      const std::set<size_t>& damaged = {}) {
  std::string file = std::string("BIFCV1.0") + le32(static_cast<uint32_t>(image.size()));
  size_t at = 0;
  for (size_t i = 0; at < image.size(); ++i) {
    // A cut is not limited to what is left of the image, so the cuts must not add up to more than
    // its size; otherwise the block header would claim more bytes than the data inflates to. With
    // a 108-byte image and cuts of 68, 15 and 15, a fourth block takes the remaining 10.
    size_t length = i < cuts.size() ? cuts[i] : image.size() - at;
    std::string block = deflated(std::string_view(image).substr(at, length));
    // Bytes of 0xFF already fail zlib's check of its stream header. The length stays the same, so
    // the block headers and the positions of later blocks match those of the undamaged archive.
    if (damaged.count(i)) block.assign(block.size(), '\xff');
    file += le32(static_cast<uint32_t>(length)) + le32(static_cast<uint32_t>(block.size())) + block;
    at += length;
  }
  return file;
}

// Repeatable bytes that reveal data taken from the wrong place. i * 7 alone would repeat every 256
// bytes; the i / 251 term shifts the values so that a slip of 256 shows too. The seed moves the
// whole sequence by 13 per step: pattern(10, 4) starts with 52 and pattern(10, 5) with 65.
std::string pattern(size_t size, int seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>((i * 7 + seed * 13 + i / 251) & 0xFF);
  return text;
}

// Joins the pieces copy_entry writes, so that its output can be compared with what extract_file or
// extract_tileset should return for the same entry.
std::string copied(Run& run, OpenBiff& biff, int index, bool tileset) {
  std::ostringstream out;
  copy_entry(run, biff, index, tileset, out);
  return out.str();
}

// Two files, the second longer than a copy chunk, and one tileset.
struct Sample {
  // Header and tables take 20 + 32 + 20 = 72 bytes, so small starts at 72, large at 109 and tiles
  // at 25109, and the image is 25301 bytes long. Members are initialized in the order they are
  // declared, so image has to stay below the three strings it copies.
  std::string small = pattern(37, 1);
  std::string large = pattern(25000, 2);
  std::string tiles = pattern(3 * 64, 3);
  std::string image = biff_image({small, large}, {{3, 64, tiles}});
};

TEST(BiffOpen, PlainArchive) {
  TempDir dir;
  TestRun t;
  Sample s;
  dir.write("data/x.bif", s.image);
  // The file on disk is x.bif, so this also checks that a name in another case is found. The
  // message shows the name as it was asked for, not as it is stored.
  auto biff = open_biff(*t, "data/X.BIF");
  EXPECT_EQ(t.take_out(),
            "[data/X.BIF] " + std::to_string(s.image.size()) + " bytes, 2 files, 1 tilesets\n");
  EXPECT_FALSE(biff->compressed);
  ASSERT_EQ(biff->files.size(), 2u);
  EXPECT_EQ(biff->files[1].locator, 0x101);
  EXPECT_EQ(biff->files[1].offset, 20 + 32 + 20 + 37);
  EXPECT_EQ(biff->files[1].size, 25000);
  ASSERT_EQ(biff->tilesets.size(), 1u);
  EXPECT_EQ(biff->tilesets[0].locator, 0x200);
  EXPECT_EQ(biff->tilesets[0].tile_count, 3);
  EXPECT_EQ(biff->tilesets[0].tile_size, 64);

  EXPECT_EQ(extract_file(*t, *biff, 0), s.small);
  EXPECT_EQ(extract_file(*t, *biff, 1), s.large);
  EXPECT_EQ(extract_tileset(*t, *biff, 0), s.tiles);
  EXPECT_EQ(copied(*t, *biff, 1, false), s.large);
  EXPECT_EQ(copied(*t, *biff, 0, true), s.tiles);
  // Ranges count from the start of the archive, not of the data: [3, 12) is the rest of the
  // signature and the file count.
  EXPECT_EQ(read_range(*t, *biff, 3, 9), s.image.substr(3, 9));
  EXPECT_EQ(t.take_out(), "");
}

TEST(BiffOpen, CompressedArchive) {
  TempDir dir;
  TestRun t;
  Sample s;
  // The first block ends at byte 30, inside the first file record, so opening has to join the
  // tables from two blocks. The others end at 4030, 8030, 17030 and 25301. The large file, [109,
  // 25109), is therefore spread over four blocks and shares the first and last of them with its
  // neighbours.
  dir.write("c.bif", bifc_file(s.image, {30, 4000, 4000, 9000}));
  auto biff = open_biff(*t, "c.bif");
  EXPECT_EQ(t.take_out(), "[c.bif] " + std::to_string(dir.read("c.bif").size()) +
                              " bytes (compressed), 2 files, 1 tilesets\n");
  EXPECT_TRUE(biff->compressed);
  EXPECT_EQ(extract_file(*t, *biff, 0), s.small);
  EXPECT_EQ(extract_file(*t, *biff, 1), s.large);
  EXPECT_EQ(extract_tileset(*t, *biff, 0), s.tiles);
  EXPECT_EQ(copied(*t, *biff, 1, false), s.large);
  EXPECT_EQ(copied(*t, *biff, 0, true), s.tiles);
  EXPECT_EQ(read_range(*t, *biff, 0, static_cast<int64_t>(s.image.size())), s.image);
  EXPECT_EQ(t.take_out(), "");
}

// Three files after a 68-byte header, cut into blocks [0,68) [68,83)
// [83,98) [98,108).
struct Blocks {
  // f0 is [68, 78), within block 1. f1 is [78, 88), five bytes each from blocks 1 and 2, and f2 is
  // [88, 108), ten bytes each from blocks 2 and 3. Header and tables fill block 0 exactly, so an
  // archive with damage in a later block can still be opened.
  std::string f0 = pattern(10, 4);
  std::string f1 = pattern(10, 5);
  std::string f2 = pattern(20, 6);
  std::string image = biff_image({f0, f1, f2});
  std::vector<size_t> cuts{68, 15, 15};
};

TEST(BiffRanges, BlockBoundaries) {
  TempDir dir;
  TestRun t;
  Blocks b;
  ASSERT_EQ(b.image.size(), 108u);
  dir.write("c.bif", bifc_file(b.image, b.cuts));
  auto biff = open_biff(*t, "c.bif");
  t.take_out();
  EXPECT_EQ(extract_file(*t, *biff, 0), b.f0);  // inside one block
  EXPECT_EQ(extract_file(*t, *biff, 2), b.f2);  // across two
  struct Case {
    int64_t start;
    int64_t length;
  };
  // In order: exactly one block, only its first byte, two bytes across a boundary, the last byte
  // of a block with the whole next one, the full image, and empty ranges on a boundary and at the
  // very end. The empty ranges must give an empty string and no message.
  for (auto [start, length] : {Case{83, 15}, Case{83, 1}, Case{82, 2}, Case{97, 11}, Case{0, 108},
                               Case{83, 0}, Case{108, 0}}) {
    EXPECT_EQ(read_range(*t, *biff, start, length),
              b.image.substr(static_cast<size_t>(start), static_cast<size_t>(length)))
        << start << "+" << length;
  }
  EXPECT_EQ(t.take_out(), "");
}

TEST(BiffRanges, OnlyTheBlocksOfTheRangeAreInflated) {
  TempDir dir;
  TestRun t;
  Blocks b;
  // The blocks before and after [83,98) cannot be inflated: reading the
  // range must not touch them, not even the one that ends at its start.
  dir.write("c.bif", bifc_file(b.image, b.cuts, {1, 3}));
  auto biff = open_biff(*t, "c.bif");
  t.take_out();
  EXPECT_EQ(read_range(*t, *biff, 83, 15), b.image.substr(83, 15));
  EXPECT_EQ(t.take_out(), "");
  // f1 = [78,88) needs the damaged block: its part comes out as zeros.
  EXPECT_EQ(extract_file(*t, *biff, 1), std::string(5, '\0') + b.f1.substr(5));
  EXPECT_EQ(t.take_out(), "Orvex: ZLIB: Warning! Problem decompressing block.\n");
}

TEST(BiffRanges, DamagedBlocks) {
  TempDir dir;
  Blocks b;
  std::string file = bifc_file(b.image, b.cuts, {1});
  dir.write("damaged.bif", file);
  {
    // zlib rejects the data: a warning, and the block's size in bytes.
    TestRun t;
    auto biff = open_biff(*t, "damaged.bif");
    t.take_out();
    // f0 itself contains no zero byte, its values run from 52 to 115, so the zeros can only stand
    // in for the rejected block. The extraction still counts as a success.
    EXPECT_EQ(extract_file(*t, *biff, 0), std::string(10, '\0'));
    EXPECT_EQ(t.take_out(), "Orvex: ZLIB: Warning! Problem decompressing block.\n");
  }

  // Block 1 sits after the 12-byte header and block 0.
  std::string good = bifc_file(b.image, b.cuts);
  // 12 is the length of the archive header, 8 that of a block header, and the compressed length of
  // block 0 is the second number of its header, at 12 + 4 = 16.
  size_t block1 = 12 + 8 + get32(good, 16);
  struct Case {
    const char* what;
    uint32_t uncompressed;
    uint32_t compressed;
    std::string printed;
    std::string failure;
  };
  uint32_t real = get32(good, block1 + 4);
  // Only the header of block 1 changes; its zlib data still inflates to 15 bytes. A claim of 14
  // leaves too little room, and 16 comes up one byte short. 0xFFFFFFFF is more than 1032 times the
  // compressed length, and 0x7FFFFFFF compressed bytes run past the end of the file, where the
  // message gives the number of bytes left after the block header.
  const Case cases[] = {
      {"inflates to more", 14, real, "uncompress 1\n", "uncompress"},
      {"inflates to less", 16, real, "", "wrong uncompressed size"},
      {"impossible length", 0xFFFFFFFF, real, "",
       "wrong uncompressed size: the block at offset " + std::to_string(block1) +
           " of [c.bif] cannot inflate " + std::to_string(real) + " bytes to 4294967295"},
      {"past the end", 15, 0x7FFFFFFF, "",
       "read " + std::to_string(good.size() - block1 - 8) + " of 2147483647 bytes from [c.bif]"},
  };
  for (const auto& c : cases) {
    std::string bad = good;
    bad.replace(block1, 8, le32(c.uncompressed) + le32(c.compressed));
    dir.write("c.bif", bad);
    TestRun t;
    auto biff = open_biff(*t, "c.bif");
    t.take_out();
    try {
      extract_file(*t, *biff, 0);
      ADD_FAILURE() << c.what;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.failure) << c.what;
    }
    EXPECT_EQ(t.take_out(), c.printed + "ERROR: BIFF [c.bif]: unable to extract file 0\n")
        << c.what;
  }
}

// Where the header of block k lies in a compressed archive.
size_t block_position(const std::string& file, size_t k) {
  size_t at = 12;
  // Only the compressed lengths move the position, so this also works when an uncompressed length
  // is wrong. k may equal the number of blocks, which gives the end of the file, but not more,
  // since get32 would then read beyond the last header.
  for (size_t i = 0; i < k; ++i) at += 8 + get32(file, at + 4);
  return at;
}

TEST(BiffRanges, EmptyBlocksAnywhereHoldNothing) {
  // Blocks [0,68) [68,83) [83,98) [98,108), with runs of empty blocks (no
  // zlib data at all) at 0, at 68 where f0 starts, at 83 inside f1, at 98
  // inside f2 and at the end.
  Blocks b;
  const std::string compressed = bifc_file(b.image, b.cuts);
  // Maps a real block to the number of empty blocks put in front of it; key 4 stands for the end,
  // where the loop below stops before copying another block. Each empty block is just an 8-byte
  // header with both lengths zero, so it moves file positions but no offset in the image.
  const std::map<size_t, size_t> empties{{0, 2}, {1, 5000}, {2, 3}, {3, 1}, {4, 7}};
  std::string file = compressed.substr(0, 12);
  for (size_t k = 0, at = 12; k <= 4; ++k) {
    for (size_t i = 0; i < empties.at(k); ++i) file += le32(0) + le32(0);
    if (k == 4) break;
    size_t next = at + 8 + get32(compressed, at + 4);
    file += compressed.substr(at, next - at);
    at = next;
  }
  TempDir dir;
  dir.write("c.bif", file);
  TestRun t;
  auto biff = open_biff(*t, "c.bif");
  t.take_out();
  // The second round runs with block headers already collected and a block already inflated, while
  // the first still has to find them. Both must give the same bytes. The zero-length reads at 68
  // and 108 fall exactly where runs of empty blocks lie.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(extract_file(*t, *biff, 0), b.f0);
    EXPECT_EQ(extract_file(*t, *biff, 1), b.f1);
    EXPECT_EQ(extract_file(*t, *biff, 2), b.f2);
    EXPECT_EQ(copied(*t, *biff, 1, false), b.f1);
    EXPECT_EQ(read_range(*t, *biff, 0, 108), b.image);
    EXPECT_EQ(read_range(*t, *biff, 68, 0), "");
    EXPECT_EQ(read_range(*t, *biff, 108, 0), "");
  }
  EXPECT_EQ(t.take_out(), "");
}

TEST(BiffRanges, StoredBytesOfAnExtraction) {
  TempDir dir;
  Blocks b;
  const std::string compressed = bifc_file(b.image, b.cuts);
  dir.write("p.bif", b.image);
  dir.write("c.bif", compressed);
  TestRun t;
  auto plain = open_biff(*t, "p.bif");
  auto packed = open_biff(*t, "c.bif");
  uint64_t stored = 0;
  EXPECT_EQ(extract_file(*t, *plain, 2, &stored), b.f2);
  EXPECT_EQ(stored, 20u);
  // f2 = [88,108) lies in blocks 2 and 3.
  const size_t block2 = block_position(compressed, 2);
  const size_t end = compressed.size();
  // Starting from 5 shows that the count is added to and not overwritten. Blocks 2 and 3 count in
  // full with their headers, although f2 begins five bytes into block 2.
  stored = 5;
  EXPECT_EQ(extract_file(*t, *packed, 2, &stored), b.f2);
  EXPECT_EQ(stored, 5 + end - block2);
}

TEST(BiffRanges, BlockFarPastWhatTheEntriesUse) {
  // The last block claims 2 MiB: possible for its 3000 bytes, but the
  // entries end at 108, so it is damage, not data to allocate for.
  Blocks b;
  std::string file = bifc_file(b.image.substr(0, 98), {});
  // 3000 x 1032 = 3096000 exceeds 2097152, so the ratio limit lets this block through. It would
  // reach 98 + 2097152 = 2097250, though, and the entries allow no more than 108 + 1048576 =
  // 1048684. Its header lies 3008 bytes before the end of the file: 8 for itself and 3000 of data.
  file += le32(2 << 20) + le32(3000) + std::string(3000, '\xff');
  TempDir dir;
  dir.write("c.bif", file);
  TestRun t;
  auto biff = open_biff(*t, "c.bif");
  t.take_out();
  EXPECT_EQ(extract_file(*t, *biff, 1), b.f1);
  size_t last = file.size() - 3008;
  try {
    extract_file(*t, *biff, 2);
    ADD_FAILURE() << "inflated a block far past the entries";
  } catch (const DecompressError& failure) {
    EXPECT_EQ(failure.what(), "wrong uncompressed size: the block at offset " +
                                  std::to_string(last) +
                                  " of [c.bif] claims 2097152 bytes, far past the 108 bytes its "
                                  "entries use");
  }
  EXPECT_EQ(t.take_out(), "ERROR: BIFF [c.bif]: unable to extract file 2\n");
}

// Forty files of 1 to 1500 bytes cut into blocks of 1000: blocks shared by
// several files, files spread over several blocks.
struct ManyFiles {
  std::vector<std::string> files;
  std::string image;
  std::vector<size_t> cuts;
  explicit ManyFiles(size_t block = 1000) {
    // The sizes jump around so that files and blocks overlap in many ways: file 0 has 1 byte, file
    // 1 has 374, file 4 has 1493 and file 5 has 366. With tables ending at 660 the image is 35140
    // bytes long.
    for (int i = 0; i < 40; ++i) files.push_back(pattern(1 + static_cast<size_t>(i * 373) % 1500, i));
    image = biff_image(files);
    // Rounding down keeps the cuts within the image, as bifc_file requires: 35140 bytes give 35
    // blocks of 1000, and the last 140 bytes become a block of their own.
    cuts.assign(image.size() / block, block);
  }
  size_t offset(size_t index) const {
    // Starts at the end of the tables, 660, and adds the files before this one: file 1 is at 661
    // and file 2 at 1035. An index equal to the number of files gives the end of the image.
    size_t at = 20 + 16 * files.size();
    for (size_t i = 0; i < index; ++i) at += files[i].size();
    return at;
  }
};

TEST(BiffRanges, ManyFilesFromOneArchiveInAnyOrder) {
  TempDir dir;
  TestRun t;
  ManyFiles m;
  ManyFiles other(700);
  // The image has to be built again because the constructor made it from the old order. Its cuts
  // of 700 remain valid, since reversing the files does not change the total size.
  std::reverse(other.files.begin(), other.files.end());
  other.image = biff_image(other.files);
  dir.write("c.bif", bifc_file(m.image, m.cuts));
  dir.write("d.bif", bifc_file(other.image, other.cuts));
  auto biff = open_biff(*t, "c.bif");
  auto second = open_biff(*t, "d.bif");
  t.take_out();
  std::vector<int> order;
  for (int i = 0; i < 40; ++i) order.push_back(i);
  for (int i = 39; i >= 0; --i) order.push_back(i);
  // After one pass forward and one backward, every third file is read twice in a row and then its
  // mirror from the other end. Reads thus find their block still inflated, go back to an earlier
  // one, or jump far ahead over known or still unread headers.
  for (int i = 0; i < 40; i += 3) order.insert(order.end(), {i, i, 39 - i});
  for (int i : order) {
    const auto index = static_cast<size_t>(i);
    EXPECT_EQ(extract_file(*t, *biff, i), m.files[index]) << i;
    EXPECT_EQ(copied(*t, *biff, i, false), m.files[index]) << i;
    // Another archive read in between keeps its own blocks.
    EXPECT_EQ(extract_file(*t, *second, i), other.files[index]) << i;
  }
  // [1500, 4000) starts in the middle of a block and ends on a boundary. The last read, [999,
  // 1001), takes one byte from each side of the first boundary.
  EXPECT_EQ(read_range(*t, *biff, 1500, 2500), m.image.substr(1500, 2500));
  EXPECT_EQ(read_range(*t, *biff, 0, static_cast<int64_t>(m.image.size())), m.image);
  EXPECT_EQ(read_range(*t, *biff, 999, 2), m.image.substr(999, 2));
  EXPECT_EQ(t.take_out(), "");
}

TEST(BiffRanges, DamagedLaterBlockFailsTheSameWayEveryTime) {
  ManyFiles m;
  // Block 20 covers [20000, 21000). The loop below stops at file 22, [19345, 20052), of which only
  // the last 52 bytes need the damaged block. File 21, [19011, 19345), lies wholly in block 19 and
  // must stay readable.
  const size_t damaged = 20;
  const std::string good = bifc_file(m.image, m.cuts);
  const size_t header = block_position(good, damaged);
  // The first file with data in the damaged block, the one before it (which
  // may share the block before), and the last one.
  size_t hit = 0;
  while (m.offset(hit + 1) <= damaged * 1000) ++hit;
  ASSERT_GT(hit, 0u);
  const int first = static_cast<int>(hit);
  std::string zeroed = m.image;
  zeroed.replace(damaged * 1000, 1000, 1000, '\0');

  std::string shorter = good;
  // The header begins with the uncompressed length, so the block now claims 1001 bytes while its
  // data still inflates to 1000.
  shorter.replace(header, 4, le32(1001));
  struct Case {
    const char* what;
    std::string bytes;
    std::string printed;  // by each extraction of the hit file
    std::string failure;  // empty: the extraction succeeds with zeros
  };
  // Rejected data gives zeros and a warning, while the other two cases end in a failure. All three
  // archives open, because the tables end at 660 and so lie in block 0.
  const Case cases[] = {
      {"data zlib rejects", bifc_file(m.image, m.cuts, {damaged}),
       "Orvex: ZLIB: Warning! Problem decompressing block.\n", ""},
      {"inflates to less", shorter,
       "ERROR: BIFF [c.bif]: unable to extract file " + std::to_string(hit) + "\n",
       "wrong uncompressed size"},
      {"cut in its header", good.substr(0, header + 4),
       "ERROR: BIFF [c.bif]: unable to extract file " + std::to_string(hit) + "\n",
       "read 4 of 8 bytes from [c.bif]"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("c.bif", c.bytes);
    TestRun t;
    auto biff = open_biff(*t, "c.bif");
    t.take_out();
    // What a read gives: its bytes, or its failure.
    auto outcome = [&](const std::function<std::string()>& read) {
      try {
        return read();
      } catch (const Failure& failure) {
        // Turning a failure into text lets one comparison below serve both the cases that return
        // bytes and those that throw.
        return std::string("failed: ") + failure.what();
      }
    };
    const std::string failed = "failed: " + c.failure;
    const size_t inside = damaged * 1000 + 10;
    EXPECT_EQ(extract_file(*t, *biff, first - 1), m.files[hit - 1]) << c.what;
    // Repeating the reads checks that nothing kept from an earlier one hides the damage: the same
    // bytes or failure, and the same message, must come back each time.
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(outcome([&] { return extract_file(*t, *biff, first); }),
                c.failure.empty() ? zeroed.substr(m.offset(hit), m.files[hit].size()) : failed)
          << c.what << " " << round;
      EXPECT_EQ(t.take_out(), c.printed) << c.what << " " << round;
      // Twice in a row within the damaged block alone.
      for (int again = 0; again < 2; ++again) {
        // A failing read_range prints nothing, because the "unable to extract" line belongs to
        // extract_file. The zlib warning does appear on each of these reads, so a rejected block
        // is inflated anew and its zeros are not reused.
        EXPECT_EQ(outcome([&] { return read_range(*t, *biff, inside, 20); }),
                  c.failure.empty() ? std::string(20, '\0') : failed)
            << c.what << " " << round;
        EXPECT_EQ(t.take_out(), c.failure.empty() ? c.printed : "") << c.what << " " << round;
      }
      // The blocks before the damage still serve.
      if (round == 1) {
        EXPECT_EQ(extract_file(*t, *biff, 0), m.files[0]) << c.what;
        EXPECT_EQ(extract_file(*t, *biff, first - 1), m.files[hit - 1]) << c.what;
        EXPECT_EQ(t.take_out(), "") << c.what;
      }
    }
  }
}

TEST(BiffOpen, DamagedArchivesFailCleanly) {
  Blocks b;
  std::string plain = b.image;
  // Each variant falsifies one number. Bytes 8, 12 and 16 of a plain image hold the file count,
  // the tileset count and the table offset; bytes 12 and 16 of a compressed archive hold the
  // uncompressed and compressed length of block 0.
  std::string lying_count = plain;
  lying_count.replace(8, 4, le32(0x7FFFFFFF));
  std::string lying_offset = plain;
  lying_offset.replace(16, 4, le32(0xFFFFFFFF));
  std::string compressed = bifc_file(b.image, b.cuts);
  std::string huge_block = compressed;
  huge_block.replace(12, 4, le32(0xFFFFFFFF));
  std::string lying_block = compressed;
  lying_block.replace(16, 4, le32(0xFFFFFFFF));
  std::string inner_count = bifc_file(lying_count, b.cuts);
  // Counts a KEY can address, lying all the same.
  std::string lying_addressable = plain;
  lying_addressable.replace(8, 4, le32(16384));
  std::string lying_tilesets = plain;
  lying_tilesets.replace(12, 4, le32(64));
  std::string inner_addressable = bifc_file(lying_addressable, b.cuts);
  std::string too_many_tilesets = plain;
  too_many_tilesets.replace(12, 4, le32(65));

  struct Case {
    const char* what;
    std::string bytes;
    std::string failure;
  };
  // Where a table runs past the file, the expected size is the end of the tables: 20 + 16384 x 16
  // = 262164, 68 + 64 x 20 = 1348, and 0xFFFFFFFF + 48 = 4294967343, which no longer fits in 32
  // bits. Counts of 2147483647 files or 65 tilesets are refused by their value, so their messages
  // name the limit instead of a size.
  const Case cases[] = {
      {"empty", "", "BIFF file signature unsupported: "},
      {"too short", "BIF", "BIFF file signature unsupported: BIF"},
      {"other signature", "BIFFV2  " + plain.substr(8),
       "BIFF file signature unsupported: BIFFV2  "},
      {"short header", plain.substr(0, 12), "read 12 of 20 bytes from [x.bif]"},
      {"truncated tables", plain.substr(0, 60), "read 60 of 68 bytes from [x.bif]"},
      {"lying file count", lying_count,
       "2147483647 file entries, more than a KEY can address (16384)"},
      {"lying addressable file count", lying_addressable, "read 108 of 262164 bytes from [x.bif]"},
      {"lying addressable tileset count", lying_tilesets, "read 108 of 1348 bytes from [x.bif]"},
      {"too many tilesets", too_many_tilesets,
       "65 tileset entries, more than a KEY can address (64)"},
      {"lying table offset", lying_offset, "read 108 of 4294967343 bytes from [x.bif]"},
      {"no blocks", "BIFCV1.0" + le32(108), "read 0 of 8 bytes from [x.bif]"},
      {"cut in a block header", compressed.substr(0, 16), "read 4 of 8 bytes from [x.bif]"},
      {"cut in block data", compressed.substr(0, 30),
       "read 10 of " + std::to_string(get32(compressed, 16)) + " bytes from [x.bif]"},
      {"lying block length", huge_block,
       "wrong uncompressed size: the block at offset 12 of [x.bif] cannot inflate " +
           std::to_string(get32(compressed, 16)) + " bytes to 4294967295"},
      {"lying compressed length", lying_block,
       "read " + std::to_string(compressed.size() - 20) + " of 4294967295 bytes from [x.bif]"},
      {"lying count inside", inner_count,
       "2147483647 file entries, more than a KEY can address (16384)"},
      {"lying addressable count inside", inner_addressable,
       "[x.bif] cannot hold 262144 bytes at offset 20 once inflated"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("x.bif", c.bytes);
    TestRun t;
    try {
      open_biff(*t, "x.bif");
      ADD_FAILURE() << c.what;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.failure) << c.what;
    }
    EXPECT_EQ(t.take_out(), "ERROR: BIFF [x.bif] cannot be loaded: " + c.failure + "\n") << c.what;
  }

  TestRun t;
  EXPECT_THROW(open_biff(*t, "no/such.bif"), SystemError);
  // Only the start of the message is compared, since the reason after it comes from the system and
  // can differ between platforms.
  EXPECT_EQ(t.take_out().rfind("ERROR: BIFF [no/such.bif] cannot be loaded: ", 0), 0u);
}

TEST(BiffOpen, ADeviceInPlaceOfTheArchiveIsNotRead) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "data");
  // /dev/zero delivers bytes without end, so a reader that looked for its end would never return.
  // Going through a link checks that the type of the target decides, not that of the link.
  std::filesystem::create_symlink("/dev/zero", dir.path() / "data/zero.bif");
  TestRun t;
  EXPECT_THROW(open_biff(*t, "data/zero.bif"), SystemError);
  EXPECT_EQ(t.take_out(),
            "ERROR: BIFF [data/zero.bif] cannot be loaded: data/zero.bif: not a regular file\n");
}

TEST(BiffExtract, EntriesOutsideTheArchive) {
  Blocks b;
  // The tile count times the tile size is about 1.8e19, beyond the largest int64_t of about
  // 9.2e18, so a plain signed product would overflow. The file's offset of 1000 lies far outside
  // the 66-byte image. The tables themselves are in range, so the archive opens and the errors
  // come only on extraction.
  std::string image = biff_image({b.f0}, {{0xFFFFFFFF, 0xFFFFFFFF, ""}});
  image.replace(20 + 4, 4, le32(1000));  // the file's data offset
  for (bool compressed : {false, true}) {
    TempDir dir;
    dir.write("x.bif", compressed ? bifc_file(image, {}) : image);
    TestRun t;
    auto biff = open_biff(*t, "x.bif");
    t.take_out();
    EXPECT_THROW(extract_file(*t, *biff, 0), Failure);
    EXPECT_EQ(t.take_out(), "ERROR: BIFF [x.bif]: unable to extract file 0\n");
    EXPECT_THROW(extract_tileset(*t, *biff, 0), Failure);
    EXPECT_EQ(t.take_out(), "ERROR: BIFF [x.bif]: unable to extract tileset 0\n");
    std::ostringstream out;
    EXPECT_THROW(copy_entry(*t, *biff, 0, true, out), Failure);
    // copy_entry says "file" in this message even when a tileset was asked for. The empty output
    // below shows that the range is checked before the first piece is written.
    EXPECT_EQ(t.take_out(), "ERROR: BIFF [x.bif]: unable to extract-copy file 0\n");
    EXPECT_EQ(out.str(), "");
  }
}

TEST(BiffExtract, IndexOutsideTheEntries) {
  TempDir dir;
  Sample s;
  dir.write("x.bif", s.image);
  TestRun t;
  auto biff = open_biff(*t, "x.bif");
  t.take_out();
  auto files = [](int index) {
    return "ERROR: BIFF [x.bif] has file entries 0--1, cannot extract file at entry " +
           std::to_string(index) + " (this BIFF and your KEY file don't match)\n";
  };
  auto tilesets = [](int index) {
    return "ERROR: BIFF [x.bif] has tileset entries 0--0, cannot extract tileset at entry " +
           std::to_string(index) + " (this BIFF and your KEY file don't match)\n";
  };
  std::ostringstream out;
  // One index past the last file and one below zero. The tileset calls use index - 1, which gives
  // 1 and -2, because the sample has two files but only one tileset. Extracting and copying must
  // report a bad index in the same words.
  for (int index : {2, -1}) {
    for (int kind = 0; kind < 4; ++kind) {
      try {
        switch (kind) {
          case 0:
            extract_file(*t, *biff, index);
            break;
          case 1:
            copy_entry(*t, *biff, index, false, out);
            break;
          case 2:
            extract_tileset(*t, *biff, index - 1);
            break;
          default:
            copy_entry(*t, *biff, index - 1, true, out);
            break;
        }
        ADD_FAILURE() << kind << " " << index;
      } catch (const Failure& failure) {
        bool tileset = kind >= 2;
        EXPECT_STREQ(failure.what(),
                     tileset ? "invalid biff tileset entry" : "invalid biff file entry");
        EXPECT_EQ(t.take_out(), tileset ? tilesets(index - 1) : files(index));
      }
    }
  }
}

// old_key fills the lookup map by hand to match its one resource, so a test can see old entries
// kept and new ones appended. data\old.bif is never written to disk: make_biff needs only its
// entry in the KEY.
class MakeBiff : public ::testing::Test {
 protected:
  TempDir dir;
  TestRun t;
  Key old_key() {
    Key key;
    key.biffs.push_back({500, "data\\old.bif", 1});
    key.resources.push_back({"OLD", 1005, 4, 0, 0});
    key.lookup.emplace("OLD.ITM", 0);
    return key;
  }
};

TEST_F(MakeBiff, ThreeFilesAndTwoTilesets) {
  std::string a = pattern(30, 7), bb = pattern(20, 8), c = pattern(10000, 9);
  std::string t1 = pattern(2 * 5120, 10), t2 = pattern(2 * 5120 + 10, 11);
  dir.write("mymod/a.itm", a);
  dir.write("mymod/t1.tis", t1);
  dir.write("mymod/B.ITM", bb);
  dir.write("mymod/junk.xyz", "junk!");
  dir.write("mymod/c.Itm", c);
  dir.write("mymod/t2.tis", t2);
  dir.write("mymod/empty.itm", "");
  std::filesystem::create_directories(dir.path() / "mymod" / "sub.itm");
  std::filesystem::create_directories(dir.path() / "data");
  // The two directories, the empty file and the missing none.itm are dropped without a message,
  // even where the extension is known; only junk.xyz gets a warning. t1.tis stands between two
  // items to show that the archive takes files first and tilesets after them, each group in the
  // order given.
  std::vector<std::string> names{
      "mymod/.",     "mymod/a.itm",  "mymod/t1.tis",    "mymod/B.ITM",   "mymod/junk.xyz",
      "mymod/c.Itm", "mymod/t2.tis", "mymod/empty.itm", "mymod/sub.itm", "mymod/none.itm"};

  Key key = make_biff(*t, old_key(), "data\\mymod.bif", names);

  size_t total = a.size() + bb.size() + c.size() + t1.size() + t2.size();
  EXPECT_EQ(t.take_out(),
            "ERROR: unknown resource extension [xyz]\n"
            "WARNING: Not including [mymod/junk.xyz]: unknown resource type\n"
            "[data\\mymod.bif] will contain 5 resources totalling " +
                std::to_string(total) +
                " bytes\n"
                "[data\\mymod.bif] incorporating [mymod/a.itm]\n"
                "[data\\mymod.bif] incorporating [mymod/B.ITM]\n"
                "[data\\mymod.bif] incorporating [mymod/c.Itm]\n"
                "[data\\mymod.bif] incorporating [mymod/t1.tis]\n"
                "[data\\mymod.bif] incorporating [mymod/t2.tis]\n");

  std::string archive = dir.read("data/mymod.bif");
  const uint32_t data_start = 20 + 48 + 40;
  ASSERT_EQ(archive.size(), data_start + total);
  EXPECT_EQ(archive.substr(0, 8), "BIFFV1  ");
  EXPECT_EQ(get32(archive, 8), 3u);
  EXPECT_EQ(get32(archive, 12), 2u);
  EXPECT_EQ(get32(archive, 16), 20u);
  uint32_t offset = data_start;
  for (const std::string* file : {&a, &bb, &c}) {
    size_t at = 20 + 16 * static_cast<size_t>(file == &a ? 0 : file == &bb ? 1 : 2);
    // Each record gets the same locator 1, unlike the numbered ones biff_image writes, so these
    // locators cannot tell the entries of a built archive apart.
    EXPECT_EQ(get32(archive, at), 1u);
    EXPECT_EQ(get32(archive, at + 4), offset);
    EXPECT_EQ(get32(archive, at + 8), file->size());
    EXPECT_EQ(get16(archive, at + 12), 1005u);
    EXPECT_EQ(get16(archive, at + 14), 0u);
    EXPECT_EQ(archive.substr(offset, file->size()), *file);
    offset += static_cast<uint32_t>(file->size());
  }
  for (const std::string* tis : {&t1, &t2}) {
    size_t at = 68 + 20 * static_cast<size_t>(tis == &t1 ? 0 : 1);
    EXPECT_EQ(get32(archive, at), 1u);
    EXPECT_EQ(get32(archive, at + 4), offset);
    EXPECT_EQ(get32(archive, at + 8), 2u);  // the 10 extra bytes make no tile
    EXPECT_EQ(get32(archive, at + 12), 5120u);
    EXPECT_EQ(get16(archive, at + 16), 1003u);
    EXPECT_EQ(get16(archive, at + 18), 0u);
    // The offset advances by the whole file, not by count x size: t2 has 10250 bytes, or 2 tiles
    // of 5120 and 10 more. t1 starts at 10158, t2 at 20398, and the archive ends at 30648.
    EXPECT_EQ(archive.substr(offset, tis->size()), *tis);  // but are copied
    offset += static_cast<uint32_t>(tis->size());
  }

  ASSERT_EQ(key.biffs.size(), 2u);
  EXPECT_EQ(key.biffs[1].file_name, "data\\mymod.bif");
  EXPECT_EQ(key.biffs[1].length, static_cast<int64_t>(archive.size()));
  EXPECT_EQ(key.biffs[1].locations, 1);
  // The lookup indexes the new resources after the old archive's one.
  EXPECT_EQ(key.lookup, (std::unordered_map<std::string, size_t>{
                            {"OLD.ITM", 0}, {"A.ITM", 1}, {"B.ITM", 2}, {"C.ITM", 3},
                            {"T1.TIS", 4}, {"T2.TIS", 5}}));
  struct Expected {
    const char* name;
    int type;
    int file_index;
    int tileset_index;
  };
  // Files count from 0 in file_index and leave tileset_index at 0. Tilesets count from 1 in
  // tileset_index and leave file_index at 0, so a nonzero tileset_index is what marks a tileset.
  const Expected expected[] = {
      {"A", 1005, 0, 0},  {"B", 1005, 1, 0},  {"C", 1005, 2, 0},
      {"T1", 1003, 0, 1}, {"T2", 1003, 0, 2},
  };
  ASSERT_EQ(key.resources.size(), 6u);
  EXPECT_EQ(key.resources[0].name, "OLD");
  for (size_t i = 0; i < 5; ++i) {
    const ResourceEntry& entry = key.resources[i + 1];
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.type, expected[i].type) << entry.name;
    EXPECT_EQ(entry.file_index, expected[i].file_index) << entry.name;
    EXPECT_EQ(entry.tileset_index, expected[i].tileset_index) << entry.name;
    EXPECT_EQ(entry.biff_index, 1) << entry.name;
  }
}

// The new archive replaces the old one whole: nothing of the old file is
// left behind its end.
TEST_F(MakeBiff, ReplacesAnExistingArchiveWhole) {
  dir.write("data/mymod.bif", std::string(3000, 'Z'));
  dir.write("mymod/a.itm", "abc");
  Key key = make_biff(*t, empty_key(), "data\\mymod.bif", {"mymod/a.itm"});
  std::string archive = dir.read("data/mymod.bif");
  // 20 bytes of header, one file record of 16 and 3 bytes of data, which therefore start at 36.
  ASSERT_EQ(archive.size(), 39u);
  EXPECT_EQ(archive.substr(36, 3), "abc");
  EXPECT_EQ(key.biffs.at(0).length, 39);
  EXPECT_EQ(key.resources.at(0).biff_index, 0);
}

// Building an archive the KEY lists already reuses its entry: the other
// archives keep their indices, and no resource of the old archive is left
// to be served from the new one (here C.ITM, gone from the folder, and the
// entries of a second listing of the same file, under another spelling).
TEST_F(MakeBiff, RebuiltArchiveKeepsItsEntryAndDropsItsOldResources) {
  dir.write("mymod/a.itm", "new a");
  dir.write("mymod/b.itm", "new b");
  dir.write("data/mymod.bif", "the old archive");
  Key key;
  // Entries 1 and 3 name the same file. Entry 1 stays in its place with the new length, and entry
  // 3 is removed, which moves after.bif from index 4 to 3.
  key.biffs = {{100, "data\\first.bif", 1},
               {200, "data\\mymod.bif", 1},
               {300, "data\\last.bif", 1},
               {400, "DATA/MyMod.BIF", 1},
               {500, "data\\after.bif", 1}};
  // The last number of each resource is its index in biffs. A, C and B of entry 1 and AGAIN of
  // entry 3 have to go, even C, which no new file replaces. ASTRAY points at an entry that does
  // not exist.
  key.resources = {{"FIRST", 1005, 0, 0, 0}, {"A", 1005, 0, 0, 1},    {"LAST", 1005, 0, 0, 2},
                   {"C", 1005, 2, 0, 1},     {"AGAIN", 1005, 0, 0, 3}, {"AFTER", 1005, 0, 0, 4},
                   {"B", 1005, 1, 0, 1},     {"ASTRAY", 1005, 0, 0, 9}};
  Key rebuilt = make_biff(*t, key, "data\\mymod.bif", {"mymod/a.itm", "mymod/b.itm"});
  ASSERT_EQ(rebuilt.biffs.size(), 4u);
  const std::pair<std::string, int64_t> biffs[] = {{"data\\first.bif", 100},
                                                   {"data\\mymod.bif", 20 + 2 * 16 + 10},
                                                   {"data\\last.bif", 300},
                                                   {"data\\after.bif", 500}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rebuilt.biffs[i].file_name, biffs[i].first) << i;
    EXPECT_EQ(rebuilt.biffs[i].length, biffs[i].second) << i;
  }
  struct Expected {
    std::string name;
    int file_index, biff_index;
  };
  // Kept resources come first in their old order, with AFTER renumbered from 4 to 3 and the 9 of
  // ASTRAY left alone. The new A and B follow at the end under the reused index 1.
  const Expected resources[] = {{"FIRST", 0, 0}, {"LAST", 0, 2}, {"AFTER", 0, 3},
                                {"ASTRAY", 0, 9}, {"A", 0, 1},   {"B", 1, 1}};
  ASSERT_EQ(rebuilt.resources.size(), std::size(resources));
  for (size_t i = 0; i < std::size(resources); ++i) {
    EXPECT_EQ(rebuilt.resources[i].name, resources[i].name) << i;
    EXPECT_EQ(rebuilt.resources[i].file_index, resources[i].file_index) << i;
    EXPECT_EQ(rebuilt.resources[i].biff_index, resources[i].biff_index) << i;
  }
}

TEST_F(MakeBiff, BacksUpAnArchiveItOverwrites) {
  std::filesystem::create_directory("backup");
  set_backup_directory(*t, "backup", 1);
  dir.write("data/mymod.bif", "old archive");
  dir.write("mymod/a.itm", "abc");
  make_biff(*t, empty_key(), "data\\mymod.bif", {"mymod/a.itm"});
  // The backup is stored under the bare file name, while the list in UNINSTALL.1 keeps the full
  // name exactly as it was given, backslash included.
  EXPECT_EQ(dir.read("backup/1/mymod.bif"), "old archive");
  clear_backup_directory(*t);
  EXPECT_EQ(dir.read("backup/1/UNINSTALL.1"), "data\\mymod.bif\n");
}

TEST_F(MakeBiff, RefusesMoreTilesetsThanAKeyCanIndex) {
  // The target directory exists, so the missing archive checked at the end is due to the refusal
  // and not to a path that could not be written.
  std::filesystem::create_directories(dir.path() / "data");
  std::vector<std::string> names;
  // With tilesets counted from 1, as the KEY entries above show, 63 is the last usable number and
  // 64 files are one too many. A single byte each is enough, since the refusal depends on their
  // number and not on their size.
  for (int i = 0; i < 64; ++i) {
    names.push_back("big/t" + std::to_string(i) + ".tis");
    dir.write(names.back(), "x");
  }
  EXPECT_THROW(make_biff(*t, empty_key(), "data\\big.bif", names), Failure);
  std::string out = t.take_out();
  EXPECT_NE(out.find("ERROR: [data\\big.bif] cannot be built: 64 tilesets, but a KEY indexes at "
                     "most 63 per BIFF\n"),
            std::string::npos);
  EXPECT_FALSE(dir.exists("data/big.bif"));
}

}  // namespace
}  // namespace orvex
