/*
 * Converts text between bytes and wide units one for one, so a result is as long as its input and
 * empty text stays empty.
 */
#include "platform/latin1.h"

namespace orvex::platform {

std::wstring latin1_to_wide(std::string_view text) {
  std::wstring wide(text.size(), L'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the step through unsigned char, byte 0xE9 would widen as a negative number where
    // char is signed: 0xFFE9 in 16 bits, not 0x00E9.
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
  }
  return wide;
}

std::string wide_to_latin1(std::wstring_view text) {
  std::string narrow(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<unsigned long>(text[i]);
    narrow[i] = unit <= 0xFF ? static_cast<char>(unit) : '?';
  }
  return narrow;
}

bool fits_latin1(std::wstring_view text) {
  for (wchar_t unit : text) {
    if (static_cast<unsigned long>(unit) > 0xFF) return false;
  }
  return true;
}

}  // namespace orvex::platform
