// The one-shot zlib inflation behind compressed BIFF blocks.
#include "platform/gz.h"

#include <zlib.h>

#include <limits>
#include <new>
#include <stdexcept>

#include "platform/failure.h"

namespace orvex::platform {

namespace {

void say(std::ostream& out, const char* text) {
  out << text;
  out.flush();
}

}  // namespace

std::string gz_uncompress(std::ostream& out, std::string_view bytes, size_t offset, size_t length,
                          size_t expected_size, bool* damaged) {
  if (damaged != nullptr) *damaged = false;
  if (offset > bytes.size() || length > bytes.size() - offset) {
    throw std::invalid_argument("Gz.uncompress");
  }
  // zlib counts in uLong, which is 32 bits wide on some systems.
  constexpr size_t kMaxLength = std::numeric_limits<uLong>::max();
  if (length > kMaxLength || expected_size > kMaxLength) {
    throw std::invalid_argument("Gz.uncompress");
  }
  std::string buffer(expected_size, '\0');
  uLongf produced = static_cast<uLongf>(expected_size);
  int result = ::uncompress(reinterpret_cast<Bytef*>(buffer.data()), &produced,
                            reinterpret_cast<const Bytef*>(bytes.data() + offset),
                            static_cast<uLong>(length));
  switch (result) {
    case Z_OK:
      break;
    case Z_BUF_ERROR:
      say(out, "uncompress 1\n");
      throw DecompressError("uncompress");
    case Z_MEM_ERROR:
      say(out, "uncompress 3\n");
      throw std::bad_alloc();
    default:
      // A damaged block still gives as many bytes as it claims: what could be
      // inflated, then zeros.
      say(out, "Orvex: ZLIB: Warning! Problem decompressing block.\n");
      if (damaged != nullptr) *damaged = true;
      produced = static_cast<uLongf>(expected_size);
      break;
  }
  if (produced != expected_size) throw DecompressError("wrong uncompressed size");
  return buffer;
}

}  // namespace orvex::platform
