// The option table and the classification of file arguments.
#include <string>
#include <vector>

#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "driver/main.h"
#include "resources/load_state.h"

namespace orvex {

// The text ends with the title of the first section, because usage prints it directly before the
// first table entry. The titles of later sections sit in the table itself.
std::string usage_message() {
  return format("\t\tOrvex (version %s: \"%s\")\n\nusage: Orvex [options] BAF,BCS,D,DLG,TRA,TP,TP2-files\n\nGeneral Input Options:\n",
                kVersion, kVersionNickname);
}

// The newline is part of the text: start writes the result to standard output as it is.
std::string version_line() { return format("Orvex version %s\n", kVersion); }

namespace {

// A list filled this way holds the last value given first: "--string 5 --string 7" leaves 7, 5.
// Lists filled with push_back keep the command-line order instead, so swapping one for the other
// changes the order in which later steps find the values. For the game directories it puts a
// --game value ahead of the defaults, which run_sequence stores before it parses.
template <class T>
void put_in_front(std::vector<T>& list, T value) {
  list.insert(list.begin(), std::move(value));
}

// The help text follows the key and one blank in the listing, so it begins with the "X" that
// stands for the value and then a tab. Options without a value begin with the tab alone.
arg::Option string_option(std::string key, std::string help,
                          std::function<void(const std::string&)> action) {
  return {std::move(key), arg::String{std::move(action)}, std::move(help)};
}

// The parser converts the value before the action runs, so the action sees only numbers that fit
// an int; other text ends the parse with status 2. A negative value such as "-5" is accepted, as
// the word after the key is not looked up as an option.
arg::Option integer_option(std::string key, std::string help, std::function<void(int)> action) {
  return {std::move(key), arg::Integer{std::move(action)}, std::move(help)};
}

// The table keeps the address of the flag, not its value, so the flag has to outlive the table.
// Giving the option twice has the same effect as giving it once.
arg::Option set_option(std::string key, std::string help, bool& flag) {
  return {std::move(key), arg::SetFlag{&flag}, std::move(help)};
}

// The counterpart of set_option for the "--no..." options whose setting is named for the thing
// switched off: --nocom sets comments to false.
arg::Option clear_option(std::string key, std::string help, bool& flag) {
  return {std::move(key), arg::ClearFlag{&flag}, std::move(help)};
}

// A name the run writes under, or derives the name of an output from (a
// file argument's base becomes NAME.bcs, NAME.D...), may not hold a control
// character: a NUL would cut the name short, so that another file than the
// one named is written and the temporary file is the target itself, and a
// line break or an escape in a name garbles every message that shows it.
// Refused before anything is written; the run ends as after any failure.
void check_name_characters(const std::string& name, const std::string& what) {
  bool control = false;
  std::string shown;
  // The bytes are read as unsigned because plain char may be signed: a byte of 0x80 or more would
  // then be negative, count as below 0x20, and refuse names with accented letters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      control = true;
      // The message must not carry the character it complains about, so a line break is shown as
      // \x0A.
      shown += format("\\x%02X", c);
    } else {
      shown += static_cast<char>(c);
    }
  }
  // Thrown after the loop so that the message shows the whole name with each control character
  // escaped. It is a Failure and not an arg::Bad, so the parser lets it through and prints no
  // option listing.
  if (control) throw Failure("the " + what + " [" + shown + "] holds a control character");
}

// An option naming a file or folder to write: its value is checked first.
arg::Option name_option(std::string key, std::string help,
                        std::function<void(const std::string&)> action) {
  // Built before the next statement moves the key away; the action keeps its own copy for the
  // message.
  std::string what = "name given to " + key;
  return string_option(std::move(key), std::move(help),
                       [what, action = std::move(action)](const std::string& name) {
                         // The check comes first, so a refused name is neither stored nor, for
                         // options such as --textout and --log, used to open a file.
                         check_name_characters(name, what);
                         action(name);
                       });
}

// A line of the listing that is no option: the key is empty, which no argument looked up by the
// parser can equal, and the action does nothing. It still counts towards the pauses of the
// listing.
arg::Option heading(std::string help) { return {"", arg::Unit{[] {}}, std::move(help)}; }

