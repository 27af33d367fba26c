/*
 * Checks how string tables are read, written, displayed, searched and changed, against TLK files
 * assembled byte by byte here. Hand-made records go through raw_tlk, which stores the count and
 * offsets it is given, so a test can describe a damaged file; canonical_tlk builds on it to give
 * the exact bytes the writer must produce. The expected bytes thus come from these helpers and not
 * from the encoder under test. Reader and writer tests compare entries, bytes and printed
 * messages. The later tests work on tables made in memory, where the text index, the tables and
 * their modified flags must stay in step.
 */
#include "resources/tlk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/util_failure.h"
#include "fixtures/hostile_files.h"
#include "fixtures/test_run.h"
#include "resources/load.h"

namespace orvex {
namespace {

using ::orvex::testing::TempDir;
using ::orvex::testing::TestRun;

// --- TLK V1 bytes laid out by hand ------------------------------------------

std::string le16(uint32_t v) {
  // The low byte goes first, and bits above the lowest 16 are dropped.
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// Takes an unsigned value so that the shifts are well defined for negative fields too: callers
// cast first, and -1 becomes four FF bytes. 44 becomes 2C 00 00 00.
std::string le32(uint32_t v) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  return bytes;
}

// One 26-byte record exactly as stored: the sound field is given as its raw
// 8 bytes.
struct Record {
  uint16_t flags = 0;
  // The constructor with a count is needed here, since a literal of NULs would give an empty
  // string.
  std::string sound8 = std::string(8, '\0');
  int32_t volume = 0;
  int32_t pitch = 0;
  // Counted from the data offset in the header, not from the start of the file. Signed, so that a
  // test can point in front of the data or even in front of the file.
  int32_t offset = 0;
  int32_t length = 0;
};

// Pads the sound with NULs, or cuts it, to exactly 8 bytes. Without that, a short name such as
// "SND" would shift the fields after it and the record would not be 2 + 8 + 4 + 4 + 4 + 4 = 26
// bytes long.
std::string record_bytes(const Record& r) {
  std::string sound = r.sound8;
  sound.resize(8, '\0');
  return le16(r.flags) + sound + le32(static_cast<uint32_t>(r.volume)) +
         le32(static_cast<uint32_t>(r.pitch)) + le32(static_cast<uint32_t>(r.offset)) +
         le32(static_cast<uint32_t>(r.length));
}

// Header with the given count and data offset, the records, then `data`.
std::string raw_tlk(int32_t count, int32_t data_offset, const std::vector<Record>& records,
                    const std::string& data) {
  // The header takes 8 + 2 + 4 + 4 = 18 bytes. Neither the count nor the data offset is checked
  // against the records passed in; the tests of damaged files depend on being able to make them
  // disagree.
  std::string bytes = std::string("TLK V1  ") + le16(0) + le32(static_cast<uint32_t>(count)) +
                      le32(static_cast<uint32_t>(data_offset));
  for (const auto& r : records) bytes += record_bytes(r);
  return bytes + data;
}

// An entry as a test states it, without an offset: canonical_tlk works that out from the position
// in the list.
struct Text {
  uint16_t flags;
  std::string sound;  // at most 8
  int32_t volume;
  int32_t pitch;
  std::string text;
};

// The canonical file of these entries: texts in entry order, unshared.
std::string canonical_tlk(const std::vector<Text>& texts) {
  std::vector<Record> records;
  std::string data;
  for (const auto& t : texts) {
    // The offset is the size of the data so far, so the record must be made before its text is
    // appended. For the texts "a" and "bc" the offsets are 0 and 1, and an empty text gets the
    // offset at which the next one starts.
    records.push_back({t.flags, t.sound, t.volume, t.pitch, static_cast<int32_t>(data.size()),
                       static_cast<int32_t>(t.text.size())});
    data += t.text;
  }
  auto count = static_cast<int32_t>(texts.size());
  // The texts begin right behind the last record: at 44 for one entry, at 70 for two.
  return raw_tlk(count, 18 + 26 * count, records, data);
}

// Entries get flags 1, which tells them apart from entries made by append_strings, whose flags are
// 7.
StringTable table_of(const std::vector<std::string>& texts) {
  StringTable table;
  for (const auto& text : texts) table.push_back(TlkEntry{1, "", 0, 0, text});
  return table;
}

// Both variants are equal, as for a source that gave one text. With a female table such a string
// matches only where the female entry has this same text and sound.
LocalString local(const std::string& text, const std::string& sound = "") {
  return {text, sound, text, sound};
}

// --- Reading -------------------------------------------------------------------

TEST(TlkRead, FieldsOfEveryRecord) {
  TestRun t;
  // Values at the edges of the fields: flags 0xFFFF must come back as 65535 and not as -1, while
  // volume and pitch keep their sign. The sound of 8 characters has no NUL to stop at. The second
  // text holds a NUL, so its length is given explicitly here and must be taken from the record
  // when reading.
  std::string file = canonical_tlk({
      {0xFFFF, "ABCDEFGH", -1, 2147483647, "Hello\r\nthere"},
      {5, "SND", 100, -100, std::string("a\0b", 3)},
  });
  StringTable table = read_string_table(*t, "d.tlk", file);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0], (TlkEntry{0xFFFF, "ABCDEFGH", -1, 2147483647, "Hello\r\nthere"}));
  EXPECT_EQ(table[1], (TlkEntry{5, "SND", 100, -100, std::string("a\0b", 3)}));
  EXPECT_EQ(t.take_out(), "[d.tlk] 2 string entries\n");
}

