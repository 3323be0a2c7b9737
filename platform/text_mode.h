// Bytes as a stream in text mode writes them: every LF preceded by a CR.
// Shared by the platforms' standard-error writers.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace platform {

// Holds `text` with each LF turned into CR LF: in a fixed area when it fits,
// on the heap otherwise. ok() is false when the heap could not be had.
// The heap is the C library's, not allocate's: this text is the platform's
// own, and a build without exceptions gets a null pointer, not a throw.
//   "a\n"      -> "a\r\n"
//   "x\r\n"    -> "x\r\r\n"
class TextModeText {
 public:
  TextModeText(const char* text, std::size_t size) {
    char* out = fixedArea_;
    if (2 * size > sizeof fixedArea_) {
      heapArea_ = static_cast<char*>(std::malloc(2 * size));
      if (!heapArea_) {
        ok_ = false;
        return;
      }
      out = heapArea_;
    }
    for (std::size_t i = 0; i < size; ++i) {
      if (text[i] == '\n') out[size_++] = '\r';
      out[size_++] = text[i];
    }
    data_ = out;
  }
  ~TextModeText() { std::free(heapArea_); }
  TextModeText(const TextModeText&) = delete;
  TextModeText& operator=(const TextModeText&) = delete;

  bool ok() const { return ok_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  char fixedArea_[1024];
  char* heapArea_ = nullptr;
  const char* data_ = fixedArea_;
  std::size_t size_ = 0;
  bool ok_ = true;
};

}  // namespace platform
