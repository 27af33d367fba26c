/*
 * Checks the command line from parsing to exit status. Some tests hand a TestRun's arguments to
 * the option table and the file-argument handler alone, then look at the settings or files that
 * parsing leaves behind. Others go through run_main, which prints the banner first and turns
 * errors and exit requests into a status. The output captured in run.out and run.err is compared
 * with exact texts, so a changed message or help line has to be changed here too. Tests that touch
 * files make a TempDir before the run, because the relative names on the command line resolve
 * inside it.
 */
#include "driver/main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/test_run.h"
#include "resources/load_state.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

// The names are picked by the position of the alternative the action holds, so this list has to
// follow the order of the alternatives in arg::Action. An alternative inserted in the middle would
// shift the names after it, and one added at the end needs its own entry, or the index runs past
// the array.
const char* kind_name(const arg::Action& action) {
  static constexpr const char* kNames[] = {"unit",    "set",   "clear", "string",
                                           "integer", "float", "rest"};
  return kNames[action.index()];
}

// Parses the command line with the driver's own table and handler.
void parse_command_line(TestRun& run) {
  // No step of the run follows, so a test sees just what parsing did. An ExitRequest passes
  // through to the caller here, whereas run_main returns its status.
  arg::parse(*run, option_table(*run),
             [&run](const std::string& a) { handle_file_argument(*run, a); }, usage_message());
}

// The order matters because the usage listing prints the rows as they stand in the table. Rows
// with an empty key are headings and carry a unit action; --autolog is also a unit, but has a key.
TEST(Main, OptionTableKeysAndKindsInListingOrder) {
  const std::pair<const char*, const char*> expected[] = {
      {"--game", "string"},        {"--nogame", "set"},           {"--search", "string"},
      {"--tlkin", "string"},       {"--ftlkin", "string"},        {"--tlkmerge", "string"},
      {"--yes", "set"},            {"--uninstall", "set"},        {"--out", "string"},
      {"--backup", "string"},      {"--tlkout", "string"},        {"--ftlkout", "string"},
      {"--transin", "string"},     {"--testtrans", "set"},        {"--noheader", "clear"},
      {"--nofrom", "clear"},       {"--nocom", "clear"},          {"--text", "set"},
      {"--dout", "string"},        {"--traify", "string"},        {"--traify#", "integer"},
      {"--extract-kits", "integer"}, {"--forceify", "string"},    {"--transref", "set"},
      {"--trans", "set"},          {"--traify-tlk", "set"},       {"--make-tlk", "string"},
      {"--string", "integer"},     {"--strfind", "string"},       {"--strapp", "string"},
      {"--textout", "string"},     {"--textapp", "string"},       {"--list-biffs", "set"},
      {"--list-files", "set"},     {"--biff", "string"},          {"--biff-type", "string"},
      {"--biff-str", "string"},    {"--biff-name", "integer"},    {"--biff-get", "string"},
      {"--biff-get-rest", "rest"}, {"--make-biff", "string"},     {"", "unit"},
      {"--automate", "string"},    {"--automate-min", "integer"}, {"--list-eff", "string"},
      {"", "unit"},                {"--cmp-from", "string"},      {"--cmp-to", "string"},
      {"--dcmp-from", "string"},   {"--dcmp-to", "string"},       {"--tcmp-from", "string"},
      {"--tcmp-to", "string"},     {"--tlkcmp-from", "string"},   {"--tlkcmp-to", "string"},
      {"--min", "integer"},        {"--max", "integer"},          {"", "unit"},
      {"--log", "string"},         {"--autolog", "unit"},         {"--debug-assign", "set"},
      {"", "unit"},
  };
  TestRun run;
  auto table = option_table(*run);
  // This has to be an ASSERT: the loop indexes expected by the table's size, so a longer table
  // would read past the end of the array.
  ASSERT_EQ(table.size(), 61u);
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].key, expected[i].first) << i;
    EXPECT_STREQ(kind_name(table[i].action), expected[i].second) << table[i].key;
  }
}

