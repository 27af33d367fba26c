/*
 * Checks the reading, writing, lookup and listing of KEY files against bytes assembled field by
 * field, so the expected layout does not rest on the writer under test. key_file lays out a whole
 * file and sample_key fills it with eight entries whose order and values several tests rely on; a
 * change there means changing their expected numbers too. The damaged inputs are mostly made by
 * overwriting single header or record fields of that sample. A TestRun collects what the code
 * prints, and take_out hands it over for comparison, which also shows that failed reads print
 * nothing.
 */
#include "resources/key.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/util_failure.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/game_formats.h"
#include "fixtures/hostile_files.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::le16;
using testing::le32;
using testing::padded;
using testing::TempDir;
using testing::TestRun;

// The integer widths match the stored fields. The name is given without its NUL, which key_file
// adds and counts.
struct StoredBiff {
  std::string name;
  uint32_t length;
  uint16_t locations;
};

// The locator stays packed, so a test can set any bit pattern.
struct StoredResource {
  std::string name;
  uint16_t type;
  uint32_t locator;
};

// Nothing is masked or checked, so callers must keep tileset below 64 and file below 16384, or the
// fields run into each other. locator(0, 2, 0) is 0x8000.
uint32_t locator(uint32_t biff, uint32_t tileset, uint32_t file) {
  return (biff << 20) | (tileset << 14) | file;
}

// A KEY V1 file in the order the format table gives: header, BIFF records
// at 24, the names each with one NUL, then the resource records.
std::string key_file(const std::vector<StoredBiff>& biffs,
                     const std::vector<StoredResource>& resources) {
  // Two BIFFs put the first name at 24 + 2 * 12 = 48.
  uint32_t names_at = 24 + 12 * static_cast<uint32_t>(biffs.size());
  std::string records;
  std::string names;
  for (const auto& biff : biffs) {
    records += le32(biff.length) + le32(names_at + static_cast<uint32_t>(names.size())) +
               le16(static_cast<uint32_t>(biff.name.size() + 1)) + le16(biff.locations);
    // Adding the character '\0' appends a real NUL byte; the string literal "\0" would append
    // nothing.
    names += biff.name + '\0';
  }
  std::string entries;
  for (const auto& resource : resources) {
    entries += padded(resource.name, 8) + le16(resource.type) + le32(resource.locator);
  }
  // The resource table starts where the names end. For sample_key that is 48 + 17 + 20 = 85.
  return std::string("KEY V1  ") + le32(static_cast<uint32_t>(biffs.size())) +
         le32(static_cast<uint32_t>(resources.size())) + le32(24) +
         le32(names_at + static_cast<uint32_t>(names.size())) + records + names + entries;
}

// Two archives and resources covering case, duplicates, the full range of
// each locator field, an unknown type and names with path characters.
std::string sample_key() {
  // The fourth and sixth entries share name and type, so the lookup must yield file index 7, not
  // 1. MAXIMUM fills every locator field and so points at BIFF 4095, which this two-archive file
  // does not list.
  return key_file({{"data\\area000.bif", 123456, 1}, {"cd2:\\data\\Items.bif", 99, 6}},
                  {
                      {"ar0100", 1010, locator(0, 0, 5)},
                      {"AR0100", 1001, locator(0, 0, 6)},
                      {"AR0100", 1003, locator(0, 2, 0)},
                      {"SW1H01", 1005, locator(1, 0, 1)},
                      {"MAXIMUM", 1023, locator(4095, 63, 16383)},
                      {"SW1H01", 1005, locator(1, 0, 7)},
                      {"..\\a/b", 1007, locator(1, 0, 2)},
                      {"EIGHTCHR", 1011, locator(1, 0, 3)},
                  });
}

TEST(KeyRead, EmptyKeyWritesBackTo24Bytes) {
  TempDir dir;
  TestRun t;
  // With no entries both tables are empty, and both offsets equal the header size of 24.
  std::string bytes = std::string("KEY V1  ") + le32(0) + le32(0) + le32(24) + le32(24);
  Key key = read_key(*t, "chitin.key", bytes);
  EXPECT_TRUE(key.biffs.empty());
  EXPECT_TRUE(key.resources.empty());
  EXPECT_EQ(t.take_out(), "[chitin.key] 0 BIFFs, 0 resources\n");

  auto out = t->fs.open_output("out.key", platform::WriteMode::kReplace);
  write_key(*t, key, *out);
  EXPECT_EQ(dir.read("out.key"), bytes);
  EXPECT_EQ(t.take_out(), "KEY saved (0 biffs, 0 resources)\n");
  // A Key built from nothing must give the same bytes as one read from an empty file.
  EXPECT_EQ(key_bytes(empty_key()), bytes);
}