// --textout replaces its file when the run ends (a killed run leaves the old
// one); --textapp appends as the run goes. A terminal or a pipe (/dev/stdout)
// holds no file to replace, and the writer refuses it as one: both write
// straight to it.
void open_text_output(Run& run, const std::string& file, platform::WriteMode mode) {
  // A second --textout or --textapp finishes the file of the first before opening its own. The
  // text then goes to the last file named.
  if (run.text_output_file) run.text_output_file->close();
  // Only replacing needs this switch; appending to a stream already writes straight to it.
  if (mode == platform::WriteMode::kReplace && run.fs.is_stream(file)) {
    mode = platform::WriteMode::kTruncate;
  }
  run.text_output_file =
      mode == platform::WriteMode::kReplace
          ? open_for_writing(run, file, FileFormat::kText, Backup::kNo)
          : platform::text_output(open_stream_for_writing(run, file, mode));
  // The stream belongs to the file object assigned just above, so this pointer has to be set again
  // whenever that object changes.
  run.text_output_stream = &run.text_output_file->stream();
}

}  // namespace

// Each call builds a new table and changes no setting; that happens when the parser runs an
// action. This lets asks_for_version and the usage listing build tables of their own. The actions
// refer to the run's own settings and load state, so a table must not be used after the run is
// gone.
std::vector<arg::Option> option_table(Run& run) {
  Settings& s = run.settings();
  LoadState& load = load_state(run);
  // Makes the action for an option that holds one value: a repeated option replaces the earlier
  // value, and a field left empty means that the option was not given. The field itself is
  // captured by reference, so it must be a member that lives as long as the run.
  auto optional_string = [](std::optional<std::string>& field) {
    return [&field](const std::string& value) { field = value; };
  };
  // The order here is the order of the listing, and some section titles hang on the help of the
  // entry before them: the title of the output options ends the help of --uninstall. Moving or
  // removing such an entry, or adding one after it, has to keep the title in its place. The last
  // heading has no entries after it, since usage adds the lines for -help and --help itself.
  return {
      string_option("--game", "X\tset main game directory to X",
                    [&load](const std::string& x) { put_in_front(load.game_directory_candidates, x); }),
      set_option("--nogame", "\tdo not load any default game files", s.no_game),
      string_option("--search", "X\tlook in X for input files (cumulative)",
                    [&load](const std::string& x) { load.search_directories.push_back(x); }),
      string_option("--tlkin", "X\tuse X as DIALOG.TLK", optional_string(load.input_dialog_tlk)),
      string_option("--ftlkin", "X\tuse X as DIALOGF.TLK", optional_string(load.input_dialogf_tlk)),
      string_option("--tlkmerge", "X\tmerge X into loaded DIALOG.TLK",
                    [&s](const std::string& x) { s.tlk_merge_files.push_back(x); }),
      set_option("--yes", "\tanswer all TP2 questions with 'Yes'", s.answer_all_yes),
      set_option("--uninstall",
                 "\tanswer all TP2 questions with 'Uninstall'\n\nGeneral Output Options:\n",
                 s.answer_all_uninstall),
      name_option("--out", "X\temit all output files in directory X",
                    [&s](const std::string& x) { s.output_directory = x; }),
      name_option("--backup", "X\tbackup files to directory X before overwriting",
                    [&run](const std::string& x) { run.util.backup_directory = x; }),
      name_option("--tlkout", "X\temit X as new DIALOG.TLK", optional_string(s.output_dialog_tlk)),
      name_option("--ftlkout", "X\temit X as new DIALOGF.TLK\n\nD Options:\n",
                    optional_string(s.output_dialogf_tlk)),
      string_option("--transin", "X\tuse translation file X (cumulative)",
                    [&s](const std::string& x) { s.tra_inputs.push_back(x); }),
      set_option("--testtrans", "\ttest all translations files", s.test_translations),
      clear_option("--noheader", "\tdo not emit .D header comments", s.d_header),
      clear_option("--nofrom", "\tdo not emit .D \"// from:\" comments", s.from_comments),
      clear_option("--nocom", "\tdo not emit ANY .D / .BAF comments", s.comments),
      set_option("--text", "\temit string text with refs in comments", s.text_with_refs),
      name_option("--dout", "X\tname of output .D file to emit (cumulative)",
                    [&s](const std::string& x) { s.d_output_names.push_back(x); }),
      string_option("--traify", "X\tconvert .D file X to use TRAs (use with --dout)",
                    optional_string(s.traify_source)),
      integer_option("--traify#", "X\tstart --traify .TRA file at @X",
                     [&s](int x) { s.traify_first_number = x; }),
      integer_option("--extract-kits", "X\textract all kits starting with kit #X",
                     [&s](int x) { s.kit_start = x; }),
      string_option("--forceify", "X\tconvert .D file X to use forced strrefs (use with --dout)",
                    optional_string(s.forceify_source)),
      set_option("--transref", "\temit string reference numbers in TRA files", s.strrefs_in_tra),
      set_option("--trans", "\temit coupled .D and .TRA files\n\nTLK String Options:\n",
                 s.coupled_tra),
      set_option("--traify-tlk",
                 "\temit a .TRA file for the given .TLK file (see --textout, --min, --strfind)",
                 s.tra_for_tlk),
      string_option("--make-tlk", "X\tmake a .TLK file from .TRA file X (cumulative, see -tlkout)",
                    [&s](const std::string& x) { put_in_front(s.make_tlk_sources, x); }),
      integer_option("--string", "X\tdisplay string reference #X (cumulative)",
                     [&s](int x) { put_in_front(s.strrefs_to_display, x); }),
      string_option("--strfind", "X\tdisplay strings that contain X (cumulative, regexp allowed)",
                    [&s](const std::string& x) { put_in_front(s.string_search_patterns, x); }),
      string_option("--strapp", "X\tappend string X to DIALOG.TLK (cumulative)\n\nBIFF Options:\n",
                    [&s](const std::string& x) { put_in_front(s.strings_to_append, x); }),
      name_option("--textout", "X\tput text output in file X",
                    [&run](const std::string& x) {
                      // The file is opened while the command line is still being parsed, so a
                      // failure to open it ends the run before any step has started.
                      open_text_output(run, x, platform::WriteMode::kReplace);
                    }),
      name_option("--textapp", "X\tappend text output to end of file X",
                    [&run](const std::string& x) {
                      open_text_output(run, x, platform::WriteMode::kAppend);
                    }),
      set_option("--list-biffs", "\tenumerate all BIFF files in CHITIN.KEY", s.list_biffs),
      set_option("--list-files", "\tenumerate all resource files in CHITIN.KEY", s.list_files),
      string_option("--biff", "X\tenumerate contents of BIFF file X (cumulative)",
                    [&s](const std::string& x) { put_in_front(s.biffs_to_list, upper(x)); }),
      string_option("--biff-type", "X\texamine all BIFF resources of extension X ... (cumulative)",
                    [&s](const std::string& x) { put_in_front(s.biff_search_extensions, x); }),
      string_option("--biff-str", "X\t... and list those containing X (cumulative, regexp allowed)",
                    [&s](const std::string& x) { put_in_front(s.biff_search_patterns, x); }),
      integer_option("--biff-name", "X\tassume matching items have a strref name at offset X",
                     [&load](int x) { load.biff_search_name_offset = x; }),
      string_option("--biff-get", "X\textract resource X from game BIFFs (cumulative, regexp allowed)",
                    [&s](const std::string& x) { put_in_front(s.resources_to_extract, x); }),
      {"--biff-get-rest",
       arg::Rest{[&s](const std::string& x) { put_in_front(s.resources_to_extract, x); }},
       "X, Y, ...\textract resources X, Y, ... from game BIFFs (regexp allowed)"},
      name_option("--make-biff", "X\tmake data\\X.bif from all files in folder X, update CHITIN.KEY",
                    optional_string(s.make_biff_folder)),
      heading("\nARE/ITM/SPL/CRE Options:\n"),
      string_option("--automate", "X\tautomatically make a TP2 file for ARE/ITM/SPL/CRE files in X",
                    [&s](const std::string& x) { put_in_front(s.automate_folders, x); }),
      integer_option("--automate-min", "X\tminimum strref # for --automate (default is SoA)",
                     [&s](int x) { s.automate_minimum_strref = x; }),
      string_option("--list-eff", "X\tlist effects in resource X",
                    [&s](const std::string& x) { put_in_front(s.effect_inputs, x); }),
      heading("\nComparison Options:\n"),
      string_option("--cmp-from", "X\temit WRITE_BYTEs to turn this file ...", optional_string(s.cmp_from)),
      string_option("--cmp-to", "X\t... into this one", optional_string(s.cmp_to)),
      string_option("--dcmp-from", "X\temit REPLACEs to turn this DLG file ...",
                    optional_string(s.dcmp_from)),
      string_option("--dcmp-to", "X\t... into this one", optional_string(s.dcmp_to)),
      string_option("--tcmp-from", "X\tcompare this TRA file (or directory of TRA files)...",
                    optional_string(s.tcmp_from)),
      string_option("--tcmp-to", "X\t... with this one (or this directory)", optional_string(s.tcmp_to)),
      string_option("--tlkcmp-from", "X\temit STRING_SETs to convert this TLK file ...",
                    optional_string(s.tlkcmp_from)),
      string_option("--tlkcmp-to", "X\t... into this one", optional_string(s.tlkcmp_to)),
      integer_option("--min", "X\tlower range for some commands (like --tlkcmp)",
                     [&s](int x) { s.minimum_index = x; }),
      integer_option("--max", "X\tupper range for some commands (like --string)",
                     [&s](int x) { s.maximum_index = x; }),
      heading("\nLog Options:\n"),
      name_option("--log", "X\tlog output and details to X",
                    [&run](const std::string& x) { open_log(run, x); }),
      {"--autolog", arg::Unit{[&run] { open_log(run, "OSETUP.DEBUG"); }},
       "\tlog output and details to OSETUP.DEBUG"},
      set_option("--debug-assign", "\tPrint out all values assigned to TP2 variables", s.debug_assign),
      heading("\nHelp Options:\n"),
  };
}

