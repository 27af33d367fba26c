// The golden end-to-end runner: every directory under tests/e2e/cases is one
// test that runs the real orvex binary in a fresh working directory and
// compares its standard output, standard error, exit status and files byte
// for byte with the expected ones. The case format is described in
// tests/e2e/README.md.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPathPlaceholder = "@ORVEX@";
constexpr auto kTimeout = std::chrono::seconds(60);

fs::path cases_directory() { return fs::path(ORVEX_SOURCE_DIR) / "tests" / "e2e" / "cases"; }

std::string binary_path() { return fs::absolute(ORVEX_BINARY).string(); }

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

struct Outcome {
  std::string out;
  std::string err;
  std::optional<int> status;  // absent when the child did not exit normally
  std::optional<int> signal;  // the signal that killed it
  std::string failure;        // why there is no status
};

// Runs `program` with `arguments` (argument 0 included, as the program is to
// see it) in `directory`, with standard input from `input` and the outputs in
// files under `scratch`.
Outcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment, const fs::path& directory,
                    const std::string& input, const fs::path& scratch,
                    std::optional<rlim_t> file_size_limit = std::nullopt) {
  const std::string out_path = (scratch / "stdout").string();
  const std::string err_path = (scratch / "stderr").string();
  const std::string dir = directory.string();
  std::vector<char*> argv, envp;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) return {"", "", std::nullopt, std::nullopt, std::string("fork: ") + std::strerror(errno)};
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    setpgid(0, 0);
    int in = open(input.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(dir.c_str()) != 0) {
      _exit(126);
    }
    if (file_size_limit) {
      rlimit limit{*file_size_limit, *file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  setpgid(child, child);  // also from here, so the kill below cannot miss the group

  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  int wait_status = 0;
  while (true) {
    pid_t done = waitpid(child, &wait_status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      outcome.failure = std::string("waitpid: ") + std::strerror(errno);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-child, SIGKILL);
      waitpid(child, &wait_status, 0);
      outcome.failure = "killed after 60 s (hang)";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (outcome.failure.empty()) {
    if (WIFEXITED(wait_status)) {
      outcome.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
      outcome.signal = WTERMSIG(wait_status);
      outcome.failure = "killed by signal " + std::to_string(WTERMSIG(wait_status));
    }
  }
  outcome.out = read_file(out_path).value_or("");
  outcome.err = read_file(err_path).value_or("");
  return outcome;
}

// The status line of a child killed by a signal: "signal XFSZ".
std::string signal_status(int signal) {
  static const std::pair<int, const char*> kNames[] = {
      {SIGXFSZ, "XFSZ"}, {SIGKILL, "KILL"}, {SIGSEGV, "SEGV"}, {SIGABRT, "ABRT"}, {SIGPIPE, "PIPE"}};
  for (const auto& [number, name] : kNames) {
    if (number == signal) return std::string("signal ") + name;
  }
  return "signal " + std::to_string(signal);
}

// The file size limit of a case's `limits` file ("fsize BYTES"), if any.
std::optional<rlim_t> file_size_limit(const fs::path& case_dir) {
  auto text = read_file(case_dir / "limits");
  if (!text) return std::nullopt;
  std::optional<rlim_t> limit;
  for (const std::string& line : lines_of(*text)) {
    if (line.empty()) continue;
    if (line.rfind("fsize ", 0) != 0) throw std::runtime_error("unknown limit: " + line);
    limit = static_cast<rlim_t>(std::stoull(line.substr(6)));
  }
  return limit;
}

std::vector<std::string> child_environment(const fs::path& case_dir) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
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
    std::string pattern = (fs::temp_directory_path() / "orvex-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    const char* keep = std::getenv("ORVEX_E2E_KEEP");
    if (keep != nullptr && std::string(keep) == "1") {
      std::printf("working directory kept: %s\n", (path_ / "work").c_str());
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
  const Scratch scratch_directory;
  const fs::path& scratch = scratch_directory.path();
  const fs::path work = scratch / "work";
  fs::create_directory(work);

  if (auto game = read_file(case_dir / "game")) {
    const std::string kind = trim(*game);
    ASSERT_TRUE(kind == "sample" || kind == "sample quirks") << "unknown game in " << case_dir / "game";
    std::vector<std::string> tool{ORVEX_SAMPLE_GAME_TOOL, work.string()};
    if (kind == "sample quirks") tool.push_back("quirks");
    Outcome made = run_program(ORVEX_SAMPLE_GAME_TOOL, tool, child_environment(case_dir), scratch,
                               "/dev/null", scratch);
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
          child_environment(case_dir), scratch, "/dev/null", scratch);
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
                                   script_environment, work, "/dev/null", scratch);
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

  const fs::path input = fs::exists(case_dir / "stdin") ? case_dir / "stdin" : "/dev/null";
  const std::vector<Rule> rules = normalize_rules(case_dir);
  const fs::path program_scratch = scratch / "program";
  fs::create_directory(program_scratch);
  Outcome outcome = run_program(binary_path(), arguments, child_environment(case_dir), work,
                                input.string(), program_scratch, file_size_limit(case_dir));
  // Run before any assertion can end the test: it may also undo what
  // `prepare` did to the directory.
  std::optional<Outcome> inspected;
  if (fs::exists(case_dir / "inspect")) {
    inspected = run_program("/bin/sh", {"sh", (case_dir / "inspect").string()},
                            script_environment, work, "/dev/null", scratch);
  }
  ASSERT_TRUE(outcome.status || outcome.signal) << outcome.failure << "\nstdout:\n"
                                                << outcome.out << "\nstderr:\n"
                                                << outcome.err;
  const std::string status_line =
      outcome.status ? std::to_string(*outcome.status) : signal_status(*outcome.signal);

  const fs::path expected = case_dir / "expected";
  check_output("standard output", expected / "stdout", normalized(outcome.out, rules), true);
  check_output("standard error", expected / "stderr", normalized(outcome.err, rules), true);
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
      check_output("file " + relative.string(), entry.path(), normalized(*actual, rules), false);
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
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Golden);

}  // namespace
