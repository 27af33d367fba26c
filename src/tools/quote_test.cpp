/*
 * Checks which delimiter a text is written in: tildes where they fit, double quotes when the text
 * holds a tilde, and no result when it holds both.
 */
#include "tools/quote.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvex {
namespace {

TEST(Quote, PicksADelimiterTheTextDoesNotHold) {
  struct Case {
    std::string text, sound;
    bool empty_brackets;
    std::optional<std::string> text_only, with_sound;
  };
  // A sound holding ] spoils only the form with sound, as the bracket would end it early.
  const Case cases[] = {
      {"Hello", "", false, "~Hello~", "~Hello~"},
      {"Hello", "", true, "~Hello~", "~Hello~ []"},
      {"Say ~hi~", "SND", false, "\"Say ~hi~\"", "\"Say ~hi~\" [SND]"},
      {"a \"b\"", "", false, "~a \"b\"~", "~a \"b\"~"},
      {"~ and \"", "SND", false, std::nullopt, std::nullopt},
      {"Hello", "SN]D", false, "~Hello~", std::nullopt},
      {"", "", false, "~~", "~~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoted_text(c.text), c.text_only) << c.text;
    EXPECT_EQ(quoted_text_and_sound(c.text, c.sound, c.empty_brackets), c.with_sound) << c.text;
  }
}

}  // namespace
}  // namespace orvex
