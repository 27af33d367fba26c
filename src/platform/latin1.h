// File names, command lines and registry values cross into the Windows API as
// UTF-16 and come back as 8-bit text in ISO 8859-1, the encoding of the games'
// names. The 256 characters of ISO 8859-1 are the first 256 of Unicode, so the
// conversion is one unit per byte and the same on every machine; the ANSI code
// page, whose mapping depends on the user's locale, is never involved.
// Covered by latin1_test.cpp.
#pragma once

#include <string>
#include <string_view>

namespace orvex::platform {

// Each byte becomes the unit of the same value.
std::wstring latin1_to_wide(std::string_view text);

// Each unit up to 0xFF becomes the byte of the same value. A character
// ISO 8859-1 lacks becomes '?', which no Windows file name may contain, so a
// converted name that cannot be represented never opens another file.
std::string wide_to_latin1(std::wstring_view text);

// True when every unit of the text fits in ISO 8859-1.
bool fits_latin1(std::wstring_view text);

}  // namespace orvex::platform