// An option's help starts with its argument placeholder, if it has one, and then a tab. Some
// section headings have no row of their own but hang at the end of the preceding option's help, as
// "General Output Options" does on --uninstall; moving such an option in the table moves the
// heading with it.
TEST(Main, HelpTextsKeepTheirEscapes) {
  const std::pair<const char*, const char*> expected[] = {
      {"--uninstall", "\tanswer all TP2 questions with 'Uninstall'\n\nGeneral Output Options:\n"},
      {"--ftlkout", "X\temit X as new DIALOGF.TLK\n\nD Options:\n"},
      {"--nofrom", "\tdo not emit .D \"// from:\" comments"},
      {"--trans", "\temit coupled .D and .TRA files\n\nTLK String Options:\n"},
      {"--strapp", "X\tappend string X to DIALOG.TLK (cumulative)\n\nBIFF Options:\n"},
      {"--make-biff", "X\tmake data\\X.bif from all files in folder X, update CHITIN.KEY"},
      {"--biff-get-rest",
       "X, Y, ...\textract resources X, Y, ... from game BIFFs (regexp allowed)"},
      {"--autolog", "\tlog output and details to OSETUP.DEBUG"},
  };
  TestRun run;
  auto table = option_table(*run);
  for (const auto& [key, help] : expected) {
    auto found = std::find_if(table.begin(), table.end(),
                              [&](const arg::Option& o) { return o.key == key; });
    // Stops the test before found is dereferenced when a key is missing from the table.
    ASSERT_NE(found, table.end()) << key;
    EXPECT_EQ(found->help, help) << key;
  }
  // Collects the headings that do have rows of their own, recognised by the empty key.
  std::vector<std::string> headings;
  for (const auto& option : table) {
    if (option.key.empty()) headings.push_back(option.help);
  }
  EXPECT_EQ(headings,
            (std::vector<std::string>{"\nARE/ITM/SPL/CRE Options:\n", "\nComparison Options:\n",
                                      "\nLog Options:\n", "\nHelp Options:\n"}));
}

TEST(Main, UsageMessageAndListing) {
  EXPECT_EQ(usage_message(),
            "\t\tOrvex (version 124: \"say again\")\n\nusage: Orvex [options] "
            "BAF,BCS,D,DLG,TRA,TP,TP2-files\n\nGeneral Input Options:\n");
  TestRun run;
  // The listing goes to the error stream, the usage message first and then one line per row.
  arg::usage(*run, option_table(*run), usage_message());
  const std::string listing = run.err.str();
  const std::string start = usage_message() + "\n  --game X\tset main game directory to X\n";
  EXPECT_EQ(listing.substr(0, start.size()), start);
  // A row prints as two blanks, the key, a blank and the help. With the empty key of a heading
  // that leaves three blanks before the help's own line break, hence the "   \nHelp Options:\n"
  // here. The two help options are not in the table; arg::usage adds them at the end.
  EXPECT_NE(listing.find("  --debug-assign \tPrint out all values assigned to TP2 variables\n"
                         "   \nHelp Options:\n\n"
                         "  -help\t\tdisplay this list of options\n"
                         "  --help\tdisplay this list of options\n"),
            std::string::npos);
}

