// The progress line through the real orvex binary under a pseudo-terminal:
// shown on standard error when it is a terminal, never mixed into a line of
// normal output, and absent from a redirected output and from the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/sample_game.h"
#include "fixtures/test_run.h"

extern char** environ;

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;

struct Terminal {
  std::string screen;  // everything the terminal received
  int status = -1;     // -1: did not exit by itself
};

// Runs orvex with `arguments` in `directory` on a fresh pseudo-terminal in
// raw mode (no "\n" to "\r\n"), with standard output and standard error on
// it unless a file is named for them, and `typed` typed on it. A job shows
// its line at once (ORVEX_PROGRESS_DELAY_MS=0). Killed after 60 seconds.
Terminal run_on_terminal(const fs::path& directory, const std::vector<std::string>& arguments,
                         const fs::path& out_file = {}, const fs::path& err_file = {},
                         const std::string& typed = "") {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).starts_with("ORVEX_")) continue;
    environment.emplace_back(*entry);
  }
  environment.push_back("ORVEX_PROGRESS_DELAY_MS=0");
  std::vector<char*> argv, envp;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string binary = fs::absolute(ORVEX_BINARY).string();
  const std::string dir = directory.string(), out = out_file.string(), err = err_file.string();

  termios raw{};
  cfmakeraw(&raw);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return {};
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (auto [path, fd] : {std::pair{&out, STDOUT_FILENO}, std::pair{&err, STDERR_FILENO}}) {
      if (path->empty()) continue;
      int file = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0 || dup2(file, fd) < 0) _exit(126);
      close(file);
    }
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    ADD_FAILURE() << "could not type on the terminal";
  }
  Terminal result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child and its terminal are gone
    result.screen.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// What the progress reporter writes: "\r" + a line without line breaks + "\r".
const std::regex kProgressWrite("\r[^\r\n]*\r");

std::string without_progress(const std::string& screen) {
  return std::regex_replace(screen, kProgressWrite, "");
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SampleGame game;
    for (int i = 1; i <= 6; ++i) {
      game.add_resource("data\\Items.bif", "SW1H0" + std::to_string(i), "ITM",
                        std::string(64, static_cast<char>('a' + i)));
    }
    game.add_resource("data\\Items.bif", "OTHER", "ITM", "x");
    game.write(dir_.path());
    fs::create_directory(dir_.path() / "out");
  }
  std::vector<std::string> extraction() const {
    return {"orvex", "--game", ".", "--biff-get", "SW1H.*", "--out", "out", "--log", "run.log"};
  }
  TempDir dir_;
};

TEST_F(TerminalTest, LineShownBetweenWholeLinesOfOutputAndOnlyThere) {
  // The output as a file receives it, for comparison.
  const Terminal plain = run_on_terminal(dir_.path(), extraction(), dir_.path() / "plain.out",
                                         dir_.path() / "plain.err");
  ASSERT_EQ(plain.status, 0);
  const std::string expected = dir_.read("plain.out");
  ASSERT_NE(expected.find("[out/SW1H06.ITM] created from [./data/Items.bif]\n"), std::string::npos)
      << expected;
  EXPECT_EQ(plain.screen, "") << "nothing reaches a terminal that holds neither output";
  EXPECT_EQ(dir_.read("plain.err"), "") << "standard error redirected: no progress";
  EXPECT_EQ(dir_.read("run.log").find('\r'), std::string::npos);

  const Terminal both = run_on_terminal(dir_.path(), extraction());
  ASSERT_EQ(both.status, 0);
  EXPECT_NE(both.screen.find("\r[1/6] Extracting SW1H01.ITM\r"), std::string::npos) << both.screen;
  EXPECT_EQ(without_progress(both.screen), expected);
  // The line is drawn only at the start of a row and is gone at the end.
  for (auto it = std::sregex_iterator(both.screen.begin(), both.screen.end(), kProgressWrite);
       it != std::sregex_iterator(); ++it) {
    const auto at = static_cast<size_t>(it->position());
    EXPECT_TRUE(at == 0 || both.screen[at - 1] == '\n' || both.screen[at - 1] == '\r')
        << "a progress write inside a line at " << at;
  }
  const size_t last = both.screen.rfind("\r", both.screen.size() - 2);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(both.screen.find_first_not_of(' ', last + 1), both.screen.size() - 1)
      << "the last progress write clears the line";
  EXPECT_EQ(dir_.read("run.log").find('\r'), std::string::npos) << "no progress in the log";

  // Standard output redirected, standard error on the terminal: the file
  // gets exactly the output, the terminal only the progress.
  const Terminal err_only =
      run_on_terminal(dir_.path(), extraction(), dir_.path() / "redirected.out");
  ASSERT_EQ(err_only.status, 0);
  EXPECT_EQ(dir_.read("redirected.out"), expected);
  EXPECT_NE(err_only.screen.find("Extracting"), std::string::npos);
  EXPECT_EQ(without_progress(err_only.screen), "");

  // Standard error redirected: the terminal gets the output alone.
  const Terminal out_only =
      run_on_terminal(dir_.path(), extraction(), {}, dir_.path() / "redirected.err");
  ASSERT_EQ(out_only.status, 0);
  EXPECT_EQ(out_only.screen, expected);
  EXPECT_EQ(dir_.read("redirected.err"), "");
}

