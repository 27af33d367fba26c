/*
 * Collects bytes in a block of fixed size and passes them to write_all when the next ones do not
 * fit or a flush is asked for. Pieces as large as the block go to write_all directly, but after
 * what was buffered, so the order of the bytes holds. A failed write is not tried again: its bytes
 * are already forgotten.
 */
#include "platform/output_buffer.h"

#include <cstring>

namespace orvex::platform {

OutputBuffer::OutputBuffer() : buffer_(new char[kSize]) { discard(); }

OutputBuffer::~OutputBuffer() = default;

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
  if (!flush_buffer()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputBuffer::xsputn(const char* data, std::streamsize count) {
  const auto size = static_cast<size_t>(count);
  if (size > static_cast<size_t>(epptr() - pptr())) {
    if (!flush_buffer()) return 0;
    // Large pieces go out at once instead of through the buffer.
    if (size >= kSize) return write_all(data, size) ? count : 0;
  }
  std::memcpy(pptr(), data, size);
  pbump(static_cast<int>(size));
  return count;
}

int OutputBuffer::sync() { return flush_buffer() ? 0 : -1; }

bool OutputBuffer::flush_buffer() {
  const auto size = static_cast<size_t>(pptr() - pbase());
  // This moves only the pointers, so size is taken before it and the bytes are still in buffer_
  // for write_all.
  discard();
  return size == 0 || write_all(buffer_.get(), size);
}

}  // namespace orvex::platform
