/*
 * Exercises the common services: byte buffers, integer parsing, error positions, the log, file
 * loading, backups and output that replaces a file only on close. Tests that touch files make a
 * TempDir first and then use relative paths, which resolve inside it. A TestRun carries the run's
 * state, passed as *t, and take_out hands over what was printed since the previous call, so the
 * order of those calls matters. The backup tests follow one path: set the directory, open and
 * close outputs, clear the directory, then read the uninstall list.
 */
#include "core/util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(SplitExtension, Table) {
  struct Case { const char* name; const char* base; const char* extension; };
  // "x." and "README" both give an empty extension, so the two halves alone do not tell whether
  // the name had a dot.
  const Case cases[] = {
      {"dir.old\\file", "dir", "old\\file"},
      {"README", "README", ""},
      {"a.b.c", "a.b", "c"},
      {"x.", "x", ""},
      {".hidden", "", "hidden"},
  };
  for (const auto& c : cases) {
    auto [base, extension] = split_extension(c.name);
    EXPECT_EQ(base, c.base) << c.name;
    EXPECT_EQ(extension, c.extension) << c.name;
  }
}

TEST(ByteBuffers, LittleEndianAndChecked) {
  // The layout used below: the int in bytes 0 to 3, the short in 4 and 5, the single byte at 6.
  std::string buffer = int_bytes(-2) + short_bytes(0x1234) + std::string(1, '\xff');
  EXPECT_EQ(buffer.size(), 7u);
  EXPECT_EQ(read_int(buffer, 0), -2);
  EXPECT_EQ(read_int32(buffer, 0), -2);
  EXPECT_EQ(read_short(buffer, 4), 0x1234);
  EXPECT_EQ(read_byte(buffer, 6), 255);
  EXPECT_EQ(signed_byte(255), -1);
  EXPECT_EQ(signed_byte(127), 127);

  // The full 32 bits are read: bit 31 is the sign and values past 2^30 survive.
  std::string big = int_bytes(0x7FFFFFFF) + int_bytes(0x40000001);
  EXPECT_EQ(read_int(big, 0), 0x7FFFFFFF);
  EXPECT_EQ(read_int(big, 4), 0x40000001);

  // Only the low eight bits are stored: -3 becomes 256 - 3 = 253, and read_byte gives it back
  // unsigned.
  write_byte(buffer, 6, -3);
  EXPECT_EQ(read_byte(buffer, 6), 253);
  write_int(buffer, 0, 0x01020304);
  EXPECT_EQ(buffer.substr(0, 4), std::string("\x04\x03\x02\x01", 4));

  // An int needs four bytes: offset 4 leaves three of the seven, 5 leaves two, 7 is the end and
  // 100 lies beyond it.
  for (size_t offset : {4u, 5u, 7u, 100u}) {
    EXPECT_THROW(read_int(buffer, offset), Failure) << offset;
  }
  EXPECT_THROW(read_short(buffer, 6), Failure);
  EXPECT_THROW(read_byte(buffer, 7), Failure);
  EXPECT_THROW(write_int(buffer, 5, 1), Failure);
  EXPECT_THROW(read_fixed_string(buffer, 3, 8), Failure);
  // Adding 4 to this offset wraps round to 2, so a bounds check of the form offset + 4 <= size
  // would let it through.
  EXPECT_THROW(read_int(buffer, SIZE_MAX - 1), Failure);
}

TEST(ByteBuffers, FixedStrings) {
  EXPECT_EQ(exact_size("ABCDEFGHIJ", 8), "ABCDEFGH");
  // The length is given because the literal holds NUL bytes, at which a plain conversion would
  // stop.
  EXPECT_EQ(exact_size("AB", 8), std::string("AB\0\0\0\0\0\0", 8));
  EXPECT_EQ(read_fixed_string(std::string("AB\0\0\0\0\0\0", 8), 0, 8), "AB");
  // A name that fills its field has no NUL after it; the field's size ends it.
  EXPECT_EQ(read_fixed_string("ABCDEFGH", 0, 8), "ABCDEFGH");
  std::string buffer(10, 'x');
  write_resref(buffer, 1, "SW1H01");
  // The six letters and two NULs fill bytes 1 to 8, and the "x" on either side must survive.
  EXPECT_EQ(buffer, std::string("xSW1H01\0\0x", 10));
  EXPECT_EQ(strip_first_last("~text~"), "text");
  EXPECT_EQ(strip_first_last("~"), "");
}

