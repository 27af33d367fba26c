/*
 * Each test compresses its own input with zlib, hands it to gz_uncompress and checks two results:
 * the bytes or exception that come back, and the exact text left on the stream. Both matter
 * because the failures differ in what they print: a bad range and a short block are silent, while
 * a small buffer and corrupt data are not.
 */
#include "platform/gz.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>
#include <stdexcept>

#include "platform/failure.h"

namespace orvex::platform {
namespace {

std::string deflated(const std::string& data) {
  // compressBound gives the worst case; compress then overwrites size with the real length, which
  // the resize below cuts to.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
            Z_OK);
  out.resize(size);
  return out;
}

TEST(GzUncompress, InflatesAPartOfTheBytes) {
  std::string data = "a block of archive data, a block of archive data";
  std::string framed = "xx" + deflated(data) + "yyy";
  std::ostringstream out;
  // Two bytes in front and three behind make the 5 taken off the length.
  EXPECT_EQ(gz_uncompress(out, framed, 2, framed.size() - 5, data.size()), data);
  EXPECT_EQ(gz_uncompress(out, deflated(""), 0, deflated("").size(), 0), "");
  EXPECT_EQ(out.str(), "");
}

TEST(GzUncompress, RangeOutsideTheBytes) {
  std::ostringstream out;
  std::string bytes = deflated("abc");
  // In the last pair offset + length would wrap round to 0, so a check that adds them would let it
  // through.
  for (auto [offset, length] :
       {std::pair<size_t, size_t>{0, bytes.size() + 1}, {bytes.size() + 1, 0}, {1, SIZE_MAX}}) {
    try {
      gz_uncompress(out, bytes, offset, length, 3);
      ADD_FAILURE() << offset << " " << length;
    } catch (const std::invalid_argument& failure) {
      EXPECT_STREQ(failure.what(), "Gz.uncompress");
    }
  }
}

TEST(GzUncompress, SizeMismatchesAndCorruptData) {
  std::string data(1000, 'q');
  std::string bytes = deflated(data);

  std::ostringstream small;
  try {
    gz_uncompress(small, bytes, 0, bytes.size(), 999);
    ADD_FAILURE() << "inflated into a buffer that is too small";
  } catch (const DecompressError& failure) {
    EXPECT_STREQ(failure.what(), "uncompress");
  }
  EXPECT_EQ(small.str(), "uncompress 1\n");

  std::ostringstream large;
  try {
    // zlib itself succeeds here with 1000 bytes; only the later size comparison fails, hence no
    // text.
    gz_uncompress(large, bytes, 0, bytes.size(), 1001);
    ADD_FAILURE() << "accepted a block shorter than expected";
  } catch (const DecompressError& failure) {
    EXPECT_STREQ(failure.what(), "wrong uncompressed size");
  }
  EXPECT_EQ(large.str(), "");

  // Damaged data warns and still gives the expected size.
  std::ostringstream damaged;
  std::string corrupt = bytes;
  corrupt[corrupt.size() - 1] ^= 0x55;  // the checksum
  EXPECT_EQ(gz_uncompress(damaged, corrupt, 0, corrupt.size(), 1000), data);
  // No valid zlib header, so nothing is inflated and the buffer keeps its zeros.
  std::string garbage(20, '\xff');
  EXPECT_EQ(gz_uncompress(damaged, garbage, 0, garbage.size(), 7), std::string(7, '\0'));
  EXPECT_EQ(damaged.str(),
            "Orvex: ZLIB: Warning! Problem decompressing block.\n"
            "Orvex: ZLIB: Warning! Problem decompressing block.\n");
}

}  // namespace
}  // namespace orvex::platform
