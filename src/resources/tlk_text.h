// The text of a string-table entry. A loaded table holds hundreds of
// thousands of texts: as separate strings they cost an allocation each (a
// sixth more memory than the bytes themselves, and most of a game load's
// page faults), and a female table repeats nine in ten of the male table's
// texts. A TlkText is therefore a view of bytes in a shared, reference-
// counted block: a table read from a file keeps all its texts in one block
// (TlkTextPool), the female table points at the male table's bytes wherever
// the two agree, and copying an entry or a whole table copies no text.
//
// The bytes of a TlkText never change; giving an entry a new text replaces
// its TlkText. Reference counts are plain integers: texts are not shared
// between threads. Covered by tlk_text_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace orvex {

class TlkText {
 public:
  TlkText() noexcept = default;
  // A text of its own: the bytes are copied (or the string taken over).
  TlkText(std::string_view text);           // NOLINT: texts convert implicitly
  TlkText(const char* text) : TlkText(std::string_view(text)) {}  // NOLINT
  TlkText(const std::string& text) : TlkText(std::string_view(text)) {}  // NOLINT
  TlkText(std::string&& text);              // NOLINT
  // Copies share the bytes.
  TlkText(const TlkText& other) noexcept;
  TlkText(TlkText&& other) noexcept;
  TlkText& operator=(const TlkText& other) noexcept;
  TlkText& operator=(TlkText&& other) noexcept;
  ~TlkText();

  // The bytes are not followed by a NUL.
  const char* data() const noexcept;
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  // A copy as a string (for the places that keep or change text).
  std::string str() const { return std::string(view()); }

  friend bool operator==(const TlkText& a, const TlkText& b) noexcept {
    return (a.block_ == b.block_ && a.offset_ == b.offset_ && a.size_ == b.size_) ||
           a.view() == b.view();
  }
  friend bool operator==(const TlkText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const TlkText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const TlkText& a, const char* b) noexcept { return a.view() == b; }

 private:
  friend class TlkTextPool;
  struct Block;

  TlkText(Block* block, uint32_t offset, uint32_t size) noexcept;
  void release() noexcept;

  Block* block_ = nullptr;  // none for the empty text
  uint32_t offset_ = 0;
  uint32_t size_ = 0;
};

// Collects the texts of one table into a single block of a capacity given
// in advance. The block lives as long as a text made from it, so the pool
// itself may go as soon as the table is read.
// Writes the bytes (test reports print texts this way).
std::ostream& operator<<(std::ostream& out, const TlkText& text);

class TlkTextPool {
 public:
  // Room for `capacity` bytes; memory past what is added is never touched.
  explicit TlkTextPool(size_t capacity);
  TlkTextPool(const TlkTextPool&) = delete;
  TlkTextPool& operator=(const TlkTextPool&) = delete;
  ~TlkTextPool();

  // A text holding a copy of `bytes`. Fails when the pool's capacity would
  // be passed (the caller sized it for every text it adds).
  TlkText add(std::string_view bytes);

 private:
  TlkText::Block* block_;
  size_t capacity_;
};

}  // namespace orvex
