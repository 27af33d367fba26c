// The golden end-to-end runner: every directory under tests/e2e/cases is one
// test that runs the real orvex binary in a fresh working directory and
// compares its standard output, standard error, exit status and files byte
// for byte with the expected ones. The case format is described in
// tests/e2e/README.md. Built for Windows, it runs orvex.exe against the same
// goldens, with the differences of that system applied from one file,
// tests/e2e/windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/child_process.h"

namespace {

using orvex::testing::configured_path;
using Outcome = orvex::testing::ChildOutcome;

namespace fs = std::filesystem;

constexpr const char* kPathPlaceholder = "@ORVEX@";
constexpr auto kTimeout = std::chrono::seconds(60);

#ifdef _WIN32
constexpr bool kWindows = true;
constexpr const char* kExecutableSuffix = ".exe";
#else
constexpr bool kWindows = false;
constexpr const char* kExecutableSuffix = "";
#endif

fs::path e2e_directory() { return configured_path(ORVEX_SOURCE_DIR) / "tests" / "e2e"; }
fs::path cases_directory() { return e2e_directory() / "cases"; }

std::string binary_path() {
  return fs::absolute(configured_path(ORVEX_BINARY)).make_preferred().string();
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

void write_file(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << contents;
}

// The lines of a case file; a final line break ends the last line rather
// than starting an empty one, so a blank line before it is an empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A line shown in a failure message: control and non-ASCII bytes escaped.
std::string visible(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Empty when equal; otherwise where the two texts first differ, line by line.
std::string difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  std::vector<std::string> want, got;
  std::istringstream a(expected), b(actual);
  for (std::string line; std::getline(a, line);) want.push_back(line);
  for (std::string line; std::getline(b, line);) got.push_back(line);
  std::ostringstream message;
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  if (i < want.size() || i < got.size()) {
    message << "first difference at line " << i + 1 << ":\n";
    message << "  expected: " << (i < want.size() ? "\"" + visible(want[i]) + "\"" : "(no line)")
            << "\n";
    message << "  actual:   " << (i < got.size() ? "\"" + visible(got[i]) + "\"" : "(no line)")
            << "\n";
  } else {
    message << "the texts differ only in their final line break\n";
  }
  message << "  (" << want.size() << " expected lines, " << got.size() << " actual lines)\n";
  const size_t from = i < 3 ? 0 : i - 3;
  if (from < got.size()) message << "actual text from line " << from + 1 << ":\n";
  for (size_t j = from; j < got.size() && j < i + 4; ++j) message << "  | " << visible(got[j]) << "\n";
  return message.str();
}

struct Rule {
  std::regex pattern;
  std::string replacement;
};

std::vector<Rule> normalize_rules(const fs::path& case_dir) {
  std::vector<Rule> rules;
  auto text = read_file(case_dir / "normalize");
  if (!text) return rules;
  for (const std::string& line : lines_of(*text)) {
    if (line.empty()) continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) throw std::runtime_error("normalize line without a tab: " + line);
    rules.push_back({std::regex(line.substr(0, tab), std::regex::ECMAScript | std::regex::multiline),
                     line.substr(tab + 1)});
  }
  return rules;
}

// What the program printed or wrote, in the form the goldens hold.
std::string normalized(std::string text, const std::vector<Rule>& rules) {
  text = replace_all(std::move(text), binary_path(), kPathPlaceholder);
  for (const Rule& rule : rules) text = std::regex_replace(text, rule.pattern, rule.replacement);
  return text;
}

// Runs `program` as run_child does, with the runner's timeout.
Outcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment, const fs::path& directory,
                    const std::string& input, const fs::path& scratch,
                    std::optional<uint64_t> file_size_limit = std::nullopt) {
  return orvex::testing::run_child(program, arguments, environment, directory, input, scratch,
                                   kTimeout, file_size_limit);
}

// The file size limit of a case's `limits` file ("fsize BYTES"), if any.
std::optional<uint64_t> file_size_limit(const fs::path& case_dir) {
  auto text = read_file(case_dir / "limits");
  if (!text) return std::nullopt;
  std::optional<uint64_t> limit;
  for (const std::string& line : lines_of(*text)) {
    if (line.empty()) continue;
    if (line.rfind("fsize ", 0) != 0) throw std::runtime_error("unknown limit: " + line);
    limit = static_cast<uint64_t>(std::stoull(line.substr(6)));
  }
  return limit;
}

