// The byte buffer of a unit.
//
// On output it holds the record being built, from index 0, with room for
// the CR LF that ends it. On input it holds the record last delivered and
// the bytes read ahead behind it: whole lines that later reads take without
// a system call, and the start of an unfinished line.
//
// Its memory comes from the platform, so that tests can refuse it.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

namespace recordio {

// The first capacity of an area, and the size of block reads.
inline constexpr std::size_t kBlockSize = 8192;

class RecordArea {
 public:
  RecordArea() = default;
  RecordArea(const RecordArea&) = delete;
  RecordArea& operator=(const RecordArea&) = delete;
  ~RecordArea() { release(); }

  // Gets kBlockSize bytes for a new connection, empty. False without memory.
  bool acquire();
  // Gives the memory back; the area is then empty, without capacity.
  void release();

  // Makes the area hold at least `size` bytes, keeping its contents. False
  // when memory cannot be had; the area is then unchanged.
  bool reserve(std::size_t size) { return capacity_ >= size || grow(size); }

  char* bytes() const { return bytes_; }
  std::size_t capacity() const { return capacity_; }

  // --- Input ---

  // The next whole line in the read-ahead, without its LF, taken out of the
  // read-ahead; nothing when the read-ahead holds no LF.
  std::optional<std::string_view> takeBufferedLine() {
    if (readAheadCount_ == 0) return std::nullopt;
    const char* start = bytes_ + readAheadPosition_;
    const void* lf = std::memchr(start, '\n', readAheadCount_);
    if (!lf) return std::nullopt;
    auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
    readAheadPosition_ += length + 1;
    readAheadCount_ -= length + 1;
    return std::string_view(start, length);
  }

  // Moves the read-ahead (an unfinished line) to index 0 and returns its
  // length; the read-ahead is empty then, its bytes the start of the area.
  std::size_t keepUnfinishedLine();

  // Marks bytes [position, position + count) as read ahead.
  void setReadAhead(std::size_t position, std::size_t count) {
    readAheadPosition_ = position;
    readAheadCount_ = count;
  }
  std::size_t readAheadCount() const { return readAheadCount_; }

 private:
  bool grow(std::size_t size);

  char* bytes_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t readAheadPosition_ = 0;
  std::size_t readAheadCount_ = 0;
};

}  // namespace recordio
