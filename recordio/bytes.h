// Moves of bytes inside records and fields, where a run may be empty and its
// pointer then null (an empty text): the library's memcpy and memset take
// neither. With a width the compiler knows, the library call becomes a few
// moves inline.
//
// They once moved runs of up to 16 bytes as two overlapping pieces of their
// own; that bought nothing against the library's, and went.
#pragma once

#include <cstddef>
#include <cstring>

namespace recordio {

// memcpy of `n` bytes between areas that do not overlap; nothing for n = 0.
//   n = 5: to[0..4] = from[0..4]
//   n = 0: nothing, also when `from` is null
inline void copyBytes(char* to, const char* from, std::size_t n) {
  if (n != 0) std::memcpy(to, from, n);
}

// Blanks in the `n` bytes from `to`: memset(to, ' ', n); nothing for n = 0.
//   n = 12: to[0..11] blank
//   n = 0: nothing
inline void fillBlanks(char* to, std::size_t n) {
  if (n != 0) std::memset(to, ' ', n);
}

}  // namespace recordio
