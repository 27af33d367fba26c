/*
 * Follows one run from before its log is opened until after, checking which text reaches the
 * console and which the log, and then a second run whose log cannot be opened.
 */
#include "core/util_log.h"

#include <gtest/gtest.h>

#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(Log, HeaderPrintRoutesAndWarning) {
  TempDir dir;
  TestRun t({"orvex", "--log", "run.log"});
  log_or_print(*t, "before %d\n", 1);
  log_only(*t, "hidden\n");
  // "hidden" is lost: text sent to log_only before the log opens is not kept for later.
  EXPECT_EQ(t.take_out(), "before 1\n");
  open_log(*t, "run.log");
  log_and_print(*t, "both\n");
  log_or_print(*t, "log only\n");
  log_only(*t, "also log\n");
  EXPECT_EQ(t.take_out(), "both\n");
  EXPECT_EQ(dir.read("run.log"), testing::text_file_bytes("Orvex v 124 Log\n\n orvex --log "
                                                         "run.log\nboth\nlog only\nalso log\n"));

  TestRun u;
  open_log(*u, "missing-dir/x.log");
  EXPECT_EQ(u.take_out(),
            "WARNING: unable to open log file [missing-dir/x.log]: missing-dir/x.log: No such file "
            "or directory");
  EXPECT_FALSE(u->util.log);
}

}  // namespace
}  // namespace orvex
