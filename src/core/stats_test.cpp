/*
 * Checks the timing tree and its printed report with a clock that the tests move by hand.
 * ClockedRun puts its own clock into the run, so a phase lasts exactly as long as the spend calls
 * inside it and whole reports can be compared as text. A phase that fails is expected to stay on
 * the stack, and this shapes the trees that later phases build in the same run.
 */
#include "core/stats.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/util_failure.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TestRun;

// A run whose phase clock only moves when the test spends time explicitly.
struct ClockedRun {
  // The clock captures this, so a ClockedRun must stay where it was built: a copy would go on
  // reading the first one's now.
  ClockedRun() { run->stats.clock = [this] { return now; }; }
  void spend(double seconds) { now += seconds; }
  std::string report() {
    std::ostringstream stream;
    print_timings(*run, stream, "\n\t\tOrvex Timings\n");
    return stream.str();
  }
  TestRun run;
  // Starts away from zero, so a phase that added the bare clock reading instead of a difference
  // would show up in the report.
  double now = 100;
};

TEST(Stats, RepeatedLabelAddsUpIntoOneLineUnderTotal) {
  ClockedRun c;
  time_phase(*c.run, "loading files", [&] { c.spend(0.25); });
  time_phase(*c.run, "loading files", [&] { c.spend(1.5); });
  // Both calls find the same node: 0.25 + 1.5 = 1.75 s, and the root sums its one child.
  EXPECT_EQ(c.report(),
            "\n\t\tOrvex Timings\n"
            "TOTAL                                    1.750 s\n"
            "  loading files                          1.750 s\n");
}

TEST(Stats, LabelIsLookedUpUnderTheCurrentPhase) {
  ClockedRun c;
  int result = time_phase(*c.run, "parsing .d files", [&] {
    time_phase(*c.run, "loading files", [&] { c.spend(2); });
    return 42;
  });
  // The value returned by the timed function comes back through time_phase.
  EXPECT_EQ(result, 42);
  time_phase(*c.run, "parsing .baf files", [&] {
    time_phase(*c.run, "loading files", [&] { c.spend(1); });
  });
  const TimingNode& root = c.run->stats.root;
  ASSERT_EQ(root.children.size(), 2u);
  for (const auto& parent : root.children) {
    ASSERT_EQ(parent->children.size(), 1u) << parent->name;
    EXPECT_EQ(parent->children[0]->name, "loading files");
    // The outer phase spends nothing of its own, so both nodes see the same clock difference, and
    // 2 and 1 are exact as doubles.
    EXPECT_EQ(parent->children[0]->seconds, parent->seconds) << parent->name;
  }
  EXPECT_EQ(c.report(),
            "\n\t\tOrvex Timings\n"
            "TOTAL                                    3.000 s\n"
            "  parsing .d files                       2.000 s\n"
            "    loading files                        2.000 s\n"
            "  parsing .baf files                     1.000 s\n"
            "    loading files                        1.000 s\n");
  // Each phase that ends normally is popped, which leaves just the root.
  ASSERT_EQ(c.run->stats.stack.size(), 1u);
}

TEST(Stats, FailureLeavesThePhaseCurrentSoLaterPhasesNestUnderIt) {
  ClockedRun c;
  EXPECT_THROW(time_phase(*c.run, "process .D files",
                          [&] {
                            c.spend(5);
                            throw Failure("boom");
                          }),
               Failure);
  ASSERT_EQ(c.run->stats.stack.size(), 2u);
  EXPECT_EQ(c.run->stats.stack.back()->name, "process .D files");

  time_phase(*c.run, "loading files", [&] { c.spend(0.5); });
  const TimingNode& root = c.run->stats.root;
  ASSERT_EQ(root.children.size(), 1u);
  const TimingNode& failed = *root.children[0];
  // The 5 seconds were spent, but the exception skipped the step that adds them and pops the
  // phase.
  EXPECT_EQ(failed.seconds, 0);  // its time was never added
  ASSERT_EQ(failed.children.size(), 1u);
  EXPECT_EQ(failed.children[0]->name, "loading files");
  EXPECT_EQ(failed.children[0]->seconds, 0.5);
}