TEST(TlkRead, SoundStopsAtTheFirstNul) {
  TestRun t;
  // The length 8 keeps the bytes after the NUL in the field; from the bare literal only "AB" would
  // be stored and the test would show nothing. The data offset 44 is 18 + 26.
  std::string file = raw_tlk(1, 44, {{1, std::string("AB\0CDEFG", 8), 0, 0, 0, 1}}, "x");
  EXPECT_EQ(read_string_table(*t, "d.tlk", file)[0].sound, "AB");
}

TEST(TlkRead, ZeroEntriesGiveOneDefaultEntryThatIsWrittenBack) {
  TestRun t;
  StringTable table = read_string_table(*t, "e.tlk", raw_tlk(0, 18, {}, ""));
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0], (TlkEntry{0, "", 0, 0, "<NO TEXT>"}));
  EXPECT_EQ(t.take_out(), "[e.tlk] 0 string entries\n[e.tlk] creating default entry #0\n");
  // The default entry is an ordinary one from here on, so the file written has a count of 1 and
  // differs from the file of 0 entries that was read.
  EXPECT_EQ(string_table_bytes(table), canonical_tlk({{0, "", 0, 0, "<NO TEXT>"}}));
}

TEST(TlkRead, WrongSignatureFailsWithoutOtherMessages) {
  // The first two are shorter than the signature itself (0 and 7 bytes). They must count as a
  // wrong signature, not as a header that is too short. The last one shows that case matters.
  const std::string cases[] = {"", "TLK V1 ", "TLK V2  " + std::string(10, '\0'),
                               "tlk v1  " + std::string(10, '\0')};
  for (const auto& contents : cases) {
    TestRun t;
    try {
      read_string_table(*t, "d.tlk", contents);
      ADD_FAILURE() << "accepted " << contents;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "not a valid TLK file (wrong sig)");
    }
    // The "ERROR unmarshaling" line belongs to refusals made after the signature was accepted.
    EXPECT_EQ(t.take_out(), "");
  }
}

TEST(TlkRead, UntrustworthyHeadersAreRefused) {
  struct Case { std::string contents; std::string message; };
  // The first case ends after the count: 8 + 2 + 4 = 14 bytes. In the fourth, 18 + 26 + 13 = 57
  // bytes leave 39 for records, which is one whole record of 26. The lowest 32-bit number is
  // written as -2147483647 - 1 because its digits alone do not fit an int. With the largest count,
  // 26 times the count does not fit 32 bits, yet the refusal must still name the right numbers.
  const Case cases[] = {
      {std::string("TLK V1  ") + le16(0) + le32(1), "[d.tlk] is too short for a TLK header: 14 bytes"},
      {raw_tlk(-1, 18, {}, ""), "[d.tlk] has a negative number of string entries: -1"},
      {raw_tlk(-2147483647 - 1, 18, {}, ""),
       "[d.tlk] has a negative number of string entries: -2147483648"},
      // Two records claimed, one and a half present.
      {raw_tlk(2, 70, {{}}, std::string(13, '\0')),
       "[d.tlk] claims 2 string entries, but its 57 bytes hold at most 1"},
      {raw_tlk(2147483647, 18, {}, ""),
       "[d.tlk] claims 2147483647 string entries, but its 18 bytes hold at most 0"},
  };
  for (const auto& c : cases) {
    TestRun t;
    try {
      read_string_table(*t, "d.tlk", c.contents);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message);
    }
    // The printed line says only which file failed and has no line break; the reason travels in
    // the Failure.
    EXPECT_EQ(t.take_out(), "ERROR unmarshaling TLK file [d.tlk]");
  }
}

TEST(TlkRead, TextsSharedPastTheBudgetAreRefused) {
  // 2000 entries on one 500000-byte text: a gigabyte of copies from 552 KB.
  const std::string shared = testing::tlk_sharing_one_text(2000, 500000);
  // Sharing as such is allowed: 8 entries on one text of 100000 characters add up to 800000, which
  // stays within the budget.
  const std::string few = testing::tlk_sharing_one_text(8, 100000);
  TestRun t;
  EXPECT_EQ(read_string_table(*t, "d.tlk", few).at(7).text, std::string(100000, 't'));
  // Drops the messages of the successful read, so that the last check sees those of the refused
  // one alone.
  t.take_out();
  try {
    read_string_table(*t, "d.tlk", shared);
    ADD_FAILURE() << "read the shared texts";
  } catch (const Failure& failure) {
    // The limit is 32 times the file size plus 1048576 bytes. For this file of about 552 KB that
    // is some 18.7 MB, while the lengths of its 2000 entries add up to 1000000000.
    EXPECT_EQ(failure.what(), "[d.tlk] would take more than " +
                                  std::to_string(32 * shared.size() + (1 << 20)) +
                                  " bytes of memory for its " + std::to_string(shared.size()) +
                                  " bytes: its records share their data too often");
  }
  EXPECT_EQ(t.take_out(), "ERROR unmarshaling TLK file [d.tlk]");
}

