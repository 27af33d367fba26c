/*
 * Checks the byte helpers on std::string buffers: integers are stored low byte first, accesses
 * past the end raise Failure, and fixed-width strings are cut or filled up with zero bytes. The
 * expected buffers are spelled out byte by byte, so a change of layout shows here.
 */
#include "core/util_bytes.h"

#include <gtest/gtest.h>

#include "core/util_failure.h"
#include "core/util_strings.h"
#include "fixtures/test_run.h"

namespace orvex {
namespace {

using testing::TempDir;
using testing::TestRun;

TEST(ByteBuffers, LittleEndianAndChecked) {
  // An int, a short and one raw byte start at offsets 0, 4 and 6.
  std::string buffer = int_bytes(-2) + short_bytes(0x1234) + std::string(1, '\xff');
  EXPECT_EQ(buffer.size(), 7u);
  EXPECT_EQ(read_int(buffer, 0), -2);
  EXPECT_EQ(read_int32(buffer, 0), -2);
  EXPECT_EQ(read_short(buffer, 4), 0x1234);
  EXPECT_EQ(read_byte(buffer, 6), 255);
  EXPECT_EQ(signed_byte(255), -1);
  EXPECT_EQ(signed_byte(127), 127);

  // The full 32 bits are read: bit 31 is the sign and values past 2^30 survive.
  std::string big = int_bytes(0x7FFFFFFF) + int_bytes(0x40000001);
  EXPECT_EQ(read_int(big, 0), 0x7FFFFFFF);
  EXPECT_EQ(read_int(big, 4), 0x40000001);

  write_byte(buffer, 6, -3);
  EXPECT_EQ(read_byte(buffer, 6), 253);
  write_int(buffer, 0, 0x01020304);
  EXPECT_EQ(buffer.substr(0, 4), std::string("\x04\x03\x02\x01", 4));

  // Four bytes fit in the 7 only at offsets 0 to 3, so 4 is the first to fail.
  for (size_t offset : {4u, 5u, 7u, 100u}) {
    EXPECT_THROW(read_int(buffer, offset), Failure) << offset;
  }
  EXPECT_THROW(read_short(buffer, 6), Failure);
  EXPECT_THROW(read_byte(buffer, 7), Failure);
  EXPECT_THROW(write_int(buffer, 5, 1), Failure);
  EXPECT_THROW(read_fixed_string(buffer, 3, 8), Failure);
  // Offset plus 4 would wrap round to 2 here, so a bounds check that adds first would let it pass.
  EXPECT_THROW(read_int(buffer, SIZE_MAX - 1), Failure);
}

TEST(ByteBuffers, FixedStrings) {
  EXPECT_EQ(exact_size("ABCDEFGHIJ", 8), "ABCDEFGH");
  EXPECT_EQ(exact_size("AB", 8), std::string("AB\0\0\0\0\0\0", 8));
  EXPECT_EQ(read_fixed_string(std::string("AB\0\0\0\0\0\0", 8), 0, 8), "AB");
  EXPECT_EQ(read_fixed_string("ABCDEFGH", 0, 8), "ABCDEFGH");
  std::string buffer(10, 'x');
  write_resref(buffer, 1, "SW1H01");
  EXPECT_EQ(buffer, std::string("xSW1H01\0\0x", 10));
  EXPECT_EQ(strip_first_last("~text~"), "text");
  EXPECT_EQ(strip_first_last("~"), "");
}

}  // namespace
}  // namespace orvex