// The installer's component loop and the re-installation: --yes installs the
// four components of the sample mod, then the second one is removed, which
// takes the two after it out and puts them back. The terminal shows what a
// file gets, plus the line.
TEST_F(TerminalTest, InstallerShowsComponentsAndReinstallation) {
  const fs::path sample = configured_path(ORVEX_SAMPLE_GAME_TOOL);
  const fs::path mod = configured_path(ORVEX_SOURCE_DIR) / "tests" / "fixtures" / "demomod";
  for (const char* name : {"plain", "shown"}) {
    const fs::path game = dir_.path() / name;
    fs::create_directory(game);
    ASSERT_EQ(run_child(sample.string(), {sample.string(), game.string()}, current_environment(),
                        game, "", dir_.path(), std::chrono::seconds(60))
                  .status.value_or(-1),
              0);
    fs::copy(mod, game / "demomod", fs::copy_options::recursive);
  }
  struct Step {
    const char* option;  // added to the command line when not empty
    const char* typed;   // the answers, then ENTER at the end
    const char* message;  // what the run printed
    const char* line;     // a progress line it showed
  };
  const Step steps[] = {
      {"--yes", "\n", "\nInstalling [A ring of the demo]\n", "\r[4/4] demomod.tp2: "},
      {"", "n\nu\nn\nn\n\n", "\nRe-Installing [DEMOMOD/DEMOMOD.TP2] component 3\n",
       "\r[2/2] Re-Installing DEMOMOD/DEMOMOD.TP2 component 3\r"},
  };
  for (const Step& step : steps) {
    std::vector<std::string> install{"orvex",      "demomod/demomod.tp2", "--tlkout",
                                     "dialog.tlk", "--ftlkout",           "dialogf.tlk"};
    if (*step.option != 0) install.push_back(step.option);
    const fs::path plain_dir = dir_.path() / "plain";
    const Terminal plain = run_on_terminal(plain_dir, install, dir_.path() / "plain.out",
                                           dir_.path() / "plain.err", step.typed);
    const Terminal shown = run_on_terminal(dir_.path() / "shown", install, {}, {}, step.typed);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(shown.status, 0);
    const std::string expected = dir_.read("plain.out");
    EXPECT_NE(expected.find(step.message), std::string::npos) << expected;
    EXPECT_EQ(without_progress(shown.screen), expected);
    EXPECT_NE(shown.screen.find(step.line), std::string::npos) << shown.screen;
    EXPECT_EQ(dir_.read("plain.err"), "");
  }
}

TEST_F(TerminalTest, VersionOnATerminal) {
  const Terminal version = run_on_terminal(dir_.path(), {"orvex", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.screen, "Orvex version 124\n");
}

}  // namespace
}  // namespace orvex::testing
