// Text files on Windows: CR LF on disk, LF in the program.
#include <cstring>
#include <streambuf>

#include "platform/text_file.h"

namespace orvex::platform {

namespace {

// Passes everything written to it on to another stream buffer, with each
// line feed that is not already preceded by a carriage return preceded by
// one: a text that holds CR LF itself (many string tables do) keeps it as
// it is instead of getting CR CR LF.
class LineBreakBuffer : public std::streambuf {
 public:
  // The target is borrowed and must outlive this buffer.
  explicit LineBreakBuffer(std::streambuf* target) : target_(target) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    // No put area is ever set, so single characters arrive here one by one; xsputn gives a lone
    // line feed its carriage return too.
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* data, std::streamsize count) override {
    auto size = static_cast<size_t>(count);
    while (size > 0) {
      const char* line_feed = static_cast<const char*>(std::memchr(data, '\n', size));
      const size_t piece = line_feed ? static_cast<size_t>(line_feed - data) : size;
      if (!put(data, piece)) return 0;
      if (piece > 0) after_carriage_return_ = data[piece - 1] == '\r';
      if (!line_feed) break;
      if (!put(after_carriage_return_ ? "\n" : "\r\n", after_carriage_return_ ? 1 : 2)) return 0;
      after_carriage_return_ = false;
      data += piece + 1;
      size -= piece + 1;
    }
    return count;
  }

  int sync() override { return target_->pubsync(); }

 private:
  bool put(const char* data, size_t size) {
    return size == 0 ||
           target_->sputn(data, static_cast<std::streamsize>(size)) ==
               static_cast<std::streamsize>(size);
  }

  std::streambuf* target_;
  bool after_carriage_return_ = false;  // the last byte passed on was a CR
};

class TextOutputFile : public OutputFile {
 public:
  explicit TextOutputFile(std::unique_ptr<OutputFile> file)
      : OutputFile(file->path()),
        file_(std::move(file)),
        buffer_(file_->stream().rdbuf()),
        out_(&buffer_) {}

  std::ostream& stream() override { return out_; }

  void close() override {
    // The flush comes before the check so that a failure it meets still counts. Marking the
    // wrapped stream bad then makes the file's own close report the failure instead of replacing
    // the old file.
    out_.flush();
    if (!out_.good()) file_->stream().setstate(std::ios::badbit);
    file_->close();
  }

  void sync() override {
    out_.flush();
    if (!out_.good()) file_->stream().setstate(std::ios::badbit);
    file_->sync();
  }

 private:
  // The order of these members matters: buffer_ is built from the stream of file_ and out_ from
  // buffer_, and they are destroyed in reverse.
  std::unique_ptr<OutputFile> file_;
  LineBreakBuffer buffer_;
  std::ostream out_;
};

}  // namespace

std::unique_ptr<OutputFile> text_output(std::unique_ptr<OutputFile> file) {
  return std::make_unique<TextOutputFile>(std::move(file));
}

std::string text_input(std::string contents) {
  size_t to = 0;
  for (size_t from = 0; from < contents.size(); ++from) {
    // The text is compacted in place, as to never passes from. In "\r\r\n" the first carriage
    // return is followed by another and stays.
    if (contents[from] == '\r' && from + 1 < contents.size() && contents[from + 1] == '\n') continue;
    contents[to++] = contents[from];
  }
  contents.resize(to);
  return contents;
}

}  // namespace orvex::platform
