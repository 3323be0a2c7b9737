#include "recordio/record_area.h"

#include <cstring>

#include "platform/platform.h"

namespace recordio {

bool RecordArea::acquire() {
  release();
  bytes_ = static_cast<char*>(platform::allocate(kBlockSize));
  if (!bytes_) return false;
  capacity_ = kBlockSize;
  return true;
}

void RecordArea::release() {
  platform::release(bytes_);
  bytes_ = nullptr;
  capacity_ = 0;
  readAheadPosition_ = 0;
  readAheadCount_ = 0;
}

bool RecordArea::reserve(std::size_t size) {
  if (capacity_ >= size) return true;
  void* grown = platform::reallocate(bytes_, size);
  if (!grown) return false;
  bytes_ = static_cast<char*>(grown);
  capacity_ = size;
  return true;
}

std::optional<std::string_view> RecordArea::takeBufferedLine() {
  if (readAheadCount_ == 0) return std::nullopt;
  const char* start = bytes_ + readAheadPosition_;
  const void* lf = std::memchr(start, '\n', readAheadCount_);
  if (!lf) return std::nullopt;
  auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
  readAheadPosition_ += length + 1;
  readAheadCount_ -= length + 1;
  return std::string_view(start, length);
}

std::size_t RecordArea::keepUnfinishedLine() {
  std::size_t kept = readAheadCount_;
  if (kept && readAheadPosition_) std::memmove(bytes_, bytes_ + readAheadPosition_, kept);
  readAheadPosition_ = 0;
  readAheadCount_ = 0;
  return kept;
}

}  // namespace recordio