TEST(TlkRead, TextsOutsideTheFileAreEmptyAndLogged) {
  TestRun t;
  // Header and 6 records: data offset 174, 4 data bytes, 178 bytes in all.
  std::string file = raw_tlk(6, 174,
                             {
                                 {1, "", 0, 0, 999999, 0},          // length 0: empty, no message
                                 {1, "", 0, 0, 2, 3},               // past the end by one
                                 {1, "", 0, 0, 0, -1},              // negative length
                                 {1, "", 0, 0, -175, 2},            // before the file
                                 {1, "", 0, 0, 2147483647, 2147483647},  // sums overflow 32 bits
                                 {1, "", 0, 0, 1, 3},               // the last 3 bytes: fine
                             },
                             "WXYZ");
  // The size decides the borderline cases. Entry 1 would end at 174 + 2 + 3 = 179, one past the
  // end, and is emptied; entry 5 ends at 174 + 1 + 3 = 178 exactly and is read. Entry 3 would
  // start at 174 - 175 = -1.
  ASSERT_EQ(file.size(), 178u);
  StringTable table = read_string_table(*t, "d.tlk", file);
  ASSERT_EQ(table.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(table[i].text, "") << i;
  EXPECT_EQ(table[5].text, "XYZ");
  // Each message gives the data offset, the entry's text offset, its length and the file size.
  // Entry 0 is missing here although its offset is far outside, since a length of 0 has nothing to
  // read. The count comes last, after the messages about single entries.
  EXPECT_EQ(t.take_out(),
            "[d.tlk] error with string entry 1: 174 + 2 3 178\n"
            "[d.tlk] error with string entry 2: 174 + 0 -1 178\n"
            "[d.tlk] error with string entry 3: 174 + -175 2 178\n"
            "[d.tlk] error with string entry 4: 174 + 2147483647 2147483647 178\n"
            "[d.tlk] 6 string entries\n");
}

TEST(TlkRead, DataOffsetIsTakenFromTheHeader) {
  TestRun t;
  // The texts start 3 bytes after the records; offsets count from there.
  std::string file = raw_tlk(1, 47, {{1, "", 0, 0, 1, 2}}, "---abc");
  // The data offset is 18 + 26 + 3 = 47, so offset 1 means byte 48, the "b". A reader that assumed
  // the texts to start right after the records, at 44, would return "--" instead.
  EXPECT_EQ(read_string_table(*t, "d.tlk", file)[0].text, "bc");
}

// A table read from its open file, a piece at a time, is the table read from
// the same bytes in memory, with the same messages: texts in entry order or
// not, shared, outside the file, larger than the read window, and more
// records than one chunk.
TEST(TlkRead, FromAnOpenFileAsFromMemory) {
  std::vector<Record> many;
  std::string many_data;
  // 5,000 entries whose texts are stored back to front, every tenth one
  // shared with the entry before it, and one text of 1.5 MB in the middle.
  std::vector<std::string> many_texts;
  for (int i = 0; i < 5000; ++i) {
    many_texts.push_back(i == 2500 ? std::string(1536 * 1024, 'L') : "text " + std::to_string(i));
  }
  std::vector<int32_t> offsets(many_texts.size());
  // Walks from the last entry down to 0; the test comes before the decrement, which is what lets
  // an unsigned index stop. Entry 4999 thus lies at offset 0 and entry 4998 behind its 9
  // characters, at offset 9.
  for (size_t i = many_texts.size(); i-- > 0;) {
    offsets[i] = static_cast<int32_t>(many_data.size());
    many_data += many_texts[i];
  }
  for (size_t i = 0; i < many_texts.size(); ++i) {
    // Entry 9 takes both offset and length from entry 8, and so on for 19, 29 and the rest. Its
    // own text stays in the data, where no record points to it. The first such entry is 9, so i -
    // 1 never falls below 0.
    const size_t from = i % 10 == 9 ? i - 1 : i;
    many.push_back({1, "S" + std::to_string(i % 7), 0, 0, offsets[from],
                    static_cast<int32_t>(many_texts[from].size())});
  }
  const int32_t many_count = static_cast<int32_t>(many.size());
  // With three records the data starts at 18 + 3 x 26 = 96. In the case outside the file, which is
  // 100 bytes long, the first text would end at 104, the second would start at -1 and the third
  // ends exactly at 100. The last case gives the right data offset for 9 records, 18 + 9 x 26 =
  // 252, but holds one.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"in entry order", canonical_tlk({{1, "A", 1, 2, "first"}, {5, "", 0, 0, ""}, {7, "B", 3, 4, "third"}})},
      {"shared and out of order", raw_tlk(3, 96, {{1, "", 0, 0, 4, 3}, {1, "", 0, 0, 0, 4}, {1, "", 0, 0, 4, 3}}, "abcdxyz")},
      {"outside the file", raw_tlk(3, 96, {{1, "", 0, 0, 5, 3}, {1, "", 0, 0, -97, 2}, {1, "", 0, 0, 1, 3}}, "wxyz")},
      {"many, back to front", raw_tlk(many_count, 18 + 26 * many_count, many, many_data)},
      {"no entries", raw_tlk(0, 18, {}, "")},
      {"wrong signature", "TLK V2  and more"},
      {"header cut short", std::string("TLK V1  ") + le16(0) + le32(3)},
      {"more records than the file holds", raw_tlk(9, 252, {{1, "", 0, 0, 0, 1}}, "x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("d.tlk", c.bytes);
    TestRun from_memory;
    TestRun from_file;
    // Stays empty when the read from memory is refused, which is how the second half knows which
    // outcome to demand from the open file.
    std::optional<StringTable> expected;
    std::string expected_failure;
    try {
      expected = read_string_table(*from_memory, "d.tlk", c.bytes);
    } catch (const Failure& failure) {
      expected_failure = failure.what();
    }
    auto file = (*from_file).fs.open_input("d.tlk");
    try {
      StringTable table =
          read_string_table(*from_file, "d.tlk", *file, static_cast<int64_t>(c.bytes.size()));
      // Success here needs success from memory, and the handler below demands the reverse, so the
      // two readers cannot differ in what they refuse without failing the test.
      ASSERT_TRUE(expected);
      EXPECT_TRUE(table == *expected);
    } catch (const Failure& failure) {
      EXPECT_FALSE(expected);
      EXPECT_EQ(failure.what(), expected_failure);
    }
    // Compared after failures as well, since the messages printed before a refusal must agree too.
    EXPECT_EQ(from_file.take_out(), from_memory.take_out());
  }
}

TEST(TlkRead, EntriesOfOneSpanShareItsText) {
  // Entries 0 and 2 point at the same bytes, entry 1 into them, entry 3 at
  // the same start with another length; entry 4 follows on.
  const std::string bytes = raw_tlk(5, 148,
                                    {{1, "", 0, 0, 0, 5},
                                     {1, "", 0, 0, 1, 3},
                                     {1, "", 0, 0, 0, 5},
                                     {1, "", 0, 0, 0, 2},
                                     {1, "", 0, 0, 5, 3}},
                                    "HelloBye");
  TestRun run;
  const StringTable table = read_string_table(*run, "d.tlk", bytes);
  ASSERT_EQ(table.size(), 5u);
  const char* texts[] = {"Hello", "ell", "Hello", "He", "Bye"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(table[i].text, texts[i]) << i;
  // Compares addresses, as equal contents would not show that the span was read once. Entries 1
  // and 3 overlap it but differ in offset or length, so nothing is required of their storage.
  EXPECT_EQ(table[2].text.data(), table[0].text.data());  // one copy of the shared span
}

TEST(TlkRead, FemaleTableSharesTheMaleTextsItRepeats) {
  const std::string male_bytes =
      canonical_tlk({{1, "", 0, 0, "same"}, {1, "", 0, 0, "He went"}, {1, "", 0, 0, ""}});
  // Entry 2 has a text where the male one has none, entry 3 has no male
  // counterpart at all, and the sound takes no part in sharing the text.
  const std::string female_bytes = canonical_tlk({{1, "SND", 0, 0, "same"},
                                                  {1, "", 0, 0, "She went"},
                                                  {1, "", 0, 0, "x"},
                                                  {1, "", 0, 0, "same"}});
  TempDir dir;
  dir.write("m.tlk", male_bytes);
  dir.write("f.tlk", female_bytes);
  TestRun run;
  // Reads through the open-file overload, the one that accepts a table to share with.
  auto read = [&](const char* name, int64_t size, const StringTable* like) {
    auto file = (*run).fs.open_input(name);
    return read_string_table(*run, name, *file, size, like);
  };
  // The male table has to be complete first, because the female read looks up its entry at the
  // same strref.
  const StringTable male = read("m.tlk", static_cast<int64_t>(male_bytes.size()), nullptr);
  const StringTable female = read("f.tlk", static_cast<int64_t>(female_bytes.size()), &male);
  // The overload for memory takes no table to share with, so this shows that sharing changes where
  // the bytes live and not what the entries hold.
  EXPECT_TRUE(female == read_string_table(*run, "f.tlk", female_bytes));
  EXPECT_EQ(female[0].text.data(), male[0].text.data());  // the same bytes, not a copy
  EXPECT_EQ(female[1].text, "She went");
  EXPECT_EQ(female[2].text, "x");
  // Here the male table has no strref 3, although "same" exists at 0: the comparison goes by
  // strref, and reading must not run past the end of the shorter table. Only the content is
  // checked.
  EXPECT_EQ(female[3].text, "same");
  EXPECT_EQ(female[0].sound, "SND");
}

// --- Writing -------------------------------------------------------------------

TEST(TlkWrite, CanonicalFileRoundTrips) {
  TestRun t;
  // The empty text in the middle has offset 5 and length 0, and the third text starts at offset 5
  // as well. Flags 0x8003 have the top bit set, which must survive reading and writing as an
  // unsigned value.
  std::string file = canonical_tlk({
      {1, "", 0, 0, "first"},
      {7, "EIGHTCHR", -5, 12, ""},
      {0x8003, "S1", 3, -3, "third\nline"},
  });
  EXPECT_EQ(string_table_bytes(read_string_table(*t, "d.tlk", file)), file);
}

TEST(TlkWrite, OutOfOrderAndSharedTextsAreStoredInEntryOrder) {
  TestRun t;
  // Entry 0 is stored after entry 1, entry 2 shares entry 0's bytes, and the
  // data has bytes no entry uses.
  std::string file = raw_tlk(3, 96,
                             {{1, "", 0, 0, 6, 5}, {2, "", 0, 0, 0, 3}, {3, "", 0, 0, 6, 5}},
                             "one...zeroX");
  // The data holds "one" at 0, three unused bytes at 3 and "zeroX" at 6. Written back, the offsets
  // become 0, 5 and 8: the dots are gone and the shared text is stored twice, so 11 bytes of data
  // turn into 13.
  StringTable table = read_string_table(*t, "d.tlk", file);
  EXPECT_EQ(string_table_bytes(table), canonical_tlk({
                                           {1, "", 0, 0, "zeroX"},
                                           {2, "", 0, 0, "one"},
                                           {3, "", 0, 0, "zeroX"},
                                       }));
}

TEST(TlkWrite, SoundIsCutToEightCharacters) {
  // The table may hold a longer name than the format has room for, and the cut happens on
  // encoding. A name of exactly 8 fills the field and leaves no NUL.
  StringTable table = {{7, "TOOLONGNAME", 0, 0, "a"}, {7, "EXACTLY8", 0, 0, "b"}};
  EXPECT_EQ(string_table_bytes(table), canonical_tlk({
                                           {7, "TOOLONGN", 0, 0, "a"},
                                           {7, "EXACTLY8", 0, 0, "b"},
                                       }));
}

TEST(TlkWrite, EmptyTableHasNoEntries) {
  // The data offset is 18 even with nothing behind it. This file does not read back as an empty
  // table: the reader would give it the one default entry.
  EXPECT_EQ(string_table_bytes(empty_string_table()), raw_tlk(0, 18, {}, ""));
}

TEST(TlkWrite, WritesClosesReportsAndTimes) {
  TempDir dir;
  TestRun t;
  // Texts of a few hundred kilobytes to a few megabytes, so that large
  // tables are covered whatever pieces the writer cuts its output into.
  const std::vector<std::string> texts = {"a", std::string(600000, 'x'), std::string(600000, 'y'),
                                          std::string(1500000, 'z'), "bc"};
  std::vector<Text> expected;
  for (const auto& text : texts) expected.push_back({1, "", 0, 0, text});
  auto out = t->fs.open_output("out.tlk", platform::WriteMode::kReplace);
  write_string_table(*t, "out.tlk", table_of(texts), *out);
  // No close is needed before this, since write_string_table closes the file itself. With kReplace
  // the target holds the new contents only from then on.
  const std::string written = t->fs.read_file("out.tlk");
  // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(written == canonical_tlk(expected));
  EXPECT_EQ(t.take_out(), "[out.tlk] created, 5 string entries\n");

  // Done for its timing phase alone; the loop below looks for the phases of writing and reading in
  // the same run, in whatever order they were recorded.
  read_string_table(*t, "out.tlk", written);
  std::vector<std::string> phases;
  for (const auto& child : t->stats.root.children) phases.push_back(child->name);
  for (const char* label : {"marshal TLK", "saving files", "unmarshal TLK"}) {
    EXPECT_NE(std::find(phases.begin(), phases.end(), label), phases.end()) << label;
  }
}

TEST(TlkWrite, RecordsOfManyEntries) {
  // 60,000 records take more than a megabyte, whatever pieces the writer
  // cuts its output into.
  TempDir dir;
  TestRun t;
  StringTable table;
  std::vector<Text> expected;
  for (int i = 0; i < 60000; ++i) {
    // 60000 x 26 is 1560000 bytes of records. Volume and pitch are i and -i, so a record lost,
    // repeated or moved where two blocks meet would show. The longest sound, such as "SND995", has
    // 6 characters and is never cut.
    Text text{static_cast<uint16_t>(i % 8), i % 5 == 0 ? "SND" + std::to_string(i % 1000) : "",
              i, -i, i % 3 == 0 ? "" : "text " + std::to_string(i)};
    expected.push_back(text);
    table.push_back({text.flags, text.sound, text.volume, text.pitch, text.text});
  }
  auto out = t->fs.open_output("many.tlk", platform::WriteMode::kReplace);
  write_string_table(*t, "many.tlk", table, *out);
  EXPECT_TRUE(t->fs.read_file("many.tlk") == canonical_tlk(expected));
  EXPECT_EQ(t.take_out(), "[many.tlk] created, 60000 string entries\n");
}

// --- Display -------------------------------------------------------------------

TEST(TlkDisplay, Forms) {
  StringTable table = {{1, "", 0, 0, "Plain"},
                       {3, "SOUND1", 0, 0, "Voiced"},
                       {1, "", 0, 0, "Two\r\nlines\n\n"}};
  struct Case { int32_t strref; const char* text; const char* one_line; };
  const Case cases[] = {
      {0, "~Plain~", "~Plain~"},
      {1, "~Voiced~ [SOUND1]", "~Voiced~ [SOUND1]"},
      {2, "~Two\r\nlines\n\n~", "~Twolines~"},
      {-1, "<Invalid Strref -1>", "<Invalid Strref -1>"},
      {3, "<Invalid Strref 3>", "<Invalid Strref 3>"},
  };
  for (const auto& c : cases) {
    // Strref 3 equals the table size and is the first one outside. On one line the breaks are
    // removed and not replaced by spaces, so "Two" and "lines" run together, and those at the end
    // go as well.
    EXPECT_EQ(display_text(table, c.strref), c.text) << c.strref;
    EXPECT_EQ(display_text_one_line(table, c.strref), c.one_line) << c.strref;
    EXPECT_EQ(display_text_optional(&table, c.strref), c.text) << c.strref;
  }
  EXPECT_EQ(display_text_optional(nullptr, 0), "");
}

// --- Finding an existing text --------------------------------------------------

TEST(TlkFind, IndexFindsTheHighestAndTheScanTheLowest) {
  StringTable male = table_of({"a", "b", "c", "d", "e", "same", "f", "g", "h", "same", "i"});
  // Both copies get the sound, so that text and sound match at 5 and at 9 and the result shows the
  // direction of each search.
  male[5].sound = male[9].sound = "SND";
  TextIndex index = build_text_index(male);
  EXPECT_EQ(candidates(index, "same"), (std::vector<int32_t>{9, 5}));
  EXPECT_EQ(find_text(local("same", "SND"), male, nullptr, index), 9);
  EXPECT_EQ(find_text_scan(local("same", "SND"), male, nullptr), 5);
  // 0 is an ordinary result; a miss is reported by NotFound and not by a special number.
  EXPECT_EQ(find_text(local("a"), male, nullptr, index), 0);

  // The sound and the case of the text count.
  for (const LocalString& missing : {local("same"), local("same", "snd"), local("Same", "SND"),
                                     local("absent")}) {
    EXPECT_THROW(find_text(missing, male, nullptr, index), NotFound) << missing.male_text;
    EXPECT_THROW(find_text_scan(missing, male, nullptr), NotFound) << missing.male_text;
  }
}

TEST(TlkFind, FemaleVariantMustMatchWhenThereIsAFemaleTable) {
  StringTable male = table_of({"x", "hello", "hello"});
  StringTable female = table_of({"x", "hello (f)", "hallo"});
  TextIndex index = build_text_index(male);
  LocalString gendered = {"hello", "", "hello (f)", ""};
  LocalString plain = local("hello");

  // The index offers strref 2 first. Its male text fits but its female text is "hallo", so the
  // search must go on to 1 instead of giving up.
  EXPECT_EQ(find_text(gendered, male, &female, index), 1);
  EXPECT_EQ(find_text_scan(gendered, male, &female), 1);
  // The male text occurs twice, but no female entry reads "hello", so neither is a match.
  EXPECT_THROW(find_text(plain, male, &female, index), NotFound);
  EXPECT_THROW(find_text_scan(plain, male, &female), NotFound);
  // Without a female table only the male pair is compared.
  EXPECT_EQ(find_text(plain, male, nullptr, index), 2);
  // The female half of the request is ignored here, and strref 1 is simply the lowest "hello".
  EXPECT_EQ(find_text_scan(gendered, male, nullptr), 1);

  // The female sound counts as well.
  female[1].sound = "FSND";
  EXPECT_THROW(find_text(gendered, male, &female, index), NotFound);
  EXPECT_EQ(find_text(LocalString{"hello", "", "hello (f)", "FSND"}, male, &female, index), 1);
}

TEST(TlkFind, EntryWithoutFemaleVariantDoesNotMatch) {
  StringTable male = table_of({"a", "b", "b"});
  StringTable female = table_of({"a", "b"});  // one short
  TextIndex index = build_text_index(male);
  // Strref 2 has the right male text but lies outside the female table, so it is passed over for
  // 1.
  EXPECT_EQ(find_text(local("b"), male, &female, index), 1);
  // Now both strrefs with "b" lie past the end of the female table. They have to count as no
  // match, and the table must not be read there.
  female.pop_back();
  EXPECT_THROW(find_text(local("b"), male, &female, index), NotFound);
  EXPECT_THROW(find_text_scan(local("b"), male, &female), NotFound);
}

TEST(TlkFind, StaleIndexCandidatesAreCheckedAgainstTheTable) {
  StringTable male = table_of({"t", "t", "t"});
  TextIndex index = build_text_index(male);
  // Changed behind the index's back, without set_string, so the index still lists 2, 1 and 0 for
  // "t". Strref 2 is turned away because its text is no longer "t".
  male[2].text = "changed";
  EXPECT_EQ(find_text(local("t"), male, nullptr, index), 1);
  // The index still names strrefs 2 and 1, which the table has lost. The search must check the
  // range before it looks at an entry, and then reaches 0.
  male.resize(1);
  EXPECT_EQ(find_text(local("t"), male, nullptr, index), 0);
}

// The same answers as a scan for the highest match, for every text of a
// table with many repeated texts, before and after appending enough strings
// to outgrow the index's buckets several times.
TEST(TlkFind, IndexAgreesWithTheTableAcrossAppends) {
  // Gives at most 23 different texts, "text 0" to "text 22", with "text 0" far more often than the
  // others: 7 and 14 map to it, and so does 23. "text 7" first appears at 30, among the appended
  // strings.
  auto text_of = [](int i) { return "text " + std::to_string(i % 7 == 0 ? 0 : i % 23); };
  // The expected answer, found by walking the table from its end without the index. Comparing the
  // text is enough, since all sounds here are empty.
  auto highest = [](const StringTable& table, const std::string& text) {
    for (size_t i = table.size(); i-- > 0;) {
      if (table[i].text == text) return static_cast<int32_t>(i);
    }
    return int32_t{-1};
  };
  TestRun t;
  LoadedGame game;
  // With 20 strrefs the index needs at least 32 buckets, and with the 300 after the append at
  // least 512, so the old entries have to be found again after the buckets change.
  for (int i = 0; i < 20; ++i) game.male.push_back({0, "", 0, 0, text_of(i)});
  game.text_index = build_text_index(game.male);
  std::vector<std::pair<LocalString, int32_t>> queued;
  for (int i = 20; i < 300; ++i) queued.push_back({local(text_of(i)), i});
  append_strings(*t, game, queued);
  ASSERT_EQ(game.male.size(), 300u);
  // Takes in the 20 strrefs indexed at first and 20 of the appended ones.
  for (int i = 0; i < 40; ++i) {
    std::string text = text_of(i);
    EXPECT_EQ(find_text(local(text), game.male, nullptr, game.text_index), highest(game.male, text))
        << text;
    std::vector<int32_t> found = candidates(game.text_index, text);
    // Ascending when read backwards means highest first.
    EXPECT_TRUE(std::is_sorted(found.rbegin(), found.rend())) << text;
    // Strref i itself must be listed exactly once; growing the index may neither lose it nor add
    // it again.
    EXPECT_EQ(std::count(found.begin(), found.end(), i), 1) << text;
  }
  // The remainder by 23 never exceeds 22, so this text is not in the table.
  EXPECT_THROW(find_text(local("text 23"), game.male, nullptr, game.text_index), NotFound);
}

// --- Changing the loaded tables ------------------------------------------------

TEST(TlkNewEntries, FlagsSevenAndBothVariants) {
  // The order is male text, male sound, female text, female sound, while an entry has its sound
  // before its text.
  auto [male, female] = entries_for_new_text({"He", "HSND", "She", "SSND"});
  EXPECT_EQ(male, (TlkEntry{7, "HSND", 0, 0, "He"}));
  EXPECT_EQ(female, (TlkEntry{7, "SSND", 0, 0, "She"}));
}

TEST(TlkAppend, NewEntriesInQueueOrderWithIndexAndFlags) {
  TestRun t;
  LoadedGame game;
  game.male = table_of({"zero", "one"});
  game.female = table_of({"zero f", "one f"});
  game.text_index = build_text_index(game.male);

  // The table has 2 entries, so the queue must be numbered from 2.
  append_strings(*t, game,
                 {{{"two", "S2", "two f", "S2F"}, 2}, {local("one"), 3}, {local("four!"), 4}});
  // The characters are those of the male texts: 3 + 3 + 5 = 11. The female texts are not counted.
  EXPECT_EQ(t.take_out(), "11 characters, 3 entries added to DIALOG.TLK\n");
  ASSERT_EQ(game.male.size(), 5u);
  ASSERT_EQ(game.female->size(), 5u);
  EXPECT_EQ(game.male[2], (TlkEntry{7, "S2", 0, 0, "two"}));
  EXPECT_EQ(game.female->at(2), (TlkEntry{7, "S2F", 0, 0, "two f"}));
  // "one" was already at strref 1 and is appended all the same. Avoiding repeats is the caller's
  // task, through find_text before a string is queued.
  EXPECT_EQ(game.male[3].text, "one");
  EXPECT_EQ(game.female->at(3).text, "one");
  EXPECT_EQ(game.male[4].text, "four!");
  EXPECT_TRUE(game.male_modified);
  EXPECT_TRUE(game.female_modified);
  // The index covers old and new entries, each list highest first.
  EXPECT_EQ(candidates(game.text_index, "one"), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(candidates(game.text_index, "zero"), (std::vector<int32_t>{0}));
  EXPECT_EQ(find_text(local("four!"), game.male, game.female_table(), game.text_index), 4);
}

TEST(TlkAppend, WithoutFemaleTableOnlyTheMaleTableChanges) {
  TestRun t;
  LoadedGame game;
  // Starts from an empty table and an index without buckets, so the first strref is 0 and the
  // index has to be set up by the append.
  append_strings(*t, game, {{local("first"), 0}});
  EXPECT_EQ(game.male, (StringTable{{7, "", 0, 0, "first"}}));
  EXPECT_FALSE(game.female.has_value());
  EXPECT_TRUE(game.male_modified);
  EXPECT_FALSE(game.female_modified);
  EXPECT_EQ(candidates(game.text_index, "first"), (std::vector<int32_t>{0}));
}

TEST(TlkAppend, StrrefsThatDoNotContinueTheTableChangeNothing) {
  TestRun t;
  LoadedGame game;
  game.male = table_of({"zero"});
  game.female = table_of({"zero"});
  // The first string has the right strref and the second skips 2. Since the table must stay as it
  // was, all the strrefs have to be checked before the first entry is added.
  EXPECT_THROW(append_strings(*t, game, {{local("a"), 1}, {local("b"), 3}}), Failure);
  // Strref 0 is taken, and an append must not replace an entry.
  EXPECT_THROW(append_strings(*t, game, {{local("a"), 0}}), Failure);
  EXPECT_EQ(game.male.size(), 1u);
  EXPECT_EQ(game.female->size(), 1u);
  EXPECT_FALSE(game.male_modified);
  EXPECT_FALSE(game.female_modified);
}

TEST(TlkSetString, ReplacesBothVariantsButNotTheIndex) {
  TestRun t;
  LoadedGame game;
  game.male = table_of({"a", "b"});
  game.female = table_of({"a f", "b f"});
  game.text_index = build_text_index(game.male);
  set_string(*t, game, 1, {3, "M", 1, 2, "new"}, {3, "F", 1, 2, "new f"});
  EXPECT_EQ(game.male[1], (TlkEntry{3, "M", 1, 2, "new"}));
  EXPECT_EQ(game.female->at(1), (TlkEntry{3, "F", 1, 2, "new f"}));
  EXPECT_TRUE(game.male_modified);
  EXPECT_TRUE(game.female_modified);
  // The index still knows entry 1 as "b". Searches stay correct in that they check the table, but
  // the new text cannot be found through the index until an append rebuilds it.
  EXPECT_TRUE(candidates(game.text_index, "new").empty());
  EXPECT_EQ(candidates(game.text_index, "b"), (std::vector<int32_t>{1}));
  EXPECT_EQ(t.take_out(), "");
}

TEST(TlkSetString, ReplacedTextIsFoundUnderItsNewTextOnceStringsAreAppended) {
  TestRun t;
  LoadedGame game;
  game.male = table_of({"a", "b", "c"});
  game.text_index = build_text_index(game.male);
  // There is no female table here, so the empty female entry is not used.
  set_string(*t, game, 1, {0, "", 0, 0, "new"}, {});
  // Until the next append the index is as it was: "b" leads to an entry
  // that no longer has it, "new" to nothing.
  EXPECT_THROW(find_text(local("b"), game.male, nullptr, game.text_index), NotFound);
  EXPECT_THROW(find_text(local("new"), game.male, nullptr, game.text_index), NotFound);

  // set_string marked the index stale, so this append rebuilds it from the whole table. Adding
  // just strrefs 3 and 4 would leave "new" unfindable.
  append_strings(*t, game, {{local("d"), 3}, {local("b"), 4}});
  t.take_out();
  EXPECT_EQ(find_text(local("new"), game.male, nullptr, game.text_index), 1);
  // Strref 1 is gone from the list, where an index that was only extended would give 4 and 1.
  EXPECT_EQ(candidates(game.text_index, "b"), (std::vector<int32_t>{4}));
  EXPECT_EQ(find_text(local("d"), game.male, nullptr, game.text_index), 3);
  EXPECT_EQ(find_text(local("c"), game.male, nullptr, game.text_index), 2);
  EXPECT_FALSE(game.text_index.stale);

  // A second replacement and append work the same way.
  set_string(*t, game, 3, {0, "", 0, 0, "a"}, {});
  append_strings(*t, game, {{local("e"), 5}});
  // Entry 3, appended as "d" in the first round, now stands under "a" beside entry 0, which shows
  // that the stale mark is set anew after it was cleared.
  EXPECT_EQ(candidates(game.text_index, "a"), (std::vector<int32_t>{3, 0}));
  EXPECT_TRUE(candidates(game.text_index, "d").empty());
  EXPECT_EQ(find_text(local("e"), game.male, nullptr, game.text_index), 5);
}

TEST(TlkSetString, OutOfRangeFailsAndChangesNothing) {
  // 2 is the size of the table, hence the first strref outside it; -1 would become a huge index if
  // it were converted to unsigned unchecked.
  for (int32_t strref : {2, -1, 1000}) {
    TestRun t;
    LoadedGame game;
    game.male = table_of({"a", "b"});
    game.female = table_of({"a", "b"});
    try {
      set_string(*t, game, strref, {}, {});
      ADD_FAILURE() << strref;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "SET_STRING out of range");
    }
    // The second number of the range is the table size, so the highest strref accepted is one
    // less, here 1. The message is printed in addition to the Failure, whose text does not name
    // the strref.
    EXPECT_EQ(t.take_out(), "SET_STRING " + std::to_string(strref) + " out of range 0 -- 2\n");
    EXPECT_EQ(game.male, table_of({"a", "b"}));
    EXPECT_EQ(*game.female, table_of({"a", "b"}));
    EXPECT_FALSE(game.male_modified);
    EXPECT_FALSE(game.female_modified);
  }
}

}  // namespace
}  // namespace orvex