TEST(IntOrError, Forms) {
  struct Case { const char* text; int32_t value; };
  // The base prefix works in either case and underscores may separate digits: "0x1_0" is 0x10,
  // thus 16.
  const Case good[] = {
      {"0", 0},          {"42", 42},        {"-42", -42},        {"0x1F", 31},
      {"0XfF", 255},     {"0o17", 15},      {"0b101", 5},        {"1_000_000", 1000000},
      {"0x1_0", 16},
  };
  for (const auto& c : good) {
    EXPECT_EQ(parse_integer(c.text), c.value) << c.text;
  }
  EXPECT_EQ(parse_integer("4294967295"), -1);  // wraps modulo 2^32
  EXPECT_EQ(parse_integer("0xFFFFFFFF"), -1);
  // Refused are a sign or base prefix without digits, a digit outside the base, a leading
  // underscore, and anything before or after the number. The result is nullopt, not an exception.
  for (const char* bad : {"", "-", "abc", "12a", "_1", "0x", "0b2", "0o8", "1.5", " 1"}) {
    EXPECT_EQ(parse_integer(bad), std::nullopt) << bad;
  }
}

TEST(ParseError, PositionedReportAndWarningsInsideAnotherSource) {
  TestRun t;
  auto outer = open_lexer_on_string(*t, "mod.d", "BEGIN foo");
  // Bytes 6 to 8 of "BEGIN foo" are "foo", which the report quotes as the near text.
  outer->token_start = 6;
  outer->token_end = 9;
  ParseContext& context = current_context(*t);
  context.line = 3;
  // The column is just after the token, so the report shows 10 - 3 = 7 to 10 - 1 = 9.
  context.column = 10;
  context.token_width = 3;
  EXPECT_THROW(syntax_error(*t, "boom"), SyntaxError);
  EXPECT_EQ(t.take_out(), "\n[mod.d] PARSE ERROR at line 3 column 7-9\nNear Text: foo\n\tboom\n");

  // A text from inside the D file keeps the enclosing line and only warns.
  auto inner = open_lexer_on_inner_string(*t, "mod.d", "~oops");
  // The inner text counts from column 7, where the enclosing token began. Its five characters move
  // the column to 12, which gives 7-11 in the report.
  inner->token_end = 5;
  note_token(*t, *inner);
  // Only the wording is softened to a warning; the call still throws.
  EXPECT_THROW(lexer_error(*t, "unterminated string"), SyntaxError);
  EXPECT_EQ(t.take_out(),
            "\n[mod.d] LEXER WARNING at line 3 column 7-11\nNear Text: ~oops\n\tunterminated string\n");
  // One pop for each lexer opened above; after both, asking for the current context is an error.
  pop_context(*t);
  pop_context(*t);
  EXPECT_THROW(current_context(*t), Failure);
  EXPECT_EQ(t.take_out(), "ERROR: no current parsing context\n");
}

TEST(ParseContext, TabsNewlinesAndMultilineTokens) {
  TestRun t;
  auto buffer = open_lexer_on_string(*t, "x", "ab\ncd");
  ParseContext& context = current_context(*t);
  // A tab moves to the next multiple of eight: from 1 to 8, then from 8 to 16.
  tab(*t);
  EXPECT_EQ(context.column, 8);
  tab(*t);
  EXPECT_EQ(context.column, 16);
  buffer->token_start = 0;
  buffer->token_end = 5;
  // The token holds one line break, so the line goes from 1 to 2. Column and width count only what
  // follows the break: "cd" gives column 3 and width 2.
  note_multiline_token(*t, *buffer);
  EXPECT_EQ(context.line, 2);
  EXPECT_EQ(context.column, 3);
  EXPECT_EQ(context.token_width, 2);
  newline(*t);
  EXPECT_EQ(context.line, 3);
  EXPECT_EQ(context.column, 1);

  // A multi-line token on one line counts only its own characters.
  buffer->token_start = 3;
  buffer->token_end = 5;
  note_token(*t, *buffer);
  // Both calls advance over the same two characters: the column goes from 1 to 3, then to 5.
  note_multiline_token(*t, *buffer);
  EXPECT_EQ(context.column, 5);
  EXPECT_EQ(context.token_width, 2);
}

