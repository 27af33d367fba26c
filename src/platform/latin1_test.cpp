#include "platform/latin1.h"

#include <gtest/gtest.h>

namespace orvex::platform {
namespace {

TEST(Latin1, EveryByteIsTheUnitOfTheSameValueAndBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::wstring wide = latin1_to_wide(all);
  ASSERT_EQ(wide.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(static_cast<int>(wide[static_cast<size_t>(b)]), b);
  EXPECT_TRUE(fits_latin1(wide));
  EXPECT_EQ(wide_to_latin1(wide), all);
}

TEST(Latin1, CharactersOutsideTheSetBecomeQuestionMarks) {
  // e acute fits; the euro sign, Cyrillic De and Polish l with stroke do not.
  const std::wstring wide = L"caf\u00e9 \u20ac\u0414\u0142.itm";
  EXPECT_FALSE(fits_latin1(wide));
  EXPECT_EQ(wide_to_latin1(wide), "caf\xe9 ???.itm");
  EXPECT_EQ(wide_to_latin1(L""), "");
}

}  // namespace
}  // namespace orvex::platform
