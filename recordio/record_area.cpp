/*
 * Manages an area's block and slides an unfinished line to its front, so the next read can append
 * behind it.
 */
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

bool RecordArea::grow(std::size_t size) {
  // Assigning to bytes_ before the check would lose the only pointer to the old block.
  void* grown = platform::reallocate(bytes_, size);
  if (!grown) return false;
  bytes_ = static_cast<char*>(grown);
  capacity_ = size;
  return true;
}

std::size_t RecordArea::keepUnfinishedLine() {
  std::size_t kept = readAheadCount_;
  // Source and target can overlap, as when 10 bytes move from position 4 to 0, so memcpy would not
  // do.
  if (kept && readAheadPosition_) std::memmove(bytes_, bytes_ + readAheadPosition_, kept);
  readAheadPosition_ = 0;
  readAheadCount_ = 0;
  return kept;
}

}  // namespace recordio
