// The script steps of the run on the sample game, for what the command line
// cannot reach: the print job given BAF source (the installer names such
// files; the command line files them as BAF inputs).
#include <gtest/gtest.h>

#include <string>

#include "driver/main_steps.h"
#include "fixtures/sample_game.h"
#include "fixtures/test_run.h"
#include "resources/load_state.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(ScriptSteps, PrintingBafSourceCompilesItFirst) {
  TempDir dir;
  testing::make_sample_game().write(dir.path());
  dir.write("Guard.baf", "if see( [pc] ) then response #100 attack(player1) end");
  dir.write("Broken.baf", "IF See(Nobody) THEN END");
  TestRun t;
  load_state(*t).game_directory_candidates = {"."};
  steps::load_game(*t);
  dir.write("out/keep", "");
  t->settings().output_directory = "out";
  t->settings().script_inputs = {"Broken.baf", "Guard.baf"};
  steps::print_scripts(*t);

  EXPECT_EQ(dir.read("out/Guard.BAF"),
            testing::text_file_bytes(
                "IF\n  See([PC])\nTHEN\n  RESPONSE #100\n    Attack(Player1)\nEND\n\n"));
  EXPECT_FALSE(dir.exists("out/Broken.BAF"));
  const std::string out = t.take_out();
  EXPECT_NE(out.find("ERROR: parsing [Broken.baf]: [Nobody] not found in OBJECT.IDS\n"
                     "ERROR: problem handling [Broken]: [Nobody] not found in OBJECT.IDS\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[Guard.baf] parsed\n"), std::string::npos);
  EXPECT_TRUE(t->item_failed);

  // Printed into its own directory, a source would be replaced by its
  // printed form: it is left alone.
  t->settings().output_directory = ".";
  t->settings().script_inputs = {"Guard.baf"};
  steps::print_scripts(*t);
  EXPECT_EQ(dir.read("Guard.baf"), "if see( [pc] ) then response #100 attack(player1) end");
  EXPECT_NE(t.take_out().find("ERROR: problem handling [Guard]: [./Guard.BAF] is the source file "
                              "itself; it is left as it is\n"),
            std::string::npos);
  // However the directory is spelled.
  t->settings().output_directory = "out/..";
  steps::print_scripts(*t);
  EXPECT_EQ(dir.read("Guard.baf"), "if see( [pc] ) then response #100 attack(player1) end");
  EXPECT_NE(t.take_out().find("[out/../Guard.BAF] is the source file itself"), std::string::npos);
}

}  // namespace
}  // namespace orvex