// Repeated options pile up in one of two orders, and the steps that read the lists depend on
// which. Values put in front end up newest first: --string 5 and then 7 gives {7, 5}. Values put
// at the back keep the command-line order, as the --dout names do, whose first entry is the one a
// tool takes.
TEST(Main, OptionsFillTheSettings) {
  TestRun run({"orvex",      "--string",   "5",          "--string",        "7",
               "--biff",     "a.bif",      "--biff",     "Data/B.bif",      "--dout",
               "x.d",        "--dout",     "y.d",        "--transin",       "t1.tra",
               "u.TRA",      "--transin",  "t2.tra",     "--list-eff",      "e1",
               "sw1h01.itm", "--list-eff", "e2",         "spwi101.spl",     "--game",
               "g1",         "--game",     "g2",         "--search",        "s1",
               "--search",   "s2",         "--noheader", "--nocom",         "--nofrom",
               "--yes",      "--traify#",  "-3",         "--automate-min",  "100",
               "--out",      "o",          "--strapp",   "first",           "--strapp",
               "second",     "--biff-get", "^x",         "--biff-get-rest", "A",
               "B",          "C"});
  parse_command_line(run);
  const Settings& s = run->settings();
  EXPECT_EQ(s.strrefs_to_display, (std::vector<int>{7, 5}));
  // Archive names are upper-cased as they are stored, while the slash stays as typed.
  EXPECT_EQ(s.biffs_to_list, (std::vector<std::string>{"DATA/B.BIF", "A.BIF"}));
  EXPECT_EQ(s.d_output_names, (std::vector<std::string>{"x.d", "y.d"}));
  // The --transin values and plain .tra arguments share one list in command-line order, so u.TRA
  // lands between t1.tra and t2.tra.
  EXPECT_EQ(s.tra_inputs, (std::vector<std::string>{"t1.tra", "u.TRA", "t2.tra"}));
  // Options go to the front and file arguments to the back of the same list. After e1 and
  // sw1h01.itm it is {e1, sw1h01.itm}; e2 then goes in front and spwi101.spl behind.
  EXPECT_EQ(s.effect_inputs, (std::vector<std::string>{"e2", "e1", "sw1h01.itm", "spwi101.spl"}));
  EXPECT_EQ(s.strings_to_append, (std::vector<std::string>{"second", "first"}));
  // The rest option adds its words one at a time to the front, just as --biff-get does, so A, B, C
  // after ^x read backwards.
  EXPECT_EQ(s.resources_to_extract, (std::vector<std::string>{"C", "B", "A", "^x"}));
  EXPECT_EQ(load_state(*run).game_directory_candidates, (std::vector<std::string>{"g2", "g1"}));
  EXPECT_EQ(load_state(*run).search_directories, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_FALSE(s.d_header);
  EXPECT_FALSE(s.comments);
  EXPECT_FALSE(s.from_comments);
  EXPECT_TRUE(s.answer_all_yes);
  EXPECT_FALSE(s.answer_all_uninstall);
  // A value that starts with a dash is still taken as the option's argument, not as another
  // option.
  EXPECT_EQ(s.traify_first_number, -3);
  EXPECT_EQ(s.automate_minimum_strref, 100);
  EXPECT_EQ(s.output_directory, "o");
}

// The extension decides the list, in either case of letters. The .d and .dlg files are put in
// front of their lists, the other kinds behind, so dir/e.D comes before the earlier c.d.
TEST(Main, FileArgumentsAreClassifiedByExtension) {
  TestRun run({"orvex", "a.baf", "b.BCS", "c.d", "X.DLG", "y.tra", "z.tp2", "q.bs", "dir/e.D",
               "lower.dlg", "w.Tp", "one.eff", "two.ITM", "Dialog.tlk"});
  parse_command_line(run);
  const Settings& s = run->settings();
  EXPECT_EQ(s.baf_inputs, std::vector<std::string>{"a.baf"});
  EXPECT_EQ(s.script_inputs, (std::vector<std::string>{"b.BCS", "q.bs"}));
  EXPECT_EQ(s.d_inputs, (std::vector<std::string>{"dir/e.D", "c.d"}));
  // Dialogue names are split into name and extension and upper-cased, the form in which resources
  // are looked up; the later lower.dlg stands first.
  EXPECT_EQ(s.dlg_inputs, (std::vector<std::pair<std::string, std::string>>{{"LOWER", "DLG"},
                                                                             {"X", "DLG"}}));
  EXPECT_EQ(s.tra_inputs, std::vector<std::string>{"y.tra"});
  EXPECT_EQ(s.tp2_inputs, (std::vector<std::string>{"z.tp2", "w.Tp"}));
  EXPECT_EQ(s.effect_inputs, (std::vector<std::string>{"one.eff", "two.ITM"}));
  EXPECT_EQ(load_state(*run).input_dialog_tlk, "Dialog.tlk");
  // Silence shows that none of the arguments was taken for an unknown one, which would have been
  // reported here.
  EXPECT_EQ(run.out.str(), "");
}

// Covers an unlisted extension, a name without one, and the empty argument. The complaint goes to
// standard output and the listing to the error stream.
TEST(Main, UnknownFileArgumentPrintsTheListingAndExitsWithOne) {
  for (const char* argument : {"foo.txt", "README", ""}) {
    TestRun run({"orvex", argument});
    try {
      parse_command_line(run);
      ADD_FAILURE() << argument << ": no exit";
    } catch (const ExitRequest& exit) {
      EXPECT_EQ(exit.status, 1) << argument;
    }
    EXPECT_EQ(run.out.str(), std::string("Unknown argument: [") + argument + "]\n\n");
    EXPECT_EQ(run.err.str().substr(0, usage_message().size()), usage_message());
  }
}

TEST(Main, OutputFileOptionsActWhileParsing) {
  TempDir dir;
  dir.write("report.txt", "old report");
  dir.write("more.txt", "old ");
  {
    TestRun run({"orvex", "--textout", "report.txt", "--log", "run.log"});
    parse_command_line(run);
    // The old report stays until the new one is whole, when the run ends.
    EXPECT_EQ(dir.read("report.txt"), "old report");
    ASSERT_TRUE(run->util.log);
    run->text_output() << "new";
    // Closing is what puts the new text under the report's name. The test does it by hand because
    // parsing alone never reaches the end of the run.
    run->text_output_file->close();
    EXPECT_EQ(dir.read("report.txt"), "new");
    // The log is not closed before this read, so its heading and the command line must already be
    // on disk once parsing is over.
    EXPECT_EQ(dir.read("run.log"), testing::text_file_bytes("Orvex v 124 Log\n\n orvex --textout "
                                                           "report.txt --log run.log\n"));
  }
  {
    // The last --textapp wins: the text goes to fresh.txt alone, and more.txt keeps its old
    // content without being emptied.
    TestRun run({"orvex", "--textapp", "more.txt", "--textapp", "fresh.txt"});
    parse_command_line(run);
    run->text_output() << "text";
    run->text_output_file->close();
    EXPECT_EQ(dir.read("more.txt"), "old ");
    EXPECT_EQ(dir.read("fresh.txt"), "text");
    // A new file gets the default permissions, not everybody's right to
    // write and run it.
    auto perms = std::filesystem::status(dir.path() / "fresh.txt").permissions();
    EXPECT_EQ(perms, orvex::testing::new_file_permissions());
  }
}

TEST(Main, CommandLineErrorsEndTheRun) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string first_error_line;
  };
  const Case cases[] = {
      {{"orvex", "--tlkin"}, 2, "orvex: option `--tlkin' needs an argument.\n"},
      {{"orvex", "--string", "abc"}, 2,
       "orvex: wrong argument `abc'; option `--string' expects an integer.\n"},
      {{"orvex", "--help"}, 0, ""},
  };
  // An option error ends with status 2 and a line naming the option ahead of the listing. Asking
  // for help gives the same listing with status 0 and no such line, so its expected first line is
  // empty.
  for (const auto& c : cases) {
    TestRun run(c.arguments);
    EXPECT_EQ(run_main(*run), c.status) << c.arguments[1];
    EXPECT_EQ(run.out.str(), "[orvex] Orvex version 124\n") << c.arguments[1];
    EXPECT_EQ(run.err.str().substr(0, c.first_error_line.size() + usage_message().size()),
              c.first_error_line + usage_message())
        << c.arguments[1];
  }
}

