// Encoded text tables: IDS and 2DA files that start with the bytes 0xFF
// 0xFF are stored XOR-ed with a fixed 64-byte key. The two marker bytes are
// followed directly by the payload; there is no length field and no
// checksum. Covered by xor_test.cpp.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// True for contents longer than two bytes that start with 0xFF 0xFF.
bool is_encoded(std::string_view contents);
// The plain text of encoded contents: the payload after the marker, byte i
// XOR-ed with key byte i mod 64; two bytes shorter than the contents. Meant
// for contents that is_encoded accepts; shorter ones give "".
std::string decode_text(std::string_view contents);

}  // namespace orvex
