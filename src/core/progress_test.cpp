#include "core/progress.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/util_log.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;

// A run whose standard output (through the guarded buffer) and standard
// error land in one transcript, in the order a terminal would show them,
// with a clock the test moves by hand.
struct Screen {
  explicit Screen(bool terminal = true) {
    guarded.attach(run);
    run.progress.terminal = terminal;
    run.progress.now = [this] { return ProgressState::Clock::time_point(now); };
  }
  std::string take() {
    std::string text = transcript.str();
    transcript.str("");
    return text;
  }
  std::stringbuf transcript;
  ProgressGuardedBuffer guarded{&transcript};
  std::ostream out{&guarded};
  std::ostream err{&transcript};
  std::istringstream in;
  Run run{in, out, err, {"orvex"}};
  std::chrono::milliseconds now{0};
};

TEST(Progress, ShownOnlyOnATerminalAfterTheDelayAndRateLimited) {
  Screen screen;
  {
    Progress job(screen.run, "Extracting", 5);
    job.step("A.ITM");
    screen.now = 999ms;
    job.step("B.ITM");
    EXPECT_EQ(screen.take(), "") << "a job shorter than the delay shows nothing";
    screen.now = 1000ms;
    job.step("C.ITM");
    EXPECT_EQ(screen.take(), "\r[3/5] Extracting C.ITM\r");
    screen.now = 1100ms;
    job.step("LONGER.ITM");
    EXPECT_EQ(screen.take(), "") << "within the interval";
    screen.now = 1250ms;
    job.step("D");
    // The shorter line pads over the longer one it replaces.
    EXPECT_EQ(screen.take(), "\r[5/5] Extracting D" + std::string(4, ' ') + "\r");
  }
  EXPECT_EQ(screen.take(), "\r" + std::string(18, ' ') + "\r") << "the end takes the line away";

  Screen redirected(false);
  Progress job(redirected.run, "Extracting", 2);
  redirected.now = 5s;
  job.step("A.ITM");
  log_and_print(redirected.run, "done\n");
  EXPECT_EQ(redirected.take(), "done\n");
}

TEST(Progress, NormalOutputNeverSharesTheRow) {
  Screen screen;
  Progress job(screen.run, "Compiling", 3);
  screen.now = 2s;
  job.step("A.D");
  const std::string line = "\r[1/3] Compiling A.D\r";
  const std::string blank = "\r" + std::string(line.size() - 2, ' ') + "\r";
  EXPECT_EQ(screen.take(), line);

  // A whole message: the line goes, the message, the line again.
  log_and_print(screen.run, "[%s] compiled\n", "A.D");
  EXPECT_EQ(screen.take(), blank + "[A.D] compiled\n" + line);

  // A prompt leaves the cursor after itself: nothing is drawn over it, not
  // even by a step, until the output ends its line.
  screen.out << "Install? ";
  screen.out.flush();
  screen.now = 3s;
  job.step("B.D");
  EXPECT_EQ(screen.take(), blank + "Install? ");
  screen.out << "yes\n";
  EXPECT_EQ(screen.take(), "yes\n\r[2/3] Compiling B.D\r");

  // A shell command may leave the cursor anywhere: the line goes before it
  // runs and comes back once this program has ended a line of its own.
  screen.now = 4s;
  hand_over_terminal(screen.run);
  EXPECT_EQ(screen.take(), blank);
  job.step("C.D");
  EXPECT_EQ(screen.take(), "");
  log_and_print(screen.run, "Executing: [x]\n");
  EXPECT_EQ(screen.take(), "Executing: [x]\n\r[3/3] Compiling C.D\r");
}

TEST(Progress, OnlyTheOutermostJobIsShown) {
  Screen screen;
  Progress outer(screen.run, "Installing", 1);
  screen.now = 2s;
  {
    Progress inner(screen.run, "Compiling", 9);
    inner.step("X.D");
  }
  EXPECT_EQ(screen.take(), "");
  outer.step("component 0");
  EXPECT_EQ(screen.take(), "\r[1/1] Installing component 0\r");
}

TEST(Progress, LineIsPrintableAndFitsTheTerminal) {
  struct Case {
    std::string label, item, line;
  };
  const std::string long_path = "override/" + std::string(100, 'x') + "/END.BAF";
  const Case cases[] = {
      {"Compiling", "A.BAF", "[1/3] Compiling A.BAF"},
      {"Compiling", "a\x1b[2Jb\nc\xe9.d", "[1/3] Compiling a?[2Jb?c?.d"},
      {"Compiling", long_path,
       "[1/3] Compiling ..." + long_path.substr(long_path.size() - (kProgressWidth - 19))},
      {std::string(100, 'L'), "I", std::string("[1/3] ") + std::string(kProgressWidth - 6, 'L')},
  };
  for (const Case& c : cases) {
    Screen screen;
    Progress job(screen.run, c.label, 3);
    job.step(c.item);
    EXPECT_EQ(job.line(), c.line);
    EXPECT_LE(job.line().size(), kProgressWidth);
  }
}

}  // namespace
}  // namespace orvex