TEST(KeyRead, DecodesEveryFieldAndRoundTrips) {
  TestRun t;
  std::string bytes = sample_key();
  Key key = read_key(*t, "chitin.key", bytes);
  EXPECT_EQ(t.take_out(), "[chitin.key] 2 BIFFs, 8 resources\n");

  // ASSERT rather than EXPECT, because the indexing below would run past the vector if the count
  // were wrong.
  ASSERT_EQ(key.biffs.size(), 2u);
  EXPECT_EQ(key.biffs[1].file_name, "cd2:\\data\\Items.bif");
  EXPECT_EQ(key.biffs[1].length, 99);
  EXPECT_EQ(key.biffs[1].locations, 6);

  ASSERT_EQ(key.resources.size(), 8u);
  const ResourceEntry& tis = key.resources[2];
  EXPECT_EQ(tis.name, "AR0100");
  EXPECT_EQ(tis.type, 1003);
  EXPECT_EQ(tis.tileset_index, 2);
  const ResourceEntry& max = key.resources[4];
  EXPECT_EQ(max.file_index, 16383);
  EXPECT_EQ(max.tileset_index, 63);
  EXPECT_EQ(max.biff_index, 4095);
  EXPECT_EQ(key.resources[6].name, "..\\a/b");  // read as stored; users decide
  EXPECT_EQ(key.resources[7].name, "EIGHTCHR");

  // Equality holds because key_file uses the same order as key_bytes. The duplicate entry survives
  // since the writer walks the resources and not the lookup map.
  EXPECT_EQ(key_bytes(key), bytes);
}

TEST(KeyRead, FollowsTheStoredOffsetsAndCutsNamesAtTheirNul) {
  // Resource records first, then the name (with bytes after its NUL), then
  // the BIFF record: a reader must not assume the written order.
  std::string resources = padded("X", 8) + le16(1005) + le32(locator(0, 0, 3));
  // The explicit length of 10 keeps the bytes after the NUL; without it the string would end at
  // "a.bif".
  std::string name = std::string("a.bif\0junk", 10);
  // The resource record lies at 24, the name at 24 + 14 = 38 and the BIFF record at 38 + 10 = 48,
  // which are the offsets stored here.
  std::string bytes = std::string("KEY V1  ") + le32(1) + le32(1) + le32(24 + 14 + 10) + le32(24) +
                      resources + name + le32(7) + le32(24 + 14) + le16(10) + le16(1);
  TestRun t;
  Key key = read_key(*t, "k", bytes);
  EXPECT_EQ(key.biffs.at(0).file_name, "a.bif");
  EXPECT_EQ(key.resources.at(0).file_index, 3);
  EXPECT_EQ(find_resource(key, "X", "ITM").file_index, 3);
}

TEST(KeyRead, DamagedFilesFailCleanly) {
  std::string good = sample_key();
  std::string huge_biffs = good;
  // This count is stopped by the limit of 4096 BIFFs, before the table's range is looked at.
  huge_biffs.replace(8, 4, le32(0x7FFFFFFF));
  std::string huge_resources = good;
  // Read as a signed number this count would be -1, so the case also shows that counts are taken
  // as unsigned.
  huge_resources.replace(12, 4, le32(0xFFFFFFFF));
  std::string resources_past_end = good;
  // Only 13 bytes remain after this offset, one short of a single resource record.
  resources_past_end.replace(20, 4, le32(static_cast<uint32_t>(good.size()) - 13));
  std::string name_past_end = good;
  // Offset 0xFFFFFFF0 plus the name's 17 bytes would wrap to 1 in 32 bits, so a range check done
  // in that width would let it through.
  name_past_end.replace(24 + 4, 4, le32(0xFFFFFFF0));
  std::string name_too_long = good;
  name_too_long.replace(24 + 8, 2, le16(0xFFFF));

  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"short header", good.substr(0, 20)},
      {"truncated records", good.substr(0, good.size() - 1)},
      {"lying BIFF count", huge_biffs},
      {"lying resource count", huge_resources},
      {"resources past the end", resources_past_end},
      {"name offset past the end", name_past_end},
      {"name length past the end", name_too_long},
  };
  for (const auto& c : cases) {
    TestRun t;
    EXPECT_THROW(read_key(*t, "chitin.key", c.bytes), Failure) << c.what;
    // The summary line comes at the very end of a read, so a failed one must leave the output
    // empty.
    EXPECT_EQ(t.take_out(), "") << c.what;
  }

  // An empty file, a signature one byte short and a different version must all end in the same
  // message.
  for (std::string bad :
       {std::string(), std::string("KEY V1 "), std::string("KEY V2  ") + good.substr(8)}) {
    TestRun t;
    try {
      read_key(*t, "chitin.key", bad);
      // Without this line a read that wrongly succeeds would pass unnoticed, because nothing would
      // be caught.
      ADD_FAILURE() << "read a KEY with a wrong signature";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "not a valid KEY file (wrong sig)");
    }
  }
}