// The parser calls this for each argument that does not begin with a dash, an empty one included.
// It only records the file for a later step; nothing is read here.
void handle_file_argument(Run& run, const std::string& argument) {
  Settings& s = run.settings();
  check_name_characters(argument, "file argument");
  // Upper case serves the comparison alone: "mymod.tp2" is matched as "TP2" but stored as typed.
  auto [base, extension] = split_extension(upper(argument));
  if (extension == "BAF") {
    s.baf_inputs.push_back(argument);
  } else if (extension == "BCS" || extension == "BS") {
    s.script_inputs.push_back(argument);
  } else if (extension == "D") {
    // Put in front, so "a.d b.d" leaves b.d first, unlike the BAF, script and TP2 files, which
    // keep their order.
    put_in_front(s.d_inputs, argument);
  } else if (extension == "DLG") {
    // The one kind stored as a pair of name and extension, both in upper case, instead of the
    // argument as typed.
    put_in_front(s.dlg_inputs, std::make_pair(base, extension));
  } else if (extension == "EFF" || extension == "ITM" || extension == "SPL") {
    // The same list as --list-eff, which puts its values in front: "a.itm --list-eff b.spl" leaves
    // b.spl first.
    s.effect_inputs.push_back(argument);
  } else if (extension == "TLK") {
    // The same field as --tlkin, so whichever comes last on the command line wins.
    load_state(run).input_dialog_tlk = argument;
  } else if (extension == "TP" || extension == "TP2") {
    s.tp2_inputs.push_back(argument);
  } else if (extension == "TRA") {
    // Has the effect of --transin, and both keep the command-line order in one list.
    s.tra_inputs.push_back(argument);
  } else {
    log_and_print(run, "Unknown argument: [%s]\n\n", argument.c_str());
    arg::usage(run, option_table(run), usage_message());
    // The parser catches only arg::Bad, so this passes through it with status 1, and the listing
    // is not printed a second time.
    throw ExitRequest{1};
  }
}

}  // namespace orvex
