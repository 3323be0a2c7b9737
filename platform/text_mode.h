// Bytes as a stream in text mode writes them: every LF preceded by a CR.
// Shared by the platforms' standard-error writers.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

// Holds `text` with each LF turned into CR LF: in a fixed area when it fits,
// on the heap otherwise. ok() is false when the heap could not be had.
//   "a\n"      -> "a\r\n"
//   "x\r\n"    -> "x\r\r\n"
class TextModeText {
 public:
  TextModeText(const char* text, std::size_t size) {
    char* out = fixedArea_;
    if (2 * size > sizeof fixedArea_) {
      try {
        heapArea_.resize(2 * size);
      } catch (...) {
        ok_ = false;
        return;
      }
      out = heapArea_.data();
    }
    for (std::size_t i = 0; i < size; ++i) {
      if (text[i] == '\n') out[size_++] = '\r';
      out[size_++] = text[i];
    }
    data_ = out;
  }
  TextModeText(const TextModeText&) = delete;
  TextModeText& operator=(const TextModeText&) = delete;

  bool ok() const { return ok_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  char fixedArea_[1024];
  std::vector<char> heapArea_;
  const char* data_ = fixedArea_;
  std::size_t size_ = 0;
  bool ok_ = true;
};

}  // namespace platform
