// The resource steps of the run driven through the whole run sequence.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/main.h"
#include "fixtures/game_formats.h"
#include "fixtures/test_run.h"
#include "resources/load.h"
#include "resources/load_state.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;
namespace fx = orvex::testing;

const std::string kBanner = "[orvex] Orvex version 124\n";

struct Stored {
  std::string name;
  uint16_t type = 1005;  // ITM
};

// A game in the current directory: data\x.bif holds one resource per entry,
// "item 0", "item 1"... in order; dialog.tlk holds the texts.
void write_game(const TempDir& dir, const std::vector<Stored>& stored,
                const std::vector<std::string>& texts) {
  std::vector<fx::BiffFile> files;
  std::vector<fx::KeyResource> resources;
  for (size_t i = 0; i < stored.size(); ++i) {
    files.push_back({stored[i].type, "item " + std::to_string(i), 0});
    resources.push_back({stored[i].name, stored[i].type, static_cast<uint32_t>(i), 0, 0});
  }
  std::string biff = fx::biff_bytes(files, {});
  dir.write("data/x.bif", biff);
  dir.write("chitin.key",
            fx::key_bytes({{"data\\x.bif", static_cast<uint32_t>(biff.size()), 1}}, resources));
  std::vector<fx::TlkEntry> entries;
  for (const auto& text : texts) entries.push_back({text, "", 1, 0, 0});
  dir.write("dialog.tlk", fx::tlk_bytes(entries));
}

const std::string kLoaded =
    kBanner + "[./chitin.key] 1 BIFFs, 0 resources\n[./dialog.tlk] 2 string entries\n";

TEST(ResourceSteps, TextsWithNulBytesAreShownWhole) {
  TempDir dir;
  const std::string with_nul("a\0b", 3);
  write_game(dir, {}, {with_nul, "plain b"});
  TestRun run({"orvex", "--string", "0", "--strfind", "b"});
  EXPECT_EQ(run_main(*run), 0);
  EXPECT_EQ(run.out.str(), kLoaded + "String #0 is ~" + with_nul + "~\n" +  // --string
                               "String #0 is ~" + with_nul + "~\n" +     // --strfind
                               "String #1 is ~plain b~\n");
}

TEST(ResourceSteps, BiffGetKeepsKeyNamesInsideTheOutputDirectory) {
  TempDir dir;
  std::filesystem::create_directories("out/sub");
  // ".." is refused only as a whole path component: "MY.LONG..BCS" (a name
  // cut at 8 characters, then its extension) and "...ITM" are plain names.
  write_game(dir,
             {{"../EVIL"}, {"sub\\X"}, {"a/b"}, {"C:EVIL"}, {".."}, {"MY.LONG.", 1007}, {"GOOD"}},
             {"zero", "one"});
  TestRun run({"orvex", "--out", "out/sub", "--biff-get", ".*"});
  EXPECT_EQ(run_main(*run), kExitItemFailed);
  const std::string refused =
      "] --biff-get error: a resource name may not contain \"/\", \"\\\" or \":\", nor be \".\" "
      "or \"..\"\n";
  EXPECT_EQ(run.out.str(),
            kBanner + "[./chitin.key] 1 BIFFs, 7 resources\n[./dialog.tlk] 2 string entries\n" +
                "[../EVIL.ITM" + refused + "[sub\\X.ITM" + refused + "[a/b.ITM" + refused +
                "[C:EVIL.ITM" + refused + "[./data/x.bif] " +
                std::to_string(dir.read("data/x.bif").size()) +
                " bytes, 7 files, 0 tilesets\n"
                "[out/sub/...ITM] created from [./data/x.bif]\n"
                "[out/sub/MY.LONG..BCS] created from [./data/x.bif]\n"
                "[out/sub/GOOD.ITM] created from [./data/x.bif]\n");
  EXPECT_EQ(dir.read("out/sub/...ITM"), "item 4");
  EXPECT_EQ(dir.read("out/sub/MY.LONG..BCS"), "item 5");
  EXPECT_EQ(dir.read("out/sub/GOOD.ITM"), "item 6");
  // Names Windows opens as devices are refused everywhere, whatever their
  // extension; names that only begin like one are files.
  write_game(dir, {{"CON"}, {"nul.x", 1007}, {"COM1"}, {"LPT9"}, {"COM10"}, {"CONSOLE"}},
             {"zero", "one"});
  TestRun devices({"orvex", "--out", "out/dev", "--biff-get", ".*"});
  std::filesystem::create_directories("out/dev");
  EXPECT_EQ(run_main(*devices), kExitItemFailed);
  const std::string device = "] --biff-get error: a resource name may not be a device name of Windows (";
  EXPECT_EQ(devices.out.str(),
            kBanner + "[./chitin.key] 1 BIFFs, 6 resources\n[./dialog.tlk] 2 string entries\n" +
                "[CON.ITM" + device + "CON.ITM)\n[nul.x.BCS" + device + "nul.x.BCS)\n" +
                "[COM1.ITM" + device + "COM1.ITM)\n[LPT9.ITM" + device + "LPT9.ITM)\n" +
                "[./data/x.bif] " + std::to_string(dir.read("data/x.bif").size()) +
                " bytes, 6 files, 0 tilesets\n"
                "[out/dev/COM10.ITM] created from [./data/x.bif]\n"
                "[out/dev/CONSOLE.ITM] created from [./data/x.bif]\n");
  std::filesystem::remove_all("out/dev");

  // Nothing but the good resources was written anywhere.
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) ++files;
  }
  EXPECT_EQ(files, 6u);  // chitin.key, dialog.tlk, data/x.bif and the three in out/sub

  // A pattern that matches nothing is tried as a name: "." and ".." would
  // name the output directory and its parent.
  TestRun names({"orvex", "--nogame", "--out", "out/sub", "--biff-get", ".", "--biff-get", ".."});
  EXPECT_EQ(run_main(*names), kExitItemFailed);
  EXPECT_EQ(names.out.str(), kBanner + "[.." + refused + "[." + refused);
}