std::vector<std::string> child_environment(const fs::path& case_dir) {
  std::map<std::string, std::string> variables;
  for (const std::string& text : orvex::testing::current_environment()) {
    size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables.erase("ORVEX_UPDATE_GOLDEN");
  variables["TERM"] = "xterm";
  if (auto text = read_file(case_dir / "env")) {
    for (const std::string& line : lines_of(*text)) {
      if (line.empty()) continue;
      if (line[0] == '-') {
        variables.erase(line.substr(1));
        continue;
      }
      size_t equals = line.find('=');
      if (equals == std::string::npos) throw std::runtime_error("env line without '=': " + line);
      variables[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

// A fresh directory for one case: the working directory and the captured
// outputs. Removed at the end, also after a failed assertion, unless
// ORVEX_E2E_KEEP=1.
class Scratch {
 public:
  Scratch() {
    std::random_device device;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      fs::path candidate = fs::temp_directory_path() / ("orvex-e2e-" + std::to_string(device()));
      if (fs::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("cannot create a scratch directory");
  }
  ~Scratch() {
    const char* keep = std::getenv("ORVEX_E2E_KEEP");
    if (keep != nullptr && std::string(keep) == "1") {
      std::printf("working directory kept: %s\n", (path_ / "work").string().c_str());
      return;
    }
    std::error_code ignored;
    // A case may leave directories without write permission.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// How the program's output on this system differs from the goldens, which
// are those of POSIX systems: not at all there; on Windows as the lines of
// tests/e2e/windows say.
struct Differences {
  bool text_line_breaks = false;       // text outputs break their lines with CR LF
  std::vector<std::regex> text_files;  // CASE/PATH of the files written as text
  bool status_low_byte = false;        // exit statuses compare as POSIX ones, modulo 256
};

const Differences& system_differences() {
  static const Differences differences = [] {
    Differences d;
    if (!kWindows) return d;
    auto text = read_file(e2e_directory() / "windows");
    if (!text) throw std::runtime_error("tests/e2e/windows is missing");
    d.text_line_breaks = true;
    d.status_low_byte = true;
    for (const std::string& line : lines_of(*text)) {
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      std::string kind = line.substr(0, tab);
      if (kind != "text" || tab == std::string::npos) {
        throw std::runtime_error("tests/e2e/windows: unknown line: " + line);
      }
      d.text_files.emplace_back(line.substr(tab + 1),
                                std::regex::ECMAScript | std::regex::icase);
    }
    return d;
  }();
  return differences;
}

bool is_text_file(const std::string& case_name, const fs::path& relative) {
  const std::string name = case_name + "/" + relative.generic_string();
  for (const auto& pattern : system_differences().text_files) {
    if (std::regex_search(name, pattern)) return true;
  }
  return false;
}

// A text output as the goldens hold it: on a system whose text breaks lines
// with CR LF, every line feed must have come with its carriage return, which
// is then taken off (so that "\r\r\n", a CR inside the text itself, gives
// back "\r\n").
std::string as_golden_text(const std::string& what, const std::string& text) {
  if (!system_differences().text_line_breaks) return text;
  std::string result;
  result.reserve(text.size());
  int line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') {
      if (i == 0 || text[i - 1] != '\r') {
        ADD_FAILURE() << what << ": line " << line
                      << " ends in a line feed without the carriage return of text output";
        return text;
      }
      ++line;
    }
    result += text[i];
  }
  return result;
}

// Why a case cannot run on this system, or "". Its scripts and limits are
// those of POSIX systems; docs/windows.md says which cases that leaves out.
std::string why_not_here(const fs::path& case_dir) {
  if (!kWindows) return "";
  for (const char* script : {"prepare", "inspect"}) {
    if (fs::exists(case_dir / script)) return std::string("its ") + script + " script needs /bin/sh";
  }
  if (fs::exists(case_dir / "limits")) return "Windows has no file size limits";
  if (fs::exists(case_dir / "requires")) return "it needs a directory that refuses new files";
  return "";
}

bool updating() {
  const char* update = std::getenv("ORVEX_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

// Compares one output with its golden file, or rewrites the golden (a missing
// stdout or stderr file stands for empty output).
void check_output(const std::string& what, const fs::path& golden, const std::string& actual,
                  bool optional_when_empty) {
  if (updating()) {
    if (optional_when_empty && actual.empty()) {
      fs::remove(golden);
    } else {
      write_file(golden, actual);
    }
    return;
  }
  auto expected = read_file(golden);
  if (!expected && !optional_when_empty) {
    ADD_FAILURE() << what << ": the golden file " << golden << " is missing";
    return;
  }
  std::string diff = difference(expected.value_or(""), actual);
  EXPECT_TRUE(diff.empty()) << what << " differs from " << golden << "\n" << diff;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, Case) {
  const fs::path case_dir = cases_directory() / GetParam();
  ASSERT_TRUE(fs::exists(binary_path())) << "no binary at " << binary_path();
  // The goldens are those of POSIX systems; others only compare with them.
  ASSERT_FALSE(kWindows && updating()) << "goldens are updated from the POSIX build";
  if (const std::string why = why_not_here(case_dir); !why.empty()) GTEST_SKIP() << why;
  const Scratch scratch_directory;
  const fs::path& scratch = scratch_directory.path();
  const fs::path work = scratch / "work";
  fs::create_directory(work);

  if (auto game = read_file(case_dir / "game")) {
    const std::string kind = trim(*game);
    ASSERT_TRUE(kind == "sample" || kind == "sample quirks") << "unknown game in " << case_dir / "game";
    const std::string tool_path = configured_path(ORVEX_SAMPLE_GAME_TOOL).make_preferred().string();
    std::vector<std::string> tool{tool_path, work.string()};
    if (kind == "sample quirks") tool.push_back("quirks");
    Outcome made = run_program(tool_path, tool, child_environment(case_dir), scratch, "", scratch);
    ASSERT_EQ(made.status.value_or(-1), 0) << "orvex-sample-game failed: " << made.failure << made.err;
  }
  if (auto requires_text = read_file(case_dir / "requires")) {
    for (const std::string& line : lines_of(*requires_text)) {
      if (line.empty()) continue;
      ASSERT_EQ(line, "read-only-directory") << "unknown requirement in " << case_dir / "requires";
      // What `prepare` scripts do to make a directory refuse new files:
      // no write permission, and for root (who ignores it) the immutable
      // flag. Tried here first, so that a system without either skips.
      Outcome probe = run_program(
          "/bin/sh",
          {"sh", "-c",
           "mkdir probe && chmod a-w probe && { [ \"$(id -u)\" != 0 ] || chattr +i probe; } "
           "2>/dev/null && ! (: > probe/f) 2>/dev/null; r=$?; chattr -i probe 2>/dev/null; "
           "chmod u+w probe; rm -rf probe; exit $r"},
          child_environment(case_dir), scratch, "", scratch);
      if (probe.status.value_or(-1) != 0) GTEST_SKIP() << "no read-only directories here";
    }
  }
  if (fs::is_directory(case_dir / "files")) {
    fs::copy(case_dir / "files", work,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // The shell scripts of a case run in the working directory with ORVEX set
  // to the binary's path.
  std::vector<std::string> script_environment = child_environment(case_dir);
  script_environment.push_back(std::string("ORVEX=") + binary_path());
  if (fs::exists(case_dir / "prepare")) {
    Outcome prepared = run_program("/bin/sh", {"sh", (case_dir / "prepare").string()},
                                   script_environment, work, "", scratch);
    ASSERT_EQ(prepared.status.value_or(-1), 0)
        << "prepare failed: " << prepared.failure << prepared.out << prepared.err;
  }

  auto args_text = read_file(case_dir / "args");
  ASSERT_TRUE(args_text) << "the case has no args file";
  std::vector<std::string> arguments;
  for (const std::string& line : lines_of(*args_text)) {
    arguments.push_back(replace_all(line, kPathPlaceholder, binary_path()));
  }
  ASSERT_FALSE(arguments.empty()) << "args must give at least argument 0";

  // A case that gives the program another name runs a copy of it by that
  // name, as a mod ships it.
  std::string program = binary_path();
  if (auto name = read_file(case_dir / "program")) {
    const fs::path copy = work / (trim(*name) + kExecutableSuffix);
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    program = copy.string();
  }

  const std::string input = fs::exists(case_dir / "stdin") ? (case_dir / "stdin").string() : "";
  const std::vector<Rule> rules = normalize_rules(case_dir);
  const fs::path program_scratch = scratch / "program";
  fs::create_directory(program_scratch);
  Outcome outcome = run_program(program, arguments, child_environment(case_dir), work, input,
                                program_scratch, file_size_limit(case_dir));
  // Run before any assertion can end the test: it may also undo what
  // `prepare` did to the directory.
  std::optional<Outcome> inspected;
  if (fs::exists(case_dir / "inspect")) {
    inspected = run_program("/bin/sh", {"sh", (case_dir / "inspect").string()},
                            script_environment, work, "", scratch);
  }
  ASSERT_TRUE(outcome.status || !outcome.signal.empty()) << outcome.failure << "\nstdout:\n"
                                                         << outcome.out << "\nstderr:\n"
                                                         << outcome.err;
  std::string status_line = "signal " + outcome.signal;
  if (outcome.status) {
    const bool low_byte = system_differences().status_low_byte;
    status_line = std::to_string(low_byte ? *outcome.status & 0xFF : *outcome.status);
  }

  const fs::path expected = case_dir / "expected";
  check_output("standard output", expected / "stdout",
               normalized(as_golden_text("standard output", outcome.out), rules), true);
  check_output("standard error", expected / "stderr",
               normalized(as_golden_text("standard error", outcome.err), rules), true);
  if (updating()) {
    write_file(expected / "status", status_line + "\n");
  } else {
    auto status = read_file(expected / "status");
    ASSERT_TRUE(status) << "expected/status is missing";
    EXPECT_EQ(trim(*status), status_line) << "exit status";
  }
  if (inspected) {
    EXPECT_EQ(inspected->status.value_or(-1), 0) << "inspect failed: " << inspected->failure
                                                 << inspected->err;
    check_output("inspect output", expected / "inspect", normalized(inspected->out, rules), false);
  }

  if (fs::is_directory(expected / "files")) {
    for (const auto& entry : fs::recursive_directory_iterator(expected / "files")) {
      if (!entry.is_regular_file()) continue;
      const fs::path relative = fs::relative(entry.path(), expected / "files");
      auto actual = read_file(work / relative);
      if (!actual) {
        ADD_FAILURE() << "the run did not write " << relative;
        continue;
      }
      const std::string what = "file " + relative.generic_string();
      if (is_text_file(GetParam(), relative)) *actual = as_golden_text(what, *actual);
      check_output(what, entry.path(), normalized(*actual, rules), false);
    }
  }
  if (auto absent = read_file(expected / "absent")) {
    for (const std::string& line : lines_of(*absent)) {
      if (line.empty()) continue;
      EXPECT_FALSE(fs::exists(work / line)) << line << " exists after the run but must not";
    }
  }

}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(cases_directory(), error)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string sanitized(const std::string& case_name) {
  std::string name;
  for (char c : case_name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The case's name with every character other than a letter, digit or
// underscore replaced by an underscore; the case's index is added when that
// leaves it empty or equal to another case's.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  const std::string name = sanitized(info.param);
  const auto names = case_names();
  const bool clash = std::count_if(names.begin(), names.end(), [&](const std::string& other) {
                       return sanitized(other) == name;
                     }) > 1;
  if (name.empty() || clash) return name + "_" + std::to_string(info.index);
  return name;
}

INSTANTIATE_TEST_SUITE_P(E2e, Golden, ::testing::ValuesIn(case_names()), test_name);

// A runner that cannot find the cases would run none and pass; so would one
// whose path to them is wrong on another system.
TEST(E2eRunner, FindsTheCases) {
  EXPECT_GT(case_names().size(), 10u) << "no cases found in " << cases_directory();
  EXPECT_TRUE(fs::exists(binary_path())) << "no binary at " << binary_path();
}
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Golden);

}  // namespace