TEST(ParseText, ReportsSuccessAndFailure) {
  TestRun t;
  // The callback plays the parser: it sets the token's bounds, notes the token and returns the
  // value. It reads only "12", and the unread "x" is no error.
  int value = parse_text(*t, "n.txt", "12x", "parsing numbers", [&](LexBuffer& buffer) {
    buffer.token_end = 2;
    note_token(*t, buffer);
    return int_or_error(*t, buffer.last_token());
  });
  EXPECT_EQ(value, 12);
  EXPECT_EQ(t.take_out(), "[n.txt] parsed\n");
  EXPECT_TRUE(t->util.contexts.empty());

  EXPECT_THROW(parse_text(*t, "n.txt", "zz", "parsing numbers",
                          [&](LexBuffer& buffer) {
                            buffer.token_end = 2;
                            note_token(*t, buffer);
                            return int_or_error(*t, buffer.last_token());
                          }),
               SyntaxError);
  // One bad token is reported three times, in this order, before the SyntaxError reaches the
  // caller.
  EXPECT_EQ(t.take_out(),
            "\n[n.txt] PARSE ERROR at line 1 column 1-2\nNear Text: zz\n\tNot An Integer\n"
            "\n[n.txt]  ERROR at line 1 column 1-2\nNear Text: zz\n\tNot An Integer\n"
            "ERROR: parsing [n.txt]: Not An Integer\n");
  // The context must be popped on the way out of an exception too, or later errors would be
  // reported against this text.
  EXPECT_TRUE(t->util.contexts.empty());
}

// Follows the three routes before and after the log opens. log_or_print goes to the output until
// there is a log and then only to the log; log_only text is dropped while there is none, so
// "hidden" appears in neither place.
TEST(Log, HeaderPrintRoutesAndWarning) {
  TempDir dir;
  TestRun t({"orvex", "--log", "run.log"});
  log_or_print(*t, "before %d\n", 1);
  log_only(*t, "hidden\n");
  EXPECT_EQ(t.take_out(), "before 1\n");
  open_log(*t, "run.log");
  log_and_print(*t, "both\n");
  log_or_print(*t, "log only\n");
  log_only(*t, "also log\n");
  EXPECT_EQ(t.take_out(), "both\n");
  EXPECT_EQ(dir.read("run.log"), testing::text_file_bytes("Orvex v 124 Log\n\n orvex --log "
                                                         "run.log\nboth\nlog only\nalso log\n"));

  TestRun u;
  // A log that cannot be opened costs a warning, not the run: nothing is thrown and util.log stays
  // null.
  open_log(*u, "missing-dir/x.log");
  EXPECT_EQ(u.take_out(),
            "WARNING: unable to open log file [missing-dir/x.log]: missing-dir/x.log: No such file "
            "or directory");
  EXPECT_FALSE(u->util.log);
}

TEST(LoadFile, EmptyMissingAndPresent) {
  TempDir dir;
  dir.write("empty.txt", "");
  dir.write("Data/Some.TXT", "hello");
  TestRun t;
  EXPECT_EQ(load_file(*t, "empty.txt"), "");
  EXPECT_EQ(t.take_out(), "WARNING: [empty.txt] is a 0 byte file\n");
  EXPECT_THROW(load_file(*t, "missing.txt"), Failure);
  EXPECT_EQ(t.take_out(), "ERROR: error loading [missing.txt]\n");
  // Names are found whatever their case and with either slash.
  EXPECT_EQ(load_file(*t, "data\\some.txt"), "hello");
  EXPECT_EQ(file_size(*t, "DATA/SOME.TXT"), 5);
  // A missing file has size 0 here, where load_file throws.
  EXPECT_EQ(file_size(*t, "nothing"), 0);
  EXPECT_TRUE(is_directory(*t, "data"));
  EXPECT_FALSE(is_directory(*t, "data/some.txt"));
}

TEST(ListDirectory, ReverseOfReadingOrderOrEmpty) {
  TempDir dir;
  dir.write("d/a", "1");
  dir.write("d/b", "2");
  TestRun t;
  auto listed = list_directory(*t, "d");
  // The order of reading is up to the file system, so the expected list is taken from it and
  // reversed rather than spelled out.
  auto read = t->fs.list_directory("d");
  std::reverse(read.begin(), read.end());
  EXPECT_EQ(listed, read);
  EXPECT_EQ(listed.size(), 4u);
  EXPECT_TRUE(list_directory(*t, "nowhere").empty());
}