TEST(ResourceSteps, BiffGetFindsEveryListedResource) {
  // Names stored in lower case and types without an extension are only
  // found as the KEY lists them, not upper-cased.
  TempDir dir;
  std::filesystem::create_directories("out");
  write_game(dir, {{"sw1h99"}, {"ODD", 1023}, {"PLAIN"}}, {"zero", "one"});
  TestRun run({"orvex", "--out", "out", "--biff-get", "^sw1h", "--biff-get", "odd",
               "--biff-get", "plain.itm"});
  EXPECT_EQ(run_main(*run), 0);
  EXPECT_EQ(run.out.str(),
            kBanner + "[./chitin.key] 1 BIFFs, 3 resources\n[./dialog.tlk] 2 string entries\n" +
                "[./data/x.bif] " + std::to_string(dir.read("data/x.bif").size()) +
                " bytes, 3 files, 0 tilesets\n"
                "[out/PLAIN.ITM] created from [./data/x.bif]\n"
                "[out/ODD.0x3FF] created from [./data/x.bif]\n"
                "[out/sw1h99.ITM] created from [./data/x.bif]\n");
  EXPECT_EQ(dir.read("out/sw1h99.ITM"), "item 0");
  EXPECT_EQ(dir.read("out/ODD.0x3FF"), "item 1");
  EXPECT_EQ(dir.read("out/PLAIN.ITM"), "item 2");
}

TEST(ResourceSteps, MakeBiffLeavesTheLoadedGameAsTheDiskHoldsIt) {
  // The steps after --make-biff (conversions, compiles, prints) read through
  // the loaded game: an archive built again holds other files at the old
  // indices, which the old KEY would serve under the old names.
  TempDir dir;
  write_game(dir, {{"OLD"}}, {"zero", "one"});
  dir.write("x/NEW.ITM", "new item");
  std::filesystem::create_directory("out");
  // The old archive is opened (and cached) before it is built again.
  TestRun run({"orvex", "--out", "out", "--biff-get", "OLD.ITM", "--make-biff", "x"});
  ASSERT_EQ(run_main(*run), kExitSuccess) << run.out.str();
  LoadedGame& game = *load_state(*run).current_game;
  EXPECT_EQ(load_resource(*run, game, false, "NEW", "ITM").contents, "new item");
  EXPECT_ANY_THROW(load_resource(*run, game, false, "OLD", "ITM"));
}

}  // namespace
}  // namespace orvex
