// Short moves of bytes inside records and fields. Fields are narrow: names
// and tags take 1 to 8 bytes, numbers and the gaps between fields rarely more
// than 16. Such runs are moved inline as two fixed-size pieces that may
// overlap each other, at a fraction of a library call; longer runs go to the
// library.
#pragma once

#include <cstddef>
#include <cstring>

namespace recordio {

// memcpy of `n` bytes between areas that do not overlap.
//   n = 5: to[0..3] = from[0..3], then to[1..4] = from[1..4]
//   n = 3: to[0], to[1], to[2]
//   n = 80: one library call
inline void copyBytes(char* to, const char* from, std::size_t n) {
  if (n - 4 <= 4) {  // 4 to 8
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n - 1 < 3) {  // 1 to 3
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  } else if (n != 0) {
    std::memcpy(to, from, n);
  }
}

// Blanks in the `n` bytes from `to`: memset(to, ' ', n).
//   n = 0: nothing
//   n = 12: to[0..7] and to[4..11] blank
//   n = 25: one library call
inline void fillBlanks(char* to, std::size_t n) {
  static constexpr char kBlanks[] = "        ";
  if (n - 8 <= 8) {  // 8 to 16
    std::memcpy(to, kBlanks, 8);
    std::memcpy(to + n - 8, kBlanks, 8);
  } else if (n - 4 < 4) {  // 4 to 7
    std::memcpy(to, kBlanks, 4);
    std::memcpy(to + n - 4, kBlanks, 4);
  } else if (n - 1 < 3) {  // 1 to 3
    to[0] = ' ';
    to[n / 2] = ' ';
    to[n - 1] = ' ';
  } else if (n != 0) {
    std::memset(to, ' ', n);
  }
}

}  // namespace recordio
