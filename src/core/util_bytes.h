// Little-endian integers and fixed-size strings inside byte strings, the
// layout of every game format. Covered by util_bytes_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

// Little-endian integers inside a byte string. Every access is checked: an
// offset outside the buffer fails with a message saying so.

int32_t read_int(std::string_view buffer, size_t offset);
int32_t read_int32(std::string_view buffer, size_t offset);
int read_short(std::string_view buffer, size_t offset);  // 0..65535
int read_byte(std::string_view buffer, size_t offset);   // 0..255
int signed_byte(int value);
std::string int_bytes(int64_t value);
std::string int32_bytes(int64_t value);
std::string short_bytes(int64_t value);
void write_int(std::string& buffer, size_t offset, int64_t value);
void write_int32(std::string& buffer, size_t offset, int64_t value);
void write_short(std::string& buffer, size_t offset, int64_t value);
void write_byte(std::string& buffer, size_t offset, int value);
std::string exact_size(std::string_view text, size_t size);
void write_resref(std::string& buffer, size_t offset, std::string_view name);
std::string read_fixed_string(std::string_view buffer, size_t offset, size_t length);
// Fails unless [offset, offset + length) lies inside a buffer of `size` bytes.
void check_range(size_t size, size_t offset, size_t length);

}  // namespace orvex