TEST(Backups, OncePerDirectoryWithCaseAndSlashFolding) {
  TempDir dir;
  dir.write("override/SW1H01.ITM", "old item");
  std::filesystem::create_directory("backup");
  TestRun t;
  set_backup_directory(*t, "backup", 7);
  EXPECT_TRUE(is_directory(*t, "backup/7"));

  // Opening makes the backup copy, before anything is written; the copy must hold the old bytes.
  auto first = open_for_writing(*t, "override/SW1H01.ITM", FileFormat::kBinary);
  first->stream() << "new item";
  first->close();
  // The same file under other spellings is not backed up again.
  for (const char* name : {"override\\sw1h01.itm", "OVERRIDE/SW1H01.ITM"}) {
    auto again = open_for_writing(*t, name, FileFormat::kBinary);
    again->stream() << "newer item";
    again->close();
  }
  // A file that did not exist is listed but has no backup copy.
  auto created = open_for_writing(*t, "override/NEW.ITM", FileFormat::kBinary);
  created->close();

  EXPECT_EQ(dir.read("backup/7/SW1H01.ITM"), "old item");
  EXPECT_FALSE(dir.exists("backup/7/NEW.ITM"));
  EXPECT_EQ(dir.read("override/SW1H01.ITM"), "newer item");
  EXPECT_EQ(t.take_out(), "[override/SW1H01.ITM] backed up to [backup/7/SW1H01.ITM]\n");
  clear_backup_directory(*t);
  // One line per file in the order of first opening, spelled as it was then; the later spellings
  // of SW1H01.ITM add none.
  EXPECT_EQ(dir.read("backup/7/UNINSTALL.7"), "override/SW1H01.ITM\noverride/NEW.ITM\n");
}

TEST(Backups, ACopyThatFailsListsNothingAndIsTriedAgain) {
  // A file listed without a copy counts as one the installation created:
  // removing the component would delete it.
  TempDir dir;
  dir.write("override/SW1H01.ITM", "old item");
  std::filesystem::create_directory("backup");
  TestRun t;
  set_backup_directory(*t, "backup", 7);
  // A directory of the copy's name makes the copy fail.
  std::filesystem::create_directory("backup/7/SW1H01.ITM");  // in the copy's way
  EXPECT_ANY_THROW(open_for_writing(*t, "override/SW1H01.ITM", FileFormat::kBinary));
  EXPECT_EQ(dir.read("override/SW1H01.ITM"), "old item");
  std::filesystem::remove("backup/7/SW1H01.ITM");
  // The failed attempt must not have marked the file as backed up, or this opening would overwrite
  // it with no copy kept.
  auto out = open_for_writing(*t, "override/SW1H01.ITM", FileFormat::kBinary);
  out->stream() << "new item";
  out->close();
  EXPECT_EQ(dir.read("backup/7/SW1H01.ITM"), "old item");
  clear_backup_directory(*t);
  EXPECT_EQ(dir.read("backup/7/UNINSTALL.7"), "override/SW1H01.ITM\n");
}

TEST(Backups, TwoFilesOfOneNameCannotShareTheBackupDirectory) {
  // Copies are named by the final component only: the second file would
  // take the first one's copy.
  TempDir dir;
  dir.write("override/X.ITM", "first");
  dir.write("other/x.itm", "second");
  std::filesystem::create_directory("backup");
  TestRun t;
  set_backup_directory(*t, "backup", 1);
  // Closing at once leaves the file empty. If the next opening copied it again, the backup would
  // lose "first", which is checked below.
  open_for_writing(*t, "override/X.ITM", FileFormat::kBinary)->close();
  // Another spelling of the same file is the same file.
  open_for_writing(*t, "./override/X.ITM", FileFormat::kBinary)->close();
  try {
    // Names are compared upper-cased, so x.itm and X.ITM collide although their directories
    // differ.
    open_for_writing(*t, "other/x.itm", FileFormat::kBinary);
    ADD_FAILURE() << "a second file of one name was backed up";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(),
                 "[other/x.itm] cannot be backed up beside [override/X.ITM]: their copies would "
                 "have the same name");
  }
  EXPECT_EQ(dir.read("other/x.itm"), "second");
  EXPECT_EQ(dir.read("backup/1/X.ITM"), "first");
  clear_backup_directory(*t);
  EXPECT_EQ(dir.read("backup/1/UNINSTALL.1"), "override/X.ITM\n");
}

TEST(OpenForWriting, FailureBeforeCloseKeepsTheOldFile) {
  TempDir dir;
  dir.write("dialog.tlk", "old table");
  TestRun t;
  {
    // The bytes go to a part file beside the target, and close puts it in the target's place.
    // Destruction without close must remove the part file and leave the old table alone.
    auto out = open_for_writing(*t, "DIALOG.TLK", FileFormat::kBinary, Backup::kNo);
    out->stream() << "half";
    // Destroyed without close(), as when a writer fails half way.
  }
  EXPECT_EQ(dir.read("dialog.tlk"), "old table");
  EXPECT_FALSE(dir.exists("dialog.tlk.orvex-part"));
}