TEST(KeyRead, FilesThatWouldUnfoldAreRefusedBeforeTheyDo) {
  // The limit is 32 bytes for each byte of the file plus 1 MiB; a file of 100 bytes would get 3200
  // + 1048576 = 1051776.
  auto budget_failure = [](const std::string& bytes) {
    return "[chitin.key] would take more than " + std::to_string(32 * bytes.size() + (1 << 20)) +
           " bytes of memory for its " + std::to_string(bytes.size()) +
           " bytes: its records share their data too often";
  };
  std::vector<testing::KeyBiff> most(4096, testing::KeyBiff{"data\\x.bif", 1, 1});
  std::vector<testing::KeyBiff> too_many(4097, testing::KeyBiff{"data\\x.bif", 1, 1});
  // 4096 names on one 60000-byte region: 245 MB of names from 110 KB.
  const std::string shared = testing::key_sharing_biff_names(4096, 60000);
  struct Case {
    const char* what;
    std::string bytes;
    std::string failure;  // empty: read
  };
  const Case cases[] = {
      {"as many BIFFs as a locator addresses", testing::key_bytes(most, {}), ""},
      {"a BIFF more", testing::key_bytes(too_many, {}),
       "[chitin.key] lists 4097 BIFFs, but a KEY can address at most 4096"},
      {"a few names sharing a long region", testing::key_sharing_biff_names(8, 60000), ""},
      {"every name on one long region", shared, budget_failure(shared)},
  };
  for (const Case& c : cases) {
    TestRun t;
    try {
      Key key = read_key(*t, "chitin.key", c.bytes);
      // Reached only when the read succeeded, so a case that expected a failure text is reported
      // here.
      EXPECT_EQ(c.failure, "") << c.what;
      // Within each readable case all names have one length, so comparing the last with the first
      // shows that the final record was read in full.
      EXPECT_EQ(key.biffs.back().file_name.size(), key.biffs.front().file_name.size()) << c.what;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.failure) << c.what;
      EXPECT_EQ(t.take_out(), "") << c.what;
    }
  }
}

TEST(KeyLookup, CaseRulesAndLaterDuplicates) {
  TestRun t;
  Key key = read_key(*t, "chitin.key", sample_key());
  struct Case {
    const char* name;
    const char* extension;
    int file_index;  // -1: not found
  };
  // "AR0100" does not find the lower-case ARE entry, because the lookup tries the given spelling
  // and then upper case, never lower case.
  const Case cases[] = {
      {"ar0100", "ARE", 5},  // stored in lower case: only the exact spelling
      {"AR0100", "ARE", -1},       {"ar0100", "are", -1},
      {"AR0100", "WED", 6},  // stored in upper case: either spelling
      {"ar0100", "wed", 6},        {"Ar0100", "Wed", 6},
      {"SW1H01", "ITM", 7},  // the later of two entries
      {"MAXIMUM", "0x3FF", 16383}, {"SW1H01", "SPL", -1},
      {"NOSUCH", "ITM", -1},
  };
  for (const auto& c : cases) {
    if (c.file_index < 0) {
      EXPECT_THROW(find_resource(key, c.name, c.extension), NotFound) << c.name << c.extension;
    } else {
      EXPECT_EQ(find_resource(key, c.name, c.extension).file_index, c.file_index)
          << c.name << "." << c.extension;
    }
  }

  // The lower-case request succeeds through the upper-case retry and lands on the later duplicate,
  // in the second archive.
  BiffLocation location = biff_location(key, "sw1h01", "itm");
  EXPECT_EQ(location.archive_path, "cd2//data/Items.bif");
  EXPECT_EQ(location.file_index, 7);
  EXPECT_EQ(biff_location(key, "AR0100", "TIS").tileset_index, 2);
  // An entry naming an archive the KEY does not list is an error of its own,
  // not a missing resource.
  try {
    biff_location(key, "MAXIMUM", "0x3FF");
    ADD_FAILURE() << "located a resource in a BIFF the KEY does not list";
  } catch (const NotFound&) {
    // This handler stands before the one for Failure, so a NotFound is reported here whether or
    // not it also counts as a Failure.
    ADD_FAILURE() << "reported as not found";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(),
                 "KEY entry [MAXIMUM.0x3FF] is in BIFF 4095, but the KEY lists 2 BIFFs");
  }
}

