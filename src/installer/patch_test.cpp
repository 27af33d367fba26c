// Tests of patch.h: every patch on contents the tests lay out byte by byte,
// the failures of accesses outside the contents, the replacement template,
// compiled-script blocks and the bounds of runaway loops.
#include "installer/patch.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/util_failure.h"
#include "fixtures/installer_game.h"
#include "installer/var.h"
#include "texts/translations.h"

namespace orvex {
namespace {

using testing::InstallerGame;

// `n` bytes 0, 1, 2, ... (mod 256).
std::string counting(size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(i & 0xFF);
  return bytes;
}

// `bytes` written over `at`.
std::string with(std::string contents, size_t at, const std::string& bytes) {
  // The same length is removed and put in, so the contents keep their size as long as `at` plus
  // the length stays inside them. Nearer the end, replace would clip the removed part and the
  // string would grow.
  contents.replace(at, bytes.size(), bytes);
  return contents;
}

// Low byte first: le(0xCAFE, 4) is FE CA 00 00. Bytes above `size` are dropped, and `size` may be
// at most 4, since shifting a 32-bit value by 32 is undefined.
std::string le(uint32_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// The patches of a COPY written as TP2 source.
std::vector<tp2::Patch> parse_patches(InstallerGame& g, const std::string& patches) {
  // The parser's own line is no output of the patches.
  std::string printed = g.take_out();
  // Patches parse only inside an action, so a COPY with placeholder names is put around them;
  // at(0) and std::get throw if the source did not yield a CopySpec first.
  auto actions = g.actions("COPY ~in~ ~out~ " + patches);
  // The output that was pending before the parse went into `printed` and is put back below, so a
  // test's next take_out still sees it without the parser's line.
  g.take_out();
  g.t.out << printed;
  return std::get<tp2::CopySpec>(actions.at(0).kind).patches;
}

// The contents after the patches, or nullopt when they fail; `error` gets
// the failure's text.
std::optional<std::string> patch(InstallerGame& g, const std::string& patches,
                                 std::string contents, std::string* error = nullptr,
                                 const PatchLimits& limits = {}) {
  // Parsing stays outside the try: a mistake in a test's own patch source then ends the test
  // instead of passing for an expected failure of the patch.
  std::vector<tp2::Patch> list = parse_patches(g, patches);
  try {
    apply_patches(*g.t, g.game, contents, list, limits);
    return contents;
  } catch (const Failure& failure) {
    // Written on failure only; after a success the caller's string keeps whatever it held.
    if (error) *error = failure.what();
    return std::nullopt;
  }
}

struct Case {
  const char* patches;
  std::string before;
  std::optional<std::string> after;  // nullopt: the patch fails
  const char* error = "";            // part of the failure's text
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A new game for each row keeps variables set and strings queued by one row from reaching the
    // next.
    InstallerGame g;
    std::string error;
    std::optional<std::string> after = patch(g, c.patches, c.before, &error);
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the patch
    // source in the message tells which row it was.
    EXPECT_EQ(after, c.after) << c.patches;
    if (!c.after) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.patches << ": " << error;
    }
  }
}

TEST(Patches, WritesOfNumbersAndText) {
  // In 16 bytes the last offsets that fit are 12 for a long, 14 for a short and 15 for a byte; the
  // rows stand on both sides of these edges. Values are treated differently by width: WRITE_SHORT
  // keeps the low 16 bits, so 65536 writes 0, while WRITE_BYTE refuses 256 and -1. NAME1 stands
  // for 8, but NAME10 is no number.
  const std::string z(16, '\0');
  check_cases({
      {"WRITE_LONG 4 0x11223344", z, with(z, 4, le(0x11223344, 4))},
      {"WRITE_LONG 12 ~-2~", z, with(z, 12, "\xFE\xFF\xFF\xFF")},
      {"WRITE_LONG 0x10 1 + 2 * 3", std::string(20, '\0'), with(std::string(20, '\0'), 16, le(7, 4))},
      {"WRITE_SHORT 0 65536", counting(4), with(counting(4), 0, le(0, 2))},
      {"WRITE_SHORT 14 0x1234", z, with(z, 14, "\x34\x12")},
      {"WRITE_SHORT NAME1 ~-1~", z, with(z, 8, "\xFF\xFF")},
      {"WRITE_BYTE 15 255", z, with(z, 15, "\xFF")},
      {"WRITE_BYTE 0 0", counting(3), with(counting(3), 0, std::string(1, '\0'))},
      {"WRITE_ASCII 2 ~abc~", z, with(z, 2, "abc")},
      {"WRITE_ASCII 13 ~abc~", z, with(z, 13, "abc")},
      {"WRITE_ASCII 16 ~~", z, z},
      {"SET x = 5 WRITE_LONG 0 ~%x%~", z, with(z, 0, le(5, 4))},
      // Later patches see earlier ones; writes are in list order.
      {"WRITE_LONG 0 0x01010101 WRITE_BYTE 1 9", z, with(z, 0, "\x01\x09\x01\x01")},
      // Outside the contents, and values out of range.
      {"WRITE_LONG 13 1", z, std::nullopt, "WRITE_LONG at offset 13: 4 byte(s) outside the 16 bytes"},
      {"WRITE_LONG ~-1~ 1", z, std::nullopt, "offset -1"},
      {"WRITE_SHORT 15 1", z, std::nullopt, "WRITE_SHORT at offset 15"},
      {"WRITE_BYTE 16 1", z, std::nullopt, "WRITE_BYTE at offset 16"},
      {"WRITE_BYTE 0 256", z, std::nullopt, "256 is not a byte value"},
      {"WRITE_BYTE 0 ~-1~", z, std::nullopt, "-1 is not a byte value"},
      {"WRITE_ASCII 14 ~abc~", z, std::nullopt, "WRITE_ASCII at offset 14: 3 byte(s)"},
      {"WRITE_LONG 0 1", "", std::nullopt, "outside the 0 bytes"},
      {"WRITE_SHORT NAME10 1", z, std::nullopt, "Not An Integer"},
      {"WRITE_LONG 0 ~%never_set%~", z, std::nullopt, "Not An Integer"},
  });
}

TEST(Patches, InsertAndDeleteStayInsideTheContents) {
  // With 8 bytes, offset 8 is still valid: inserting there appends, and deleting zero bytes there
  // does nothing. Offset 9 fails even for an insert. The huge counts must be refused before
  // anything is allocated or erased, the insert by the size limit and the delete by the range
  // check.
  const std::string c = counting(8);
  check_cases({
      {"INSERT_BYTES 2 3", c, c.substr(0, 2) + std::string(3, '\0') + c.substr(2)},
      {"INSERT_BYTES 8 2", c, c + std::string(2, '\0')},
      {"INSERT_BYTES 0 0", c, c},
      {"INSERT_BYTES 0 4", "", std::string(4, '\0')},
      {"DELETE_BYTES 2 3", c, c.substr(0, 2) + c.substr(5)},
      {"DELETE_BYTES 0 8", c, ""},
      {"DELETE_BYTES 8 0", c, c},
      {"INSERT_BYTES 9 1", c, std::nullopt, "INSERT_BYTES at offset 9"},
      {"INSERT_BYTES ~-1~ 1", c, std::nullopt, "INSERT_BYTES at offset -1"},
      {"INSERT_BYTES 0 ~-1~", c, std::nullopt, "the count -1 is negative"},
      {"INSERT_BYTES 0 0x7FFFFFFF", c, std::nullopt, "would grow past the limit of 67108864 bytes"},
      {"DELETE_BYTES 6 3", c, std::nullopt, "DELETE_BYTES at offset 6: 3 byte(s)"},
      {"DELETE_BYTES 0 ~-1~", c, std::nullopt, "the count -1 is negative"},
      {"DELETE_BYTES 0 0x7FFFFFFF", c, std::nullopt, "DELETE_BYTES at offset 0"},
  });
}

// The READ_* patches run on the unpatched contents before any other patch.
TEST(Patches, ReadsSeeTheUnpatchedContents) {
  InstallerGame g;
  // The long at offset 16 is in `v` before the first write clears it, and the second write puts it
  // at offset 20, so the value ends up moved by four bytes.
  std::string contents = std::string(16, '\0') + le(0xCAFE, 4) + std::string(4, '\0');
  auto after = patch(g, "READ_LONG 0x10 v WRITE_LONG 0x10 0 WRITE_LONG 0x14 ~%v%~", contents);
  EXPECT_EQ(after, std::string(20, '\0') + le(0xCAFE, 4));

  // One row of bytes serves all widths: FF read as a byte is 255, FF FF as a short is 65535, and
  // four FF as a long are -1. The 80 at offset 4 reads as 128, not -128.
  std::string signs = "\xFF\xFF\xFF\xFF\x80";
  // ASSERT, because the variables checked below exist only if the reads succeeded.
  ASSERT_TRUE(patch(g, "READ_BYTE 0 b READ_SHORT 0 s READ_LONG 0 l READ_BYTE 4 top", signs));
  EXPECT_EQ(variable_value(*g.t, "b"), "255");  // unsigned
  EXPECT_EQ(variable_value(*g.t, "s"), "65535");  // unsigned
  EXPECT_EQ(variable_value(*g.t, "l"), "-1");  // signed
  EXPECT_EQ(variable_value(*g.t, "top"), "128");

  // Each read leaves the 5 bytes: a long at 2 and a short at 4 would both end at 6, a byte at 5
  // starts past the last one, and a negative offset lies before the first.
  for (const char* outside : {"READ_LONG 2 v", "READ_SHORT 4 v", "READ_BYTE 5 v", "READ_BYTE ~-3~ v"}) {
    std::string error;
    EXPECT_FALSE(patch(g, outside, signs, &error)) << outside;
    EXPECT_NE(error.find("at offset"), std::string::npos) << error;
  }
  std::string error;
  patch(g, "READ_LONG 2 v", signs, &error);
  // The whole message is compared here, so changing its wording breaks this line and not just a
  // search for a part of it.
  EXPECT_EQ(error, "READ_LONG at offset 2: 4 byte(s) outside the 5 bytes of the contents");
}

TEST(Patches, ReplaceTextuallyWithItsTemplate) {
  // After C++ unescaping, \0 in the template gives the match, a doubled backslash gives one, \1 to
  // \9 give nothing, and \n stays as its two characters. "aaaaa" splits into aa, aa and a lone a,
  // hence three letters. Variables and NAME1 are resolved in the template first, while NAME10
  // stays as text.
  check_cases({
      {"REPLACE_TEXTUALLY ~ab~ ~X~", "abcab", "XcX"},
      {"REPLACE_TEXTUALLY ~ab~ ~<\\0>~", "abcab", "<ab>c<ab>"},
      {"REPLACE_TEXTUALLY ~a~ ~\\\\~", "aba", "\\b\\"},
      {"REPLACE_TEXTUALLY ~a~ ~[\\1\\9]~", "ab", "[]b"},
      {"REPLACE_TEXTUALLY ~a~ ~\\n~", "ab", "\\nb"},
      {"REPLACE_TEXTUALLY ~a~ ~~", "banana", "bnn"},
      // Overlapping occurrences: taken from the left, never rescanned.
      {"REPLACE_TEXTUALLY ~aa~ ~a~", "aaaaa", "aaa"},
      {"REPLACE_TEXTUALLY ~x~ ~y~", "abc", "abc"},
      {"REPLACE_TEXTUALLY ~x~ ~y~", "", ""},
      {"SET v = 7 REPLACE_TEXTUALLY ~@~ ~%v%:NAME1:NAME10~", "-@-", "-7:8:NAME10-"},
      {"REPLACE_TEXTUALLY ~~ ~x~", "abc", std::nullopt, "the text to find is empty"},
      {"REPLACE_TEXTUALLY ~a~ ~x\\~", "abc", std::nullopt, "ends with a single backslash"},
  });
}

TEST(Patches, SayAndReplaceResolveTheirTexts) {
  InstallerGame g;
  // Drops what the setup printed, so the take_out after the first SAY patches returns their lines
  // alone.
  g.take_out();
  // Must be asked before any patch runs: the first new text takes this number, and the second new
  // text below takes the one after it.
  const int32_t next = next_free_strref(*g.t);
  std::string z(8, '\0');
  // The #3 is written as the number it names and queues no string, so only the text at offset 4
  // uses up a new strref.
  EXPECT_EQ(patch(g, "SAY 4 ~A brand new line~ SAY 0 #3", z), le(3, 4) + le(next, 4));
  EXPECT_EQ(g.take_out(), "SAY 4 " + std::to_string(next) + "\nSAY 0 3\n");
  // The same text again gets the same strref.
  EXPECT_EQ(patch(g, "SAY NAME1 ~A brand new line~", std::string(12, '\0')),
            std::string(8, '\0') + le(next, 4));
  g.take_out();

  // Unlike SAY, REPLACE puts the strref in as decimal digits, at every occurrence, so the contents
  // may change length.
  EXPECT_EQ(patch(g, "REPLACE ~@name~ #5", "x=@name;y=@name"), "x=5;y=5");
  EXPECT_EQ(patch(g, "REPLACE ~@~ ~Another new line~", "(@)"),
            "(" + std::to_string(next + 1) + ")");

  // A SAY that cannot be written queues no string.
  const size_t pending = pending_strings(*g.t).size();
  std::string error;
  // Four bytes at offset 6 would end at 10, past the 8 there are. The count compared below shows
  // that the range is checked before the text is queued.
  EXPECT_FALSE(patch(g, "SAY 6 ~Never queued~", z, &error));
  EXPECT_NE(error.find("SAY at offset 6"), std::string::npos) << error;
  EXPECT_EQ(pending_strings(*g.t).size(), pending);
  EXPECT_FALSE(patch(g, "REPLACE ~~ #5", z, &error));
  EXPECT_NE(error.find("REPLACE: the text to find is empty"), std::string::npos);
}

TEST(Patches, WhileLoopsAndTheirBounds) {
  InstallerGame g;
  // Each turn inserts at the front, so the bytes stand in reverse order of writing: 3 first, then
  // 2 before it, then 1.
  EXPECT_EQ(patch(g, "SET i = 3 WHILE ~%i%~ > 0 BEGIN INSERT_BYTES 0 1 WRITE_BYTE 0 ~%i%~ "
                     "SET i = ~%i%~ - 1 END",
                  "x"),
            std::string("\x01\x02\x03x"));
  // The body's READ_* run before each turn's other patches.
  EXPECT_EQ(patch(g, "SET n = 0 WHILE ~%n%~ < 3 BEGIN READ_BYTE 0 b WRITE_BYTE 0 ~%b%~ + 1 "
                     "SET n = ~%n%~ + 1 END",
                  std::string(1, '\0')),
            std::string(1, '\3'));

  // In order: the size the contents may grow to, the patches that may run on one file, and the
  // bytes that may be moved, here 1048576. The messages below name each of the three.
  const PatchLimits small{4096, 1000, 1 << 20};
  struct Runaway {
    const char* patches;
    const char* error;
  };
  // Each body reaches its own limit first. Inserting 100 bytes passes 4096 on turn 41, and
  // doubling "a" gets to 4096 after 12 turns and fails on the next, both long before 1000 patches.
  // The other two never change the size, so only the patch count stops them.
  for (const Runaway& r : {
           Runaway{"WHILE 1 BEGIN INSERT_BYTES 0 100 END", "would grow past the limit of 4096"},
           Runaway{"WHILE 1 BEGIN SET x = 1 END", "more than 1000 patches ran on one file"},
           Runaway{"WHILE 1 BEGIN REPLACE_TEXTUALLY ~a~ ~a~ END", "more than 1000 patches"},
           Runaway{"WHILE 1 BEGIN REPLACE_TEXTUALLY ~a~ ~aa~ END", "would grow past the limit"},
       }) {
    std::string error;
    EXPECT_FALSE(patch(g, r.patches, "a", &error, small)) << r.patches;
    EXPECT_NE(error.find(r.error), std::string::npos) << r.patches << ": " << error;
  }
  std::string error;
  // The size goes back to 2048 every turn, so the size limit never applies. Each patch at offset 0
  // shifts about 2047 bytes, which uses up the allowance after some 512 patches, before the limit
  // of 1000.
  EXPECT_FALSE(patch(g, "WHILE 1 BEGIN DELETE_BYTES 0 1 INSERT_BYTES 0 1 END",
                     std::string(2048, 'a'), &error, small));
  EXPECT_NE(error.find("moved more than 1048576 bytes"), std::string::npos) << error;
  // With the real limits, a loop that inserts megabytes ends at 64 MiB.
  EXPECT_FALSE(patch(g, "WHILE 1 BEGIN INSERT_BYTES 0 8388608 END", "", &error));
  // Eight inserts of 8388608 bytes fill the limit exactly, so the ninth turn is the one that
  // fails.
  EXPECT_NE(error.find("67108864"), std::string::npos) << error;
  // Contents already larger than the limit may be patched, not grown.
  std::string big((size_t{64} << 20) + 8, '\0');
  // The insert only brings the contents back to the size they started with; one byte beyond that
  // is refused on the next line.
  EXPECT_TRUE(patch(g, "WRITE_LONG 0 1 DELETE_BYTES 0 4 INSERT_BYTES 0 4", big));
  EXPECT_FALSE(patch(g, "INSERT_BYTES 0 1", big, &error));
}

TEST(Patches, BcsFramesAreStripped) {
  InstallerGame g;
  struct Strip {
    std::string script;
    std::string stripped;
  };
  // What remains lies between the first line break and the line break before the last capital S.
  // Only the LF is taken there, so a script with CR LF line ends keeps a final CR. When nothing
  // lies between the two, the result is empty and no failure.
  for (const Strip& s : {
           Strip{"", ""},
           Strip{"SC\nSC\n", ""},
           Strip{"SC\nCR\nbody\nCR\nSC\n", "CR\nbody\nCR"},
           Strip{"SC\r\nCR\r\nCO\r\nSC\r\n", "CR\r\nCO\r"},
           Strip{"SC\n", ""},
           Strip{"S\n", ""},
       }) {
    EXPECT_EQ(strip_bcs_frame(*g.t, s.script), s.stripped) << s.script;
  }
  // The first has a capital S but no line break, the second a line break but no capital S: either
  // one missing makes it no script.
  for (const char* bad : {"no line break S", "line\nbreak but no capital es\n"}) {
    g.take_out();
    EXPECT_THROW(strip_bcs_frame(*g.t, bad), Failure) << bad;
    EXPECT_EQ(g.take_out(), "ERROR: not a BCS script\n");
  }
}

TEST(Patches, ReplaceBcsBlock) {
  InstallerGame g;
  g.dir.write("mymod/old.bcs", "SC\nCR\nOLD\nCR\nSC\n");
  // The backslash sequences would change if the block went through the template of
  // REPLACE_TEXTUALLY; they must come out unchanged.
  g.dir.write("mymod/new.bcs", "SC\nCR\nNEW \\0 \\\\ \\1\nCR\nSC\n");
  // Stripping leaves nothing, so as the new script it deletes the block. The line breaks around
  // each match are not part of it and stay, which gives the blank lines expected below.
  g.dir.write("mymod/empty.bcs", "SC\nSC\n");
  g.dir.write("mymod/zero.bcs", "");
  g.dir.write("mymod/text.baf", "IF True() THEN END");
  const std::string script = "SC\nCR\nA\nCR\nCR\nOLD\nCR\nCR\nOLD\nCR\nSC\n";
  // Every occurrence, and the new block exactly as it stands in its file.
  EXPECT_EQ(patch(g, "REPLACE_BCS_BLOCK ~mymod/old.bcs~ ~mymod/new.bcs~", script),
            "SC\nCR\nA\nCR\nCR\nNEW \\0 \\\\ \\1\nCR\nCR\nNEW \\0 \\\\ \\1\nCR\nSC\n");
  g.take_out();
  EXPECT_EQ(patch(g, "REPLACE_BCS_BLOCK ~mymod/old.bcs~ ~mymod/new.bcs~", "SC\nCR\nB\nCR\nSC\n"),
            "SC\nCR\nB\nCR\nSC\n");
  // A block that is not found is a warning, not a failure, and the contents stay as they were.
  EXPECT_EQ(g.take_out(), "WARNING: cannot find block matching [mymod/old.bcs]\n");
  // Deleting a block: the new script is empty.
  EXPECT_EQ(patch(g, "REPLACE_BCS_BLOCK ~mymod/old.bcs~ ~mymod/empty.bcs~", script),
            "SC\nCR\nA\nCR\n\n\nSC\n");

  // Both are empty once stripped, and an empty text to look for would match everywhere, so it has
  // to fail.
  for (const char* old_file : {"mymod/empty.bcs", "mymod/zero.bcs"}) {
    std::string error;
    EXPECT_FALSE(patch(g, std::string("REPLACE_BCS_BLOCK ~") + old_file + "~ ~mymod/new.bcs~",
                       script, &error));
    EXPECT_NE(error.find("holds no script block to look for"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(patch(g, "REPLACE_BCS_BLOCK ~mymod/text.baf~ ~mymod/new.bcs~", script, &error));
  EXPECT_EQ(error, "not a BCS script");
  EXPECT_FALSE(patch(g, "REPLACE_BCS_BLOCK ~mymod/missing.bcs~ ~mymod/new.bcs~", script, &error));
}

}  // namespace
}  // namespace orvex
