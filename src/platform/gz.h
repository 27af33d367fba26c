// Inflating zlib data (the blocks of compressed BIFF archives).
// Covered by gz_test.cpp.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace orvex::platform {

// Inflates bytes[offset, offset + length) into exactly `expected_size`
// bytes. Fails with std::invalid_argument("Gz.uncompress") for a range
// outside the bytes and with DecompressError when the output buffer is too
// small or the result has another size, and with std::bad_alloc when zlib
// runs out of memory; data that zlib rejects as corrupt only warns on `out`
// and yields the expected size with whatever could be inflated. `damaged`,
// when given, is set to whether that warning was given.
std::string gz_uncompress(std::ostream& out, std::string_view bytes, size_t offset, size_t length,
                          size_t expected_size, bool* damaged = nullptr);

}  // namespace orvex::platform
