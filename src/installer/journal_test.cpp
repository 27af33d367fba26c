#include "installer/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/util_failure.h"
#include "fixtures/test_run.h"
#include "resources/tlk.h"

namespace orvex {
namespace {

using ::orvex::testing::TempDir;
using ::orvex::testing::TestRun;

std::string hash_in_pieces(const std::string& bytes, const std::vector<size_t>& sizes) {
  BlockHash hash;
  size_t at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    const size_t size = sizes.empty() ? bytes.size() : sizes[i % sizes.size()];
    hash.add(std::string_view(bytes).substr(at, size));
    at += size;
  }
  return hash.hex();
}

// Bytes of every value, in an order that is not a pattern of 8.
std::string mixed_bytes(size_t size) {
  std::string bytes;
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes += static_cast<char>(x >> 24);
  }
  return bytes;
}

TEST(BlockHash, SameWhereverThePiecesAreSplit) {
  // Piece sizes that leave every possible remainder of 8 pending, empty
  // pieces and pieces longer than a word.
  const std::vector<std::vector<size_t>> splits = {
      {}, {1}, {3}, {7}, {8}, {9}, {0, 5}, {13, 0, 2}, {64, 1}, {1000}};
  for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15},
                      size_t{16}, size_t{17}, size_t{4099}}) {
    const std::string bytes = mixed_bytes(size);
    BlockHash whole;
    whole.add(bytes);
    for (const auto& sizes : splits) {
      EXPECT_EQ(hash_in_pieces(bytes, sizes), whole.hex()) << size << " bytes";
    }
  }
}

TEST(BlockHash, TellsApartNearlyEqualInputs) {
  std::string two_words(16, 'a');
  std::string high_bits_flipped = two_words;  // the top bit of both words
  high_bits_flipped[7] = static_cast<char>(high_bits_flipped[7] ^ 0x80);
  high_bits_flipped[15] = static_cast<char>(high_bits_flipped[15] ^ 0x80);
  std::string words_swapped = std::string(8, 'a') + std::string(8, 'b');
  const std::vector<std::string> inputs = {
      "", std::string(1, '\0'), std::string(8, '\0'), std::string(9, '\0'), "a", "b",
      two_words, high_bits_flipped, words_swapped, std::string(8, 'b') + std::string(8, 'a'),
      mixed_bytes(100), mixed_bytes(101)};
  std::set<std::string> hashes;
  for (const std::string& input : inputs) {
    BlockHash hash;
    hash.add(input);
    const std::string hex = hash.hex();
    EXPECT_EQ(hex.size(), 16u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    hashes.insert(hex);
  }
  EXPECT_EQ(hashes.size(), inputs.size());
}

TEST(BlockHash, KeepsItsValuesForJournalsAlreadyWritten) {
  // A journal left by a killed run is read by the next one, perhaps a newer
  // build: the hash of given bytes must never change.
  BlockHash empty;
  BlockHash text;
  text.add("tables hash");
  EXPECT_EQ(empty.hex(), "e220a8397b1dcdaf");
  EXPECT_EQ(text.hex(), "c99f7aadae821356");
}

TEST(BlockHash, TableHashIsThatOfTheFileWritten) {
  // Records of more than a megabyte and a text longer than a block, so that
  // the encoder hands out both full blocks and a text on its own.
  TempDir dir;
  TestRun t;
  StringTable table;
  for (int i = 0; i < 50000; ++i) {
    table.push_back({static_cast<uint16_t>(i % 8), i % 7 == 0 ? "SND" + std::to_string(i) : "", i,
                     -i, i % 3 == 0 ? "" : "text " + std::to_string(i)});
  }
  table.push_back({1, "", 0, 0, std::string(1500000, 'z')});
  table.push_back({1, "", 0, 0, "last"});

  auto out = t->fs.open_output("dialog.tlk", platform::WriteMode::kReplace);
  write_string_table(*t, "dialog.tlk", table, *out);
  const std::string written = t->fs.read_file("dialog.tlk");
  ASSERT_EQ(written, string_table_bytes(table));

  const std::string expected = string_table_hash(table);
  EXPECT_EQ(hash_in_pieces(written, {}), expected);
  EXPECT_EQ(hash_in_pieces(written, {size_t{1} << 20}), expected);
  EXPECT_EQ(hash_in_pieces(written, {4093, 1}), expected);

  table.back().text = "lasT";
  EXPECT_NE(string_table_hash(table), expected);
}

TEST(BlockHash, ATableHashedAsItIsWrittenIsRecordedBeforeItReplacesTheOldOne) {
  // The installer writes the tables line between the last block and the
  // close: the target must still be the old table then, and a failure there
  // must leave it so, with nothing beside it.
  StringTable table;
  for (int i = 0; i < 40000; ++i) table.push_back({1, "", 0, 0, "entry " + std::to_string(i)});
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing" : "succeeding");
    TempDir dir;
    TestRun t;
    dir.write("dialog.tlk", "old table");
    BlockHash hash;
    std::string target_before_close;
    auto out = t->fs.open_output("dialog.tlk", platform::WriteMode::kReplace, platform::Sync::kYes);
    auto write = [&] {
      write_string_table(
          *t, "dialog.tlk", table, *out, [&](std::string_view block) { hash.add(block); },
          [&] {
            target_before_close = dir.read("dialog.tlk");
            if (failing) throw Failure("cannot write the journal");
          });
    };
    if (failing) {
      EXPECT_THROW(write(), Failure);
      out.reset();
    } else {
      write();
    }
    EXPECT_EQ(target_before_close, "old table");
    EXPECT_EQ(hash.hex(), string_table_hash(table));
    EXPECT_EQ(dir.read("dialog.tlk"), failing ? "old table" : string_table_bytes(table));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 1u);
  }
}

}  // namespace
}  // namespace orvex
