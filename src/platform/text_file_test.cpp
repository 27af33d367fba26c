#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/test_run.h"
#include "platform/failure.h"

namespace orvex::platform {
namespace {

using orvex::testing::TempDir;
using orvex::testing::text_file_bytes;

#ifdef _WIN32
constexpr bool kCrLf = true;
#else
constexpr bool kCrLf = false;
#endif

TEST(TextFile, LineFeedsAreTheSystemsLineBreaksOnDiskAndComeBackAsWritten) {
  // Line breaks at the edges, a lone CR, a Ctrl-Z, and pieces that pass the
  // writers' buffers.
  const std::string texts[] = {
      "", "\n", "one line", "two\nlines\n", "\ninner\rlone CR\r \n\x1a" "after Ctrl-Z\n\n",
      std::string(40000, 'x') + "\n" + std::string(20000, '\n'),
  };
  for (WriteMode mode : {WriteMode::kReplace, WriteMode::kTruncate}) {
    for (const std::string& text : texts) {
      TempDir dir;
      FileSystem files;
      auto out = text_output(files.open_output("t.txt", mode));
      EXPECT_EQ(out->path(), "t.txt");
      // Both ways into a stream: piece by piece and at once.
      const size_t half = text.size() / 2;
      for (size_t i = 0; i < half; ++i) out->stream().put(text[i]);
      out->stream().write(text.data() + half, static_cast<std::streamsize>(text.size() - half));
      out->close();
      EXPECT_EQ(dir.read("t.txt"), text_file_bytes(text)) << text.substr(0, 40);
      EXPECT_EQ(text_input(files.read_file("t.txt")), text) << text.substr(0, 40);
    }
  }
}

// A text that holds CR LF line breaks of its own (many string tables do) is
// written as it is: only a bare line feed gets a carriage return, also where
// the CR and the LF arrive in separate writes.
TEST(TextFile, ACarriageReturnBeforeALineFeedIsNotDoubled) {
  struct Case {
    std::vector<std::string> pieces;
    std::string windows;  // on disk on Windows; elsewhere the text itself
  };
  const Case cases[] = {
      {{"a\r\nb\n"}, "a\r\nb\r\n"},
      {{"a\r", "\nb\r", "x\n"}, "a\r\nb\rx\r\n"},
      {{"\r\r\n\n\r"}, "\r\r\n\r\n\r"},
      {{"\r", "", "\n", "\n"}, "\r\n\r\n"},
  };
  for (const auto& [pieces, windows] : cases) {
    TempDir dir;
    FileSystem files;
    auto out = text_output(files.open_output("t.txt", WriteMode::kTruncate));
    std::string text;
    for (const std::string& piece : pieces) {
      text += piece;
      if (piece.size() == 1) {
        out->stream().put(piece[0]);
      } else {
        out->stream() << piece;
      }
    }
    out->close();
    EXPECT_EQ(dir.read("t.txt"), kCrLf ? windows : text) << ::testing::PrintToString(pieces);
  }
}

TEST(TextFile, ReadingDropsOnlyTheCarriageReturnsOfLineBreaks) {
  EXPECT_EQ(text_input("a\r\nb\r\r\nc\rd\n\r"), kCrLf ? "a\nb\r\nc\rd\n\r" : "a\r\nb\r\r\nc\rd\n\r");
  EXPECT_EQ(text_input(""), "");
}

TEST(TextFile, AnUnclosedTextFileLeavesTheOldOneAndAFailedOneSaysSo) {
  TempDir dir;
  dir.write("t.txt", "old");
  FileSystem files;
  {
    auto out = text_output(files.open_output("t.txt", WriteMode::kReplace));
    out->stream() << "new\n";
  }
  EXPECT_EQ(dir.read("t.txt"), "old");
  auto out = text_output(files.open_output("t.txt", WriteMode::kReplace));
  out->stream() << "new\n";
  out->stream().setstate(std::ios::badbit);  // as a failed write leaves it
  EXPECT_THROW(out->close(), SystemError);
  EXPECT_EQ(dir.read("t.txt"), "old");
}

}  // namespace
}  // namespace orvex::platform
