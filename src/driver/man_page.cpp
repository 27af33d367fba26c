/*
 * Builds a manual page as one string, appended from top to bottom: passages already written in
 * roff surround an options part computed from the option table. Each help text is split into an
 * argument, a description and any headings, which become an entry followed by the headings that
 * open the next group, so the order of the table decides the grouping on the page. Keys, help
 * words and headings go through roff_escape exactly once, while the fixed passages are appended as
 * they stand. No state is kept between calls.
 */
#include "driver/man_page.h"

#include <string_view>

#include "core/util_log.h"
#include "driver/main.h"

namespace orvex {

namespace {

// A help text is "ARGUMENT\tDESCRIPTION", optionally followed by lines that
// open the next section of the listing ("\n\nD Options:\n").
struct HelpText {
  // Empty when the help has no tab or starts with one; option_entry chooses the form of the entry
  // by this.
  std::string argument;
  std::string description;
  // Kept as found, with any closing colon, which section_title removes when the heading is
  // printed.
  std::vector<std::string> headings;
};

// Splits at each newline and keeps empty lines, so the result holds at least one element: "" gives
// one empty line, and "a\n" gives "a" and "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The comparison is <= so that the empty piece after a final newline, or an empty text, is still
  // visited; the last piece sets start to size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// For "X\tset it\n\nD Options:\n" the argument is "X", the description "set it" and the only
// heading "D Options:".
HelpText split_help(const std::string& help) {
  HelpText parts;
  std::vector<std::string> lines = lines_of(help);
  // front() is valid even for an empty help, because lines_of returns at least one line.
  const std::string& first = lines.front();
  size_t tab = first.find('\t');
  if (tab == std::string::npos) {
    parts.description = first;
  } else {
    parts.argument = first.substr(0, tab);
    // Skips a whole run of tabs: in "X\t\tset" the tab is at 1 and the description starts at 3.
    // With nothing after the tabs the search gives npos, which substr would reject with an
    // exception, hence the test below.
    size_t text = first.find_first_not_of('\t', tab);
    parts.description = text == std::string::npos ? std::string() : first.substr(text);
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    // Blank lines only set the headings apart in the listing, so they are dropped here.
    if (!lines[i].empty()) parts.headings.push_back(lines[i]);
  }
  return parts;
}

std::string section_title(std::string heading) {
  // Removes one colon at most; the empty test comes first because back() and pop_back() need a
  // character.
  if (!heading.empty() && heading.back() == ':') heading.pop_back();
  return heading;
}

// ".TP" entry of one option: the key in bold, its argument in italics.
std::string option_entry(const std::string& key, const std::string& argument,
                         const std::string& description) {
  std::string entry = ".TP\n.B " + roff_escape(key);
  if (!argument.empty()) {
    // .BI sets its arguments in alternating fonts and joins them without a space, so the space
    // after the key stands inside the first pair of quotes. The quotes also keep an argument such
    // as "X, Y, ..." in one piece.
    entry = ".TP\n.BI \"" + roff_escape(key) + " \" \"" + roff_escape(argument) + "\"";
  }
  return entry + "\n" + roff_escape(description) + "\n";
}

// Appended without roff_escape, so hyphens and backslashes that should print must be escaped by
// hand here. The text has to end with a newline, since the next macro is recognised only at the
// start of a line.
constexpr std::string_view kDescription = R"(.SH DESCRIPTION
.B orvex
builds, installs and removes mods of the Infinity Engine games.
It works in the game's installation directory, on the resource index
.IR chitin.key ,
the BIFF archives it points to, the string tables
.I dialog.tlk
and
.IR dialogf.tlk ,
and the loose files of the
.I override
directory.
One run may ask for many jobs; they always run in one fixed order, never in
the order of the command line.
File arguments are recognised by their extension:
.TP
.B .BAF
AI script source, compiled into
.IR NAME.bcs .
.TP
.BR .BCS ", " .BS
compiled scripts, printed back as BAF source.
.TP
.B .D
dialogue source, compiled into DLG files.
.TP
.B .DLG
dialogues of the game, converted into D source.
.TP
.B .TRA
translation files, loaded before the D and BAF files are compiled.
.TP
.BR .TP ", " .TP2
mod installation scripts, run as the mod's interactive installer.
.TP
.B .TLK
a string table used instead of the game's
.IR dialog.tlk .
.TP
.BR .ITM ", " .SPL ", " .EFF
items, spells and effects whose effects are listed.
.SS Jobs
.TP
.B Dialogues
D source is compiled into the game's DLG format, and DLG files are converted
back into D, optionally with every text moved into a TRA file
.RB ( \-\-trans ).
.TP
.B Scripts
BAF source is compiled into BCS, and BCS is printed back as BAF; every
trigger, action and argument is checked against the game's IDS tables.
.TP
.B Mods
a TP2 file is run as an installer: it asks which components to install,
copies and patches files, compiles D and BAF sources, adds strings, kits and
music, keeps the installation log and a backup of every file it touches, so
that any component can later be uninstalled or re\-installed, also from the
middle of the installation history.
.TP
.B Game files
strings are displayed, searched and appended; resources are listed and
extracted; new BIFF archives are built.
.TP
.B Authoring tools
D files are converted to translation references or forced strrefs; binary
files, dialogues, string tables and TRA files are compared into TP2 or D
patches; TP2 files are generated for items, spells, creatures and areas;
kits are extracted and effects listed.
.PP
New strings are added to
.I dialog.tlk
only when an output table is named with
.BR \-\-tlkout " or " \-\-ftlkout .
On a terminal, long jobs show their progress on standard error, on one line
that is rewritten in place.
)";

// Also bypasses roff_escape. Its opening .SH closes the last subsection of the options, and its
// final newline ends the page.
constexpr std::string_view kAfterOptions = R"(.SH SETUP MODE
When the name of the executable contains
.B SETUP
(in any case, for example
.IR Setup\-MyMod.exe ),
the program is that mod's installer.
It installs
.I Setup\-MyMod.tp2
or, when there is none,
.IR MyMod.tp2 ;
reads and writes the
.I dialog.tlk
and
.I dialogf.tlk
of the current directory; logs everything to
.IR Setup\-MyMod.DEBUG ;
first copies itself over older
.I Setup\-*.exe
installers in the directory; and waits for ENTER at the end of the run.
The rest of the command line is used as usual.
.SH EXIT STATUS
.TP
.B 0
every job asked for was done; also for
.BR \-\-help " and " \-\-version .
.TP
.B 1
an unknown file argument, or an empty answer at the
.B Enter arguments:
prompt (a typed answer is run as a new command, whose status is returned).
.TP
.B 2
an option error: an unknown option, a missing or a wrong argument.
.TP
.B 3
a failure aborted the run (reported as
.BR ERROR: );
the end of the run still happened.
.TP
.B 4
the run went on after a failed item: a resource not extracted, a script not
printed, a mod component that failed and was rolled back.
.TP
.B 255
a path of the file\-pattern search grew too long.
.PP
When both 3 and 4 apply, the status is 3.
.SH FILES
.TP
.I Orvex.log
the installation log in the game directory: the installed components, oldest
first.
.TP
.I Orvex.journal
written while a TP2 file runs; a run that was killed is finished or rolled
back by the next one from it.
.TP
.IR BACKUP / N " and " BACKUP / N /UNINSTALL. N
the backup folder of component
.I N
of a mod (its TP2's
.B BACKUP
folder): the copy of every file the component changed and the list of the
files it wrote, from which it is uninstalled.
.TP
.I NAME.DEBUG
the log of setup mode, named after the executable.
.TP
.I OSETUP.DEBUG
the log written by
.BR \-\-autolog .
.TP
.IR chitin.key ", " dialog.tlk ", " dialogf.tlk ", " data/*.bif ", " override/
the game's files, read, and written by the jobs that change them.
.SH ENVIRONMENT
.TP
.B TERM
when it is exactly
.BR xterm ,
the option listing never pauses; otherwise it waits for Enter every ten
options.
.SH EXAMPLES
List the archives of the game in the current directory:
.PP
.RS
.B orvex \-\-list\-biffs
.RE
.PP
Extract every long sword into the folder
.IR out :
.PP
.RS
.B orvex \-\-biff\-get \(dqsw1h.*\e.itm\(dq \-\-out out
.RE
.PP
Compile two D files with their translations into DLG files and save the new
strings:
.PP
.RS
.B orvex a.d b.d english.tra \-\-out override \-\-tlkout dialog.tlk
.RE
.PP
Convert a dialogue of the game into D source and a TRA file:
.PP
.RS
.B orvex BODHI.DLG \-\-trans \-\-out dialogues
.RE
.PP
Install a mod from the command line, logging to a file:
.PP
.RS
.B orvex MyMod.tp2 \-\-tlkout dialog.tlk \-\-ftlkout dialogf.tlk \-\-log MyMod.log
.RE
.PP
Remove every installed component of a mod:
.PP
.RS
.B orvex MyMod.tp2 \-\-uninstall \-\-tlkout dialog.tlk \-\-ftlkout dialogf.tlk
.RE
)";

}  // namespace

// Reads the input once and writes to a separate string, so the backslashes it adds are not escaped
// again. A second call on the result would do that: "-" becomes "\-", and then "\e\-".
std::string roff_escape(const std::string& text) {
  std::string escaped;
  bool line_start = true;
  for (char c : text) {
    // The first character counts as a line start too, wherever the caller places the text;
    // elsewhere the guard does no harm, as \& prints nothing and has no width.
    if (line_start && (c == '.' || c == '\'')) escaped += "\\&";
    line_start = c == '\n';
    if (c == '\\') {
      escaped += "\\e";
    } else if (c == '-') {
      escaped += "\\-";
    } else if (c == '"') {
      // A plain double quote would end a quoted macro argument such as those option_entry writes
      // for .BI.
      escaped += "\\(dq";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string man_page(const std::vector<arg::Option>& options, const std::string& usage_message) {
  std::string page;
  // .TH has to come before the other man macros; its third argument, the date, is left empty, so
  // equal inputs give an equal page.
  page += ".TH ORVEX 1 \"\" \"Orvex " + std::string(kVersion) + "\" \"User Commands\"\n";
  // File names and options are not to be broken across lines.
  page += ".nh\n";
  // Tools that index manual pages expect this form, the name, an escaped hyphen and a one-line
  // summary.
  page += ".SH NAME\norvex \\- build, install and remove mods of the Infinity Engine games\n";
  page += ".SH SYNOPSIS\n.B orvex\n[\\fIoptions\\fR] [\\fIBAF,BCS,D,DLG,TRA,TP,TP2\\-files\\fR]\n";
  page += kDescription;
  page += ".SH OPTIONS\n";
  // The listing opens with the last line of the usage message.
  std::vector<std::string> usage_lines = lines_of(usage_message);
  // Searches backwards because a message that ends with a newline has an empty last line; if every
  // line is empty, no heading is written.
  for (auto line = usage_lines.rbegin(); line != usage_lines.rend(); ++line) {
    if (line->empty()) continue;
    page += ".SS " + roff_escape(section_title(*line)) + "\n";
    break;
  }
  for (const arg::Option& option : options) {
    HelpText help = split_help(option.help);
    // The entry goes out before the headings of the same help, because those open the section of
    // the options that follow. An option without a key gets no entry, but its headings are still
    // printed.
    if (!option.key.empty()) page += option_entry(option.key, help.argument, help.description);
    for (const auto& heading : help.headings) {
      page += ".SS " + roff_escape(section_title(heading)) + "\n";
    }
  }
  // The parser's own options, which the listing adds after the table.
  page += option_entry("-help", "", "display this list of options");
  page += option_entry("--help", "", "display this list of options");
  std::string version = version_line();
  // Drops the last character so that the closing quote follows the version text directly; pop_back
  // needs a non-empty string.
  version.pop_back();
  page += option_entry(kVersionOption, "", "print \"" + version + "\" and exit");
  page += kAfterOptions;
  return page;
}

}  // namespace orvex
