// Encoded text tables: IDS and 2DA files that start with the bytes 0xFF
// 0xFF are stored XOR-ed with a fixed 64-byte key. Covered by xor_test.cpp.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

bool is_encoded(std::string_view contents);
std::string decode_text(std::string_view contents);

}  // namespace orvex