TEST(Main, NamesToWriteUnderWithAControlCharacterAreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  dir.write("x.baf", "");
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL; a plain literal would reach std::string as "log"
  // and the case would test nothing. In the messages a control character appears as \x and two
  // upper-case hex digits, so a line break reads \x0A and cannot break up the output.
  const Case cases[] = {
      {{"orvex", "--nogame", "--out", "out\x01"},
       "\nERROR: the name given to --out [out\\x01] holds a control character\n"},
      // A NUL would cut the name short: the file written would be "log".
      {{"orvex", "--nogame", "--log", "log\0.txt"s},
       "\nERROR: the name given to --log [log\\x00.txt] holds a control character\n"},
      {{"orvex", "--nogame", "--textout", "a\nb"},
       "\nERROR: the name given to --textout [a\\x0Ab] holds a control character\n"},
      {{"orvex", "--nogame", "--tlkout", "dialog.tlk\x7F"},
       "\nERROR: the name given to --tlkout [dialog.tlk\\x7F] holds a control character\n"},
      {{"orvex", "--nogame", "x.baf", "\x1b[2Jy.baf"},
       "\nERROR: the file argument [\\x1B[2Jy.baf] holds a control character\n"},
  };
  for (const auto& c : cases) {
    TestRun run(c.arguments);
    EXPECT_EQ(run_main(*run), kExitRunFailed);
    EXPECT_EQ(run.out.str(), "[orvex] Orvex version 124\n" + c.error);
  }
  // Nothing was written: the working directory holds the input alone.
  std::vector<std::string> names;
  // Looks once after the whole table of cases, so a file left by one of them, even the x.bcs
  // compiled from the valid x.baf, would show up here.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"x.baf"});
  // Blanks and non-ASCII letters are names like any other.
  TestRun run({"orvex", "--nogame", "--out", "my out\xE9"});
  parse_command_line(run);
  EXPECT_EQ(run->settings().output_directory, "my out\xE9");
}

