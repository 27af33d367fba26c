/*
 * Runs split_extension over a table of names and compares both halves.
 */
#include "core/util_strings.h"

#include <gtest/gtest.h>

#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(SplitExtension, Table) {
  struct Case { const char* name; const char* base; const char* extension; };
  // The last dot counts even in a directory name: dir.old\file splits inside "dir.old", leaving
  // old\file as the extension.
  const Case cases[] = {
      {"dir.old\\file", "dir", "old\\file"},
      {"README", "README", ""},
      {"a.b.c", "a.b", "c"},
      {"x.", "x", ""},
      {".hidden", "", "hidden"},
  };
  for (const auto& c : cases) {
    auto [base, extension] = split_extension(c.name);
    EXPECT_EQ(base, c.base) << c.name;
    EXPECT_EQ(extension, c.extension) << c.name;
  }
}

}  // namespace
}  // namespace orvex