TEST(OpenForWriting, NewFileAppearsOnlyWhenClosed) {
  TempDir dir;
  dir.write("out/keep.itm", "k");
  TestRun t;
  {
    auto out = open_for_writing(*t, "OUT/NEW.ITM", FileFormat::kBinary, Backup::kNo);
    out->stream() << "half";
    // Flushing rules out that the file is missing merely because its bytes are still buffered.
    out->stream().flush();
    EXPECT_FALSE(dir.exists("out/NEW.ITM"));
  }
  EXPECT_FALSE(dir.exists("out/NEW.ITM"));
  EXPECT_FALSE(file_exists(*t, "out/new.itm"));
  {
    auto out = open_for_writing(*t, "OUT/NEW.ITM", FileFormat::kBinary, Backup::kNo);
    out->stream() << "whole";
    out->close();
  }
  EXPECT_EQ(dir.read("out/NEW.ITM"), "whole");
  EXPECT_TRUE(file_exists(*t, "out/new.itm"));
  EXPECT_EQ(t.take_out(), "");
}

TEST(OpenForWriting, ExistingReadOnlyFileIsMadeWritableAndReplaced) {
  TempDir dir;
  dir.write("out/old.itm", "old");
  namespace fs = std::filesystem;
  fs::permissions(dir.path() / "out/old.itm", fs::perms::owner_read);
  TestRun t;
  // The existing file is found under another case and keeps its own name, old.itm, after the
  // replacement.
  auto out = open_for_writing(*t, "out/OLD.ITM", FileFormat::kBinary, Backup::kNo);
  out->stream() << "new";
  EXPECT_EQ(dir.read("out/old.itm"), "old");  // until closed
  out->close();
  EXPECT_EQ(dir.read("out/old.itm"), "new");
  // Only the owner's write bit is added.
  EXPECT_EQ(fs::status(dir.path() / "out/old.itm").permissions(),
            orvex::testing::shown_permissions(fs::perms::owner_read | fs::perms::owner_write));
  EXPECT_FALSE(dir.exists("out/old.itm.orvex-part"));
}

TEST(OpenForWriting, ReadOnlyDirectoryIsWrittenInPlaceWithAWarning) {
  TempDir dir;
  dir.write("game/dialog.tlk", "old table");
  testing::ReadOnlyDirectory read_only(dir.path() / "game");
  // Some accounts, such as root, can write despite the permissions, so the case cannot be set up
  // everywhere.
  if (!read_only.ok()) GTEST_SKIP() << "no read-only directory here";
  TestRun t;
  auto out = open_for_writing(*t, "game/DIALOG.TLK", FileFormat::kBinary, Backup::kNo, FileRole::kGameFile);
  const std::string warning = t.take_out();
  // Only the first 73 characters and the final line break are compared; the wording between is
  // left open.
  EXPECT_EQ(warning.substr(0, 73),
            "WARNING: [game/dialog.tlk] is written in place: no new file can be made b");
  EXPECT_EQ(warning.back(), '\n');
  out->stream() << "new";
  out->close();
  EXPECT_EQ(dir.read("game/dialog.tlk"), "new");
}

// Removes an output that no longer fits its source, with a message, but keeps the source,
// directories and link targets. A missing output is no error and prints nothing.
TEST(RemoveStaleOutput, RemovesTheOldOutputButNeverItsSource) {
  TempDir dir;
  namespace fs = std::filesystem;
  dir.write("out/X.BAF", "from an earlier run");
  dir.write("x.baf", "the source");
  dir.write("elsewhere", "e");
  const bool links = testing::symbolic_links_work();
  if (links) fs::create_symlink("../elsewhere", dir.path() / "out/LINK.BAF");
  fs::create_directory(dir.path() / "out/DIR.BAF");
  TestRun t;
  remove_stale_output(*t, "out/x.baf");
  EXPECT_FALSE(dir.exists("out/X.BAF"));
  EXPECT_EQ(t.take_out(), "[out/x.baf] removed: it would not match its source\n");
  // "./X.BAF" and "x.baf" are one file once case and the "./" are set aside; deleting the output
  // would lose the source.
  remove_stale_output(*t, "./X.BAF", "x.baf");  // the output is the source itself
  remove_stale_output(*t, "out/missing.baf");
  remove_stale_output(*t, "out/DIR.BAF");
  EXPECT_EQ(t.take_out(), "");
  EXPECT_EQ(dir.read("x.baf"), "the source");
  EXPECT_TRUE(fs::is_directory(dir.path() / "out/DIR.BAF"));
  if (links) {
    remove_stale_output(*t, "out/link.baf");  // the link goes, what it points to stays
    EXPECT_FALSE(fs::is_symlink(dir.path() / "out/LINK.BAF"));
    // Had the removal followed the link, this file would be gone.
    EXPECT_EQ(dir.read("elsewhere"), "e");
  }
}

}  // namespace
}  // namespace orvex