TEST(Main, ExitStatusTellsSuccessAFailedItemAndAnAbortedRunApart) {
  TempDir dir;
  // The file exists but does not parse as a script, so the print step fails on its content and not
  // on a missing name.
  dir.write("x.bcs", "not a script");
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {{"orvex", "--nogame"}, kExitSuccess},
      // A resource that is not extracted and a script that is not printed
      // are reported and the run goes on.
      {{"orvex", "--nogame", "--biff-get", "missing.itm"}, kExitItemFailed},
      {{"orvex", "--nogame", "x.bcs"}, kExitItemFailed},
      // No game where one is needed aborts the run.
      {{"orvex", "--game", "no-such-game", "--list-biffs"}, kExitRunFailed},
      // An item failed before the run was aborted: the abort tells more.
      {{"orvex", "--nogame", "--biff-get", "missing.itm", "--make-tlk", "x.tra"}, kExitRunFailed},
  };
  for (const auto& c : cases) {
    TestRun run(c.arguments);
    EXPECT_EQ(run_main(*run), c.status) << run.out.str();
  }
  // A caller can tell the outcomes apart by number only while these values differ from each other
  // and from the statuses used for command-line errors.
  EXPECT_NE(kExitRunFailed, kExitItemFailed);
  for (int status : {kExitRunFailed, kExitItemFailed}) {
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 1);  // an unknown file argument
    EXPECT_NE(status, 2);  // an option error
  }
}

TEST(Main, ALogThatCannotBeSavedEndsTheRunAsFailed) {
  // A device that refuses every byte: the failure shows when the log is
  // closed at the end of the run.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TestRun run({"orvex", "--nogame", "--log", "/dev/full"});
  EXPECT_EQ(run_main(*run), kExitRunFailed);
  EXPECT_NE(run.out.str().find("\nERROR: /dev/full: No space left on device\n"),
            std::string::npos)
      << run.out.str();
}

// A tool job that cannot do what was asked never looks like success: a
// folder that is not there fails as an item, a missing table or resource
// ends the run.
TEST(Main, ToolJobsThatCannotRunEndAsFailures) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error;
  };
  // --extract-kits is given 1 because its step does nothing for zero or less. The bare sw1h01.itm
  // joins the same list as a --list-eff name, so both end with the same error, which shows the
  // name upper-cased.
  const Case cases[] = {
      {{"orvex", "--nogame", "--automate", "dir"},
       kExitItemFailed,
       "Error automating [dir] : no such folder\n"},
      {{"orvex", "--nogame", "--extract-kits", "1"},
       kExitRunFailed,
       "\nERROR: resource [KITLIST.2DA] not found\n"},
      {{"orvex", "--nogame", "--list-eff", "sw1h01.itm"},
       kExitRunFailed,
       "\nERROR: resource [SW1H01.ITM] not found\n"},
      {{"orvex", "--nogame", "sw1h01.itm"},
       kExitRunFailed,
       "\nERROR: resource [SW1H01.ITM] not found\n"},
  };
  for (const auto& c : cases) {
    // Each case gets a new empty directory, so neither the folder nor the resources it names can
    // be found there.
    TempDir dir;
    TestRun run(c.arguments);
    EXPECT_EQ(run_main(*run), c.status) << c.error;
    EXPECT_NE(run.out.str().find(c.error), std::string::npos) << run.out.str();
  }
}

TEST(Main, EndOfRunRunsTheQueuedCommandsNewestFirstKeepingTheirPaths) {
  TempDir dir;
  TestRun run({"orvex", "--nogame"});
  // The queue is filled directly, newest command at the front, and is run from front to back. So
  // queued-last/sub is made before queued-first, and its slash must come through unchanged for the
  // nested directory to appear.
  run->util.end_of_run_commands = {"mkdir -p queued-last/sub", "mkdir queued-first"};
  EXPECT_EQ(run_main(*run), 0);
  EXPECT_EQ(run.out.str(),
            "[orvex] Orvex version 124\n"
            "Executing: [mkdir -p queued-last/sub]\n"
            "Executing: [mkdir queued-first]\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "queued-last" / "sub"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "queued-first"));
}

// The second argument of TestRun is what the run reads as its input. A blank line adds no
// arguments, so the run ends with the listing and the same status as an unknown file argument.
TEST(Main, NoArgumentsAsksForThemAndAnEmptyAnswerExitsWithOne) {
  TestRun run({"orvex"}, "\n");
  EXPECT_EQ(run_main(*run), 1);
  EXPECT_EQ(run.out.str(), "[orvex] Orvex version 124\n\nEnter arguments: ");
  EXPECT_EQ(run.err.str().substr(0, usage_message().size()), usage_message());
}

}  // namespace
}  // namespace orvex
