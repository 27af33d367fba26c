// Decoding of encoded IDS and 2DA text resources. Covered by xor_test.cpp.
#include "resources/xor.h"

#include <cstddef>

namespace orvex {

namespace {

// The key the games' encoded text files are XOR-ed with, key byte 0 first.
// A setting of the program, the same for every file: payload byte i is
// XOR-ed with key byte i mod 64. No file carries or checks it.
constexpr unsigned char kKey[64] = {
    0x88, 0xa8, 0x8f, 0xba, 0x8a, 0xd3, 0xb9, 0xf5,
    0xed, 0xb1, 0xcf, 0xea, 0xaa, 0xe4, 0xb5, 0xfb,
    0xeb, 0x82, 0xf9, 0x90, 0xca, 0xc9, 0xb5, 0xe7,
    0xdc, 0x8e, 0xb7, 0xac, 0xee, 0xf7, 0xe0, 0xca,
    0x8e, 0xea, 0xca, 0x80, 0xce, 0xc5, 0xad, 0xb7,
    0xc4, 0xd0, 0x84, 0x93, 0xd5, 0xf0, 0xeb, 0xc8,
    0xb4, 0x9d, 0xcc, 0xaf, 0xa5, 0x95, 0xba, 0x99,
    0x87, 0xd2, 0x9d, 0xe3, 0x91, 0xba, 0x90, 0xca,
};

constexpr size_t kMarkerSize = 2;

}  // namespace

bool is_encoded(std::string_view contents) {
  return contents.size() > kMarkerSize && static_cast<unsigned char>(contents[0]) == 0xFF &&
         static_cast<unsigned char>(contents[1]) == 0xFF;
}

std::string decode_text(std::string_view contents) {
  if (contents.size() <= kMarkerSize) return std::string();
  std::string result(contents.substr(kMarkerSize));
  for (size_t i = 0; i < result.size(); ++i) {
    result[i] = static_cast<char>(static_cast<unsigned char>(result[i]) ^ kKey[i % 64]);
  }
  return result;
}

}  // namespace orvex
