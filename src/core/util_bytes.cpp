/*
 * Turns integers and fixed-width text fields into bytes inside a string and back, lowest byte
 * first. Integer writes, and the builders that return a new string, all go through put_bytes.
 * Buffer accesses pass check_range before touching a byte, so a write that fails leaves the buffer
 * as it was. No write changes the buffer's length, and no state is kept between calls.
 */
#include "core/util_bytes.h"

#include <cstring>

#include "core/util_failure.h"
#include "core/util_log.h"

namespace orvex {

void check_range(size_t size, size_t offset, size_t length) {
  // The first test keeps size - offset from wrapping below zero, and offset + length, which could
  // overflow, is never computed. With size 10, offset 8 and length 4, 4 > 2 fails; offset 10 with
  // length 0 passes.
  if (offset > size || length > size - offset) {
    throw Failure(format("byte access outside the data: %zu bytes at offset %zu of %zu", length,
                         offset, size));
  }
}

namespace {

uint32_t read_u32(std::string_view buffer, size_t offset) {
  check_range(buffer.size(), offset, 4);
  // Going through unsigned char stops a byte such as 0xFF from being sign-extended where char is
  // signed.
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(buffer[offset + i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

void put_bytes(std::string& buffer, size_t offset, uint64_t value, size_t count) {
  check_range(buffer.size(), offset, count);
  // Bits above count bytes are dropped without an error: 0x12345 with count 2 stores 45 23.
  for (size_t i = 0; i < count; ++i) buffer[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string bytes_of(uint64_t value, size_t count) {
  std::string result(count, '\0');
  put_bytes(result, 0, value, count);
  return result;
}

}  // namespace

int32_t read_int(std::string_view buffer, size_t offset) {
  return static_cast<int32_t>(read_u32(buffer, offset));
}
int32_t read_int32(std::string_view buffer, size_t offset) {
  return static_cast<int32_t>(read_u32(buffer, offset));
}
int read_short(std::string_view buffer, size_t offset) {
  check_range(buffer.size(), offset, 2);
  return static_cast<unsigned char>(buffer[offset]) |
         (static_cast<unsigned char>(buffer[offset + 1]) << 8);
}
int read_byte(std::string_view buffer, size_t offset) {
  check_range(buffer.size(), offset, 1);
  return static_cast<unsigned char>(buffer[offset]);
}
// Maps 0..255 to -128..127: 200 becomes -56.
int signed_byte(int value) { return value > 127 ? value - 256 : value; }
std::string int_bytes(int64_t value) { return bytes_of(static_cast<uint64_t>(value), 4); }
std::string int32_bytes(int64_t value) { return bytes_of(static_cast<uint64_t>(value), 4); }
std::string short_bytes(int64_t value) { return bytes_of(static_cast<uint64_t>(value), 2); }
void write_int(std::string& buffer, size_t offset, int64_t value) {
  put_bytes(buffer, offset, static_cast<uint64_t>(value), 4);
}
void write_int32(std::string& buffer, size_t offset, int64_t value) {
  put_bytes(buffer, offset, static_cast<uint64_t>(value), 4);
}
void write_short(std::string& buffer, size_t offset, int64_t value) {
  put_bytes(buffer, offset, static_cast<uint64_t>(value), 2);
}
void write_byte(std::string& buffer, size_t offset, int value) {
  put_bytes(buffer, offset, static_cast<uint64_t>(value < 0 ? value + 256 : value), 1);
}
std::string exact_size(std::string_view text, size_t size) {
  std::string result(text.substr(0, std::min(text.size(), size)));
  result.resize(size, '\0');
  return result;
}
void write_resref(std::string& buffer, size_t offset, std::string_view name) {
  std::string field = exact_size(name, 8);
  // Needed because replace near the end would otherwise lengthen the buffer.
  check_range(buffer.size(), offset, 8);
  buffer.replace(offset, 8, field);
}
std::string read_fixed_string(std::string_view buffer, size_t offset, size_t length) {
  check_range(buffer.size(), offset, length);
  std::string_view field = buffer.substr(offset, length);
  // Without a NUL, find gives npos and the whole field is returned.
  return std::string(field.substr(0, field.find('\0')));
}

}  // namespace orvex
