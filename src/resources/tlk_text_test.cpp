#include "resources/tlk_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "core/util_failure.h"

namespace orvex {
namespace {

TEST(TlkText, CopiesShareBytesThatOutliveThePoolAndTheOriginal) {
  std::optional<TlkText> copy;
  TlkText from_string;
  {
    TlkTextPool pool(16);
    TlkText first = pool.add("Hello");
    TlkText second = pool.add("there");
    copy = first;
    EXPECT_EQ(copy->data(), first.data());  // shared, not copied
    from_string = std::string(second.view()) + "!";
  }
  // The pool and the texts made from it are gone; the copy keeps the block.
  EXPECT_EQ(*copy, "Hello");
  EXPECT_EQ(from_string, "there!");

  TlkText moved = std::move(*copy);
  EXPECT_EQ(moved, "Hello");
  EXPECT_TRUE(copy->empty());
  TlkText other = moved;
  other = "changed";  // a new text for one entry leaves its copies as they were
  EXPECT_EQ(moved, "Hello");
  EXPECT_EQ(other, "changed");
  const TlkText& itself = other;
  other = itself;  // assigning a text to itself keeps it
  EXPECT_EQ(other, "changed");
}

TEST(TlkText, ComparesByBytesWhateverHoldsThem) {
  TlkTextPool pool(32);
  const TlkText pooled = pool.add("abc");
  const TlkText own = std::string("abc");
  EXPECT_TRUE(pooled == own);
  EXPECT_TRUE(pooled == std::string("abc"));
  EXPECT_TRUE(pooled == std::string_view("abc"));
  EXPECT_TRUE(pooled == "abc");
  EXPECT_FALSE(pooled == pool.add("abd"));
  EXPECT_FALSE(pooled == "ab");

  const TlkText empty;
  EXPECT_TRUE(empty == TlkText(""));
  EXPECT_TRUE(pool.add("").empty());
  EXPECT_STREQ(empty.data(), "");  // never a null pointer
  std::ostringstream printed;
  printed << pooled;
  EXPECT_EQ(printed.str(), "abc");
}

TEST(TlkText, APoolNeverGrowsPastItsCapacity) {
  TlkTextPool pool(5);
  const TlkText kept = pool.add("12345");
  EXPECT_THROW(pool.add("6"), Failure);
  EXPECT_EQ(kept, "12345");  // still where it was
}

}  // namespace
}  // namespace orvex