TEST(KeyTypes, ExtensionsAndCodes) {
  EXPECT_EQ(ext_of_code(1023), "0x3FF");
  EXPECT_EQ(ext_of_code(0), "0x0");
  const std::pair<const char*, int> known[] = {
      {"BMP", 1},   {"WAV", 4},    {"BAM", 1000}, {"TIS", 1003}, {"ITM", 1005}, {"2DA", 1012},
      {"BS", 1017}, {"BIO", 1022}, {"BAH", 1100}, {"INI", 2050}, {"SRC", 2051},
  };
  TestRun t;
  for (const auto& [extension, code] : known) {
    // Each pair is checked in both directions, since the two maps are separate objects.
    EXPECT_EQ(ext_of_code(code), extension);
    EXPECT_EQ(code_of_ext(*t, extension), code);
    EXPECT_TRUE(is_known_extension(extension));
  }
  EXPECT_EQ(code_of_ext(*t, "itm"), 1005);
  EXPECT_TRUE(is_known_extension("dlg"));
  EXPECT_FALSE(is_known_extension("XYZ"));
  // Successful lookups print nothing, and neither does is_known_extension for an unknown one.
  EXPECT_EQ(t.take_out(), "");

  EXPECT_THROW(code_of_ext(*t, "xyZ"), NotFound);
  // The message repeats the extension as it was given, not the upper-cased form used for the
  // search.
  EXPECT_EQ(t.take_out(), "ERROR: unknown resource extension [xyZ]\n");
}

TEST(KeyWrite, RefusesIndicesThatDoNotFitTheLocator) {
  Key key;
  key.biffs.push_back({10, "data\\a.bif", 1});
  // The first three cases each put one index a single step past its limit of 16383, 63 or 4095;
  // the last one is negative.
  for (auto [file, tileset, biff] :
       {std::tuple{16384, 0, 0}, {0, 64, 0}, {0, 0, 4096}, {-1, 0, 0}}) {
    // The values follow the order of the struct's members: name, type, file, tileset, BIFF. The
    // lookup map can stay empty because key_bytes does not read it.
    key.resources = {{"X", 1005, file, tileset, biff}};
    EXPECT_THROW(key_bytes(key), Failure) << file << " " << tileset << " " << biff;
  }
}

TEST(KeyListings, Formats) {
  TestRun t;
  Key key = read_key(*t, "chitin.key", sample_key());
  std::ostringstream biffs;
  list_biffs(key, biffs);
  // The length is right-aligned in nine columns, so 123456 gets three spaces and 99 gets seven.
  EXPECT_EQ(biffs.str(),
            "[data\\area000.bif]\t   123456 bytes,   1 locations\n"
            "[cd2:\\data\\Items.bif]\t       99 bytes,   6 locations\n");

  std::ostringstream files;
  list_files(key, files);
  // Both SW1H01.ITM entries appear, and so does MAXIMUM, because list_files does not look at the
  // BIFF index.
  EXPECT_EQ(files.str(),
            "ar0100.ARE\nAR0100.WED\nAR0100.TIS\nSW1H01.ITM\nMAXIMUM.0x3FF\nSW1H01.ITM\n"
            "..\\a/b.BCS\nEIGHTCHR.DLG\n");
  EXPECT_EQ(all_resource_names(key).at(4), "MAXIMUM.0x3FF");
  EXPECT_EQ(all_resource_names(key).size(), 8u);

  // The names given are upper case; the stored ones are compared upper-cased.
  // TIS entries show their tileset index, the others their file index.
  std::ostringstream contents;
  // Only the three entries with BIFF index 0 match. MAXIMUM is passed over without an error.
  list_biff_contents(key, contents, {"DATA\\AREA000.BIF"});
  EXPECT_EQ(contents.str(),
            "[data\\area000.bif] contains   ar0100.ARE at index 5\n"
            "[data\\area000.bif] contains   AR0100.WED at index 6\n"
            "[data\\area000.bif] contains   AR0100.TIS at index 2\n");
  std::ostringstream none;
  list_biff_contents(key, none, {"DATA\\NOSUCH.BIF"});
  EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace orvex
