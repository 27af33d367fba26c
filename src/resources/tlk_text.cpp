/*
 * Implements texts as an offset and size into a reference-counted block of bytes. A text made from
 * a string gets a block to itself, while a pool appends many texts to one block reserved up front.
 * Copying raises the block's count and moving hands the reference over. The pool holds a reference
 * too, so whichever holder lets go last deletes the block.
 */
#include "resources/tlk_text.h"

#include <limits>
#include <ostream>
#include <utility>

#include "core/util_failure.h"
#include "core/util_log.h"
#include "platform/allocator.h"

namespace orvex {

// The shared bytes and the number of texts pointing into them.
struct TlkText::Block {
  size_t references = 0;
  std::string bytes;
};

namespace {

uint32_t checked_size(size_t size) {
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw Failure(format("a text of %zu bytes is too long for a string table", size));
  }
  return static_cast<uint32_t>(size);
}

}  // namespace

TlkText::TlkText(Block* block, uint32_t offset, uint32_t size) noexcept
    : block_(block), offset_(offset), size_(size) {
  if (block_ != nullptr) ++block_->references;
}

TlkText::TlkText(std::string_view text) : TlkText(std::string(text)) {}

TlkText::TlkText(std::string&& text) {
  if (text.empty()) return;
  size_ = checked_size(text.size());
  // The count starts at 1 for this text itself, so nothing increments it here.
  block_ = new Block{1, std::move(text)};
}

TlkText::TlkText(const TlkText& other) noexcept
    : TlkText(other.block_, other.offset_, other.size_) {}

TlkText::TlkText(TlkText&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      offset_(std::exchange(other.offset_, 0)),
      size_(std::exchange(other.size_, 0)) {}

TlkText& TlkText::operator=(const TlkText& other) noexcept {
  // Taken before the release, which clears `other` when it is this text.
  Block* const block = other.block_;
  const uint32_t offset = other.offset_;
  const uint32_t size = other.size_;
  // Counting up before the release keeps a self-assigned sole owner alive: its count goes 1, 2, 1
  // and never reaches 0.
  if (block != nullptr) ++block->references;
  release();
  block_ = block;
  offset_ = offset;
  size_ = size;
  return *this;
}

TlkText& TlkText::operator=(TlkText&& other) noexcept {
  if (this != &other) {
    release();
    block_ = std::exchange(other.block_, nullptr);
    offset_ = std::exchange(other.offset_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

TlkText::~TlkText() { release(); }

// Leaves offset_ and size_ stale, so a caller must set both afterwards unless the text is being
// destroyed.
void TlkText::release() noexcept {
  if (block_ != nullptr && --block_->references == 0) delete block_;
  block_ = nullptr;
}

const char* TlkText::data() const noexcept {
  return block_ == nullptr ? "" : block_->bytes.data() + offset_;
}

std::ostream& operator<<(std::ostream& out, const TlkText& text) { return out << text.view(); }

TlkTextPool::TlkTextPool(size_t capacity)
    : block_(new TlkText::Block{1, std::string()}), capacity_(capacity) {
  block_->bytes.reserve(capacity);
  // Filled from the front, so only the huge pages reached become resident.
  platform::advise_huge_pages(block_->bytes.data(), capacity);
}

TlkTextPool::~TlkTextPool() {
  if (--block_->references == 0) delete block_;
}

TlkText TlkTextPool::add(std::string_view bytes) {
  if (bytes.empty()) return TlkText();
  // The size never exceeds capacity_, so the subtraction below cannot wrap: with capacity 5 and 5
  // bytes used, 0 remain and one more byte fails.
  std::string& pool = block_->bytes;
  // Texts point into the block: it must never move.
  if (bytes.size() > capacity_ - pool.size()) {
    throw Failure("internal error: a string table's texts outgrew their pool");
  }
  // Read before the append, when the old end is the new text's start: after "Hello", "there" gets
  // offset 5.
  const auto offset = checked_size(pool.size());
  pool.append(bytes);
  return TlkText(block_, offset, checked_size(bytes.size()));
}

}  // namespace orvex