// Children are created oldest first; for equal times the report lists the
// newest first, otherwise by decreasing time, at every level.
TEST(Stats, ReportSortsByDecreasingTimeNewestFirstOnTies) {
  ClockedRun c;
  for (auto [label, seconds] : {std::pair{"a", 1.0}, {"b", 3.0}, {"c", 1.0}, {"d", 0.0}}) {
    time_phase(*c.run, label, [&] {
      c.spend(seconds);
      if (std::string(label) == "b") {
        time_phase(*c.run, "b1", [&] { c.spend(0.0); });
        time_phase(*c.run, "b2", [&] { c.spend(0.001); });
        time_phase(*c.run, "b3", [&] { c.spend(0.0); });
      }
    });
  }
  // b takes 3.0 + 0.001 = 3.001 s, and the total is 1 + 3.001 + 1 + 0 = 5.001 s. The ties show
  // newest first: c before a, and b3 before b1.
  EXPECT_EQ(c.report(),
            "\n\t\tOrvex Timings\n"
            "TOTAL                                    5.001 s\n"
            "  b                                      3.001 s\n"
            "    b2                                   0.001 s\n"
            "    b3                                   0.000 s\n"
            "    b1                                   0.000 s\n"
            "  c                                      1.000 s\n"
            "  a                                      1.000 s\n"
            "  d                                      0.000 s\n");
}

TEST(Stats, ReportColumnsForLongNamesAndLargeTimes) {
  TestRun run;
  // Nodes with given times, built directly.
  run->stats.root.children.push_back(std::make_unique<TimingNode>(
      TimingNode{"a label that is longer than thirty", 1234.5678, {}}));
  std::ostringstream stream;
  print_timings(*run, stream, "T\n");
  EXPECT_EQ(stream.str(),
            "T\n"
            "TOTAL                                   1234.568 s\n"
            "  a label that is longer than thirty          1234.568 s\n");
}

TEST(Stats, ResetForgetsEveryPhase) {
  ClockedRun c;
  time_phase(*c.run, "x", [&] { c.spend(1); });
  // Leaves y on the stack, so the reset has a stuck phase to drop as well as finished ones.
  EXPECT_THROW(time_phase(*c.run, "y", [] { throw Failure("stuck"); }), Failure);
  reset_timings(*c.run);
  EXPECT_TRUE(c.run->stats.root.children.empty());
  ASSERT_EQ(c.run->stats.stack.size(), 1u);
  EXPECT_EQ(c.report(),
            "\n\t\tOrvex Timings\n"
            "TOTAL                                    0.000 s\n");
}

// Brief phases go into the same tree as the others, with the clock a test
// sets, and a failure leaves them current as time_phase does.
TEST(Stats, BriefPhasesNestAndAddUpLikeTheOthers) {
  ClockedRun c;
  time_phase(*c.run, "parsing .d files", [&] {
    for (int i = 0; i < 3; ++i) {
      int found = time_brief_phase(*c.run, "find local string", [&] {
        c.spend(0.5);
        return i;
      });
      EXPECT_EQ(found, i);
    }
  });
  EXPECT_THROW(time_brief_phase(*c.run, "strings to add", [] { throw Failure("x"); }), Failure);
  time_phase(*c.run, "inner", [&] { c.spend(1); });
  // The three lookups make 3 * 0.5 = 1.5 s. The second spent in inner is missing from the total,
  // because its failed parent kept a time of 0 and the root sums direct children only.
  EXPECT_EQ(c.report(),
            "\n\t\tOrvex Timings\n"
            "TOTAL                                    1.500 s\n"
            "  parsing .d files                       1.500 s\n"
            "    find local string                    1.500 s\n"
            "  strings to add                         0.000 s\n"
            "    inner                                1.000 s\n");
}

}  // namespace
}  // namespace orvex
