/*
 * Checks that only a strref yields a number and that comparison looks at both kind and value.
 */
#include "texts/text.h"

#include <gtest/gtest.h>

#include "core/util_failure.h"

namespace orvex {
namespace {

TEST(TextStrref, OnlyStrrefs) {
  EXPECT_EQ(text_strref(TextStrref{42}), 42);
  try {
    text_strref(LocalString{"a", "", "a", ""});
    // Reached only when nothing was thrown, so a missing failure cannot pass unnoticed.
    FAIL();
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "tlk_ify: ls");
  }
  try {
    text_strref(TextTranslation{3});
    FAIL();
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "tlk_ify: ts");
  }
}

TEST(TextRef, SameTextComparesKindAndEveryField) {
  EXPECT_TRUE(same_text(TextStrref{4}, TextStrref{4}));
  EXPECT_FALSE(same_text(TextStrref{4}, TextTranslation{4}));
  EXPECT_TRUE(same_text(LocalString{"a", "s", "b", ""}, LocalString{"a", "s", "b", ""}));
  // Only the last field differs, which catches a comparison that stops early.
  EXPECT_FALSE(same_text(LocalString{"a", "s", "b", ""}, LocalString{"a", "s", "b", "x"}));
}

}  // namespace
}  // namespace orvex
