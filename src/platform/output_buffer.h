// The buffer of the output streams the safe writer hands out, shared by the
// POSIX and Windows file systems: std::filebuf cannot take the descriptor or
// handle that created a file exclusively, so the file is written through
// that one rather than opened a second time. This class keeps the bytes
// until they are flushed; each system's subclass hands them to the system
// (write_all) and owns the descriptor or handle.
// Covered by file_system_test.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>

namespace orvex::platform {

class OutputBuffer : public std::streambuf {
 public:
  OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer() override;

  // Writes what is buffered; false when that fails (the subclass says why).
  bool flush_all() { return flush_buffer(); }

 protected:
  static constexpr size_t kSize = 16384;

  // Hands `size` bytes to the system; false when that fails.
  virtual bool write_all(const char* data, size_t size) = 0;

  // Forgets what is buffered without writing it.
  void discard() { setp(buffer_.get(), buffer_.get() + kSize); }

  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  bool flush_buffer();

  std::unique_ptr<char[]> buffer_;  // not cleared: only written parts are read
};

}  // namespace orvex::platform
