/*
 * Checks marker detection and XOR decoding against a second, separately written copy of the key,
 * so a changed byte in the decoder's own table makes the decoding tests fail.
 */
#include "resources/xor.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

// The key as the games' encoded files use it, key byte 0 first.
const std::string kExpectedKey =
    "\x88\xa8\x8f\xba\x8a\xd3\xb9\xf5\xed\xb1\xcf\xea\xaa\xe4\xb5\xfb"
    "\xeb\x82\xf9\x90\xca\xc9\xb5\xe7\xdc\x8e\xb7\xac\xee\xf7\xe0\xca"
    "\x8e\xea\xca\x80\xce\xc5\xad\xb7\xc4\xd0\x84\x93\xd5\xf0\xeb\xc8"
    "\xb4\x9d\xcc\xaf\xa5\x95\xba\x99\x87\xd2\x9d\xe3\x91\xba\x90\xca";

TEST(XorIsEncoded, MarkerAndLength) {
  using namespace std::string_literals;
  // The s suffix keeps NUL bytes, so the marker plus one NUL has size 3 and counts as encoded.
  // Literals are split before a letter such as "a", which the hex escape would otherwise take as a
  // digit.
  struct Case { std::string contents; bool encoded; };
  const Case cases[] = {
      {""s, false},
      {"\xff"s, false},
      {"\xff\xff"s, false},  // the marker alone is plain text
      {"\xff\xff" "a"s, true},
      {"\xff\xff\0"s, true},
      {"\xff\0a"s, false},
      {"\xff" "AB"s, false},
      {"\xfe\xff" "a"s, false},
      {"\0\xff\xff"s, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_encoded(c.contents), c.encoded) << ::testing::PrintToString(c.contents);
  }
}

TEST(XorDecode, ZeroPayloadShowsTheKeyAndItWrapsAt64) {
  ASSERT_EQ(kExpectedKey.size(), 64u);
  // Zero XOR key byte gives the key byte; 130 = 64 + 64 + 2 crosses the wrap twice.
  std::string encoded = "\xff\xff" + std::string(130, '\0');
  std::string decoded = decode_text(encoded);
  EXPECT_EQ(decoded, kExpectedKey + kExpectedKey + kExpectedKey.substr(0, 2));
}

TEST(XorDecode, EncodedTextComesBackPlain) {
  const std::string plain =
      "IDS V1.0\r\n0 NONE\r\n1 ANYONE\r\n2 INANIMATE\r\n3 PC\r\n4 FAMILIAR\r\n5 ALLY\r\n"
      "6 CONTROLLED\r\n";
  ASSERT_GT(plain.size(), 64u);
  std::string encoded = "\xff\xff";
  for (size_t i = 0; i < plain.size(); ++i) {
    // XOR undoes itself, so encoding uses the same operation, with i counted from after the
    // marker.
    encoded += static_cast<char>(plain[i] ^ kExpectedKey[i % 64]);
  }
  ASSERT_TRUE(is_encoded(encoded));
  std::string decoded = decode_text(encoded);
  EXPECT_EQ(decoded.size(), encoded.size() - 2);
  EXPECT_EQ(decoded, plain);
}

}  // namespace
}  // namespace orvex
