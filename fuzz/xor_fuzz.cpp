// Fuzzes the decoder of encoded text files: any bytes are either plain or
// decode to exactly two bytes fewer, and decoding is its own inverse (the
// payload is XOR-ed with a fixed key), so encoding the plain text again with
// the marker in front gives the input back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "resources/xor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);
  const bool encoded = orvex::is_encoded(contents);
  const bool marked = size > 2 && data[0] == 0xFF && data[1] == 0xFF;
  if (encoded != marked) std::abort();
  if (!encoded) return 0;
  const std::string plain = orvex::decode_text(contents);
  if (plain.size() != size - 2) std::abort();
  const std::string again = "\xFF\xFF" + plain;
  if (orvex::is_encoded(again) != !plain.empty()) std::abort();
  if (!plain.empty() && orvex::decode_text(again) != contents.substr(2)) std::abort();
  return 0;
}
