// The usual real field read without a loop over its form: blanks, an
// optional sign, digits with at most one point, nothing else, at most 16
// bytes. Anything else declines, and the full reading (readRealFieldExact,
// numeric_input.h) takes the field.
//
// Instructions per field (bench/number_bench.cpp, the real topologies'
// fields, the width a constant as in a compiled layout): F5.3 47, F6.3 80,
// F10.1 70, against 90, 131 and 122 for the plain path it replaces and 89,
// 180 and 117 for std::from_chars on the same digits.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace recordio::detail {

// The double nearest to 10^-k for k = 0 .. 15, as the full reading's table
// has them (numeric_input_test checks that they are the same).
inline constexpr double kNegativePowersOfTen[] = {
    0x1.0000000000000p+0,  0x1.999999999999ap-4,  0x1.47ae147ae147bp-7,  0x1.0624dd2f1a9fcp-10,
    0x1.a36e2eb1c432dp-14, 0x1.4f8b588e368f1p-17, 0x1.0c6f7a0b5ed8dp-20, 0x1.ad7f29abcaf48p-24,
    0x1.5798ee2308c3ap-27, 0x1.12e0be826d695p-30, 0x1.b7cdfd9d7bdbbp-34, 0x1.5fd7fe1796495p-37,
    0x1.19799812dea11p-40, 0x1.c25c268497682p-44, 0x1.6849b86a12b9bp-47, 0x1.203af9ee75616p-50,
};
inline constexpr int kMaxUsualScale = 15;
inline constexpr std::size_t kMaxUsualLength = 16;

namespace word {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHigh = 0x8080808080808080u;
inline constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
inline constexpr std::uint64_t kBlanks = kOnes * ' ';

// Each of these takes eight ASCII bytes (byte i of the text in bits 8i to
// 8i + 7) and marks the bytes it finds by their high bit. No byte's result
// depends on another's: the sums cannot carry across a byte.
inline std::uint64_t bytesEqualTo(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((x & kLow7) + kLow7) | x) & kHigh;
}
inline std::uint64_t digitBytes(std::uint64_t w) {
  const std::uint64_t atLeastZero = (w | kHigh) - kOnes * '0';
  const std::uint64_t aboveNine = (w | kHigh) - kOnes * ('9' + 1);
  return atLeastZero & ~aboveNine & kHigh;
}
// 0xFF in every marked byte.
inline std::uint64_t wholeBytes(std::uint64_t marks) {
  return (marks >> 7) * 0xFF;
}
// True when the bytes of `whole` (0x00 or 0xFF each) that are 0xFF are the
// first ones, or none or all.
inline bool isLeading(std::uint64_t whole) {
  return (whole & (whole + 1)) == 0;
}
// The value of eight digits, one per byte (0 to 9, the first digit the most
// significant), by three multiplications instead of eight.
inline std::uint32_t eightDigits(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);  // pairs
  digits = (((digits & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
            (((digits >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
           32;
  return static_cast<std::uint32_t>(digits);
}
// The digit values of a word with a point in byte `point`: the digits before
// it move up by one byte into its place and a zero comes in at byte 0.
inline std::uint64_t closeUpPoint(std::uint64_t values, int point) {
  const std::uint64_t before = (std::uint64_t{1} << (8 * point)) - 1;
  return ((values & before) << 8) | (values & ~before);
}
inline unsigned byteAt(std::uint64_t w, int index) {
  return static_cast<unsigned>(w >> (8 * index)) & 0xFFu;
}

// Eight bytes of the usual form: blanks, then an optional sign, then digits
// with at most one point.
struct UsualWord {
  std::uint64_t digitValues = 0;  // one digit per byte, the point closed up
  int scale = -1;                 // places after the point; -1: no point
  bool negative = false;
  bool anyDigit = false;
};

// Reads eight ASCII bytes into `read`; false for any other form.
[[gnu::always_inline]] inline bool readUsualWord(std::uint64_t w, UsualWord& read) {
  const std::uint64_t digits = digitBytes(w);
  const std::uint64_t blanks = bytesEqualTo(w, ' ');
  const std::uint64_t wholeBlanks = wholeBytes(blanks);
  if (!isLeading(wholeBlanks)) return false;
  // The signs and points, and any other byte; the first byte after the
  // blanks (none when all are blank) may be a sign.
  const std::uint64_t others = kHigh & ~(digits | blanks);
  const std::uint64_t first = (wholeBlanks + 1) << 7;
  const std::uint64_t rest = others & ~first;
  int point = -1;
  if ((others & first) != 0) {
    const int at = std::countr_zero(first) / 8;
    const unsigned c = byteAt(w, at);
    if (c == '-') {
      read.negative = true;
    } else if (c == '.') {
      point = at;
    } else if (c != '+') {
      return false;
    }
  }
  if (rest != 0) {
    const int at = std::countr_zero(rest) / 8;
    if ((rest & (rest - 1)) != 0 || point >= 0 || byteAt(w, at) != '.') return false;
    point = at;
  }
  read.anyDigit = digits != 0;
  read.digitValues = w & (kOnes * 0x0F) & wholeBytes(digits);
  if (point >= 0) {
    read.digitValues = closeUpPoint(read.digitValues, point);
    read.scale = 7 - point;
  }
  return true;
}

inline std::uint64_t load8(const char* from) {
  std::uint64_t w = 0;
  std::memcpy(&w, from, 8);
  return w;
}
inline std::uint64_t load4(const char* from) {
  std::uint32_t w = 0;
  std::memcpy(&w, from, 4);
  return w;
}
// Blanks in the first `count` bytes (0 to 7), zeros in the others.
inline std::uint64_t leadingBlanks(std::size_t count) {
  return kBlanks & ((std::uint64_t{1} << (8 * count)) - 1);
}

// The `length` bytes (0 to 16) right-aligned in 16 bytes, `lo` then `hi`,
// blanks in front: the same value, since leading blanks count for nothing.
// Loads that overlap instead of a loop over the bytes, none outside the text.
inline void loadRightAligned(const char* text, std::size_t length, std::uint64_t& lo,
                             std::uint64_t& hi) {
  if (length > 8) {
    hi = load8(text + length - 8);
    const std::size_t lead = 16 - length;  // 0 to 7
    lo = (load8(text) << (8 * lead)) | leadingBlanks(lead);
    return;
  }
  lo = kBlanks;
  if (length >= 4) {
    const std::size_t lead = 8 - length;  // 0 to 4
    hi = (load4(text + length - 4) << 32) | (load4(text) << (8 * lead)) | leadingBlanks(lead);
    return;
  }
  hi = kBlanks;
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t at = 8 * (8 - length + i);
    hi = (hi & ~(std::uint64_t{0xFF} << at)) |
         (std::uint64_t{static_cast<unsigned char>(text[i])} << at);
  }
}

}  // namespace word

// The reading of `length` bytes (at most 16; a constant where the compiler
// knows it) of the usual form, with `decimals` implied places: the same
// float as the full reading, or nullopt to decline. Declined: more than 16
// bytes, blanks after the first other byte (among the digits, behind them,
// after the sign), a second sign, a second point, any other byte (an
// exponent, a word, a tab), more than 15 decimals, more than 7 places after
// the point of a text longer than 8 bytes (or a sign just 9 bytes before its
// end), 2^53 or more as the integer of all digits, a machine that does not store the low byte
// first.
//
// The digits form one integer N below 2^53, exact in a double; the value is
// N times the double nearest to 10^-scale, rounded to double and then to
// float, as the full reading computes it.
//   "  1234", d=3 -> 1.234;  "-0.360" -> -0.36;  "      " -> 0.0;  "-0" -> -0.0
//   "1.5E2 " -> nullopt;  "- 1" -> nullopt;  "1 2" -> nullopt;  "1.5 " -> nullopt
[[gnu::always_inline]] inline std::optional<float> readUsualRealFieldByWords(const char* text,
                                                                             std::size_t length,
                                                                             int decimals) {
  using namespace word;
  if constexpr (std::endian::native != std::endian::little) return std::nullopt;
  if (length > kMaxUsualLength) return std::nullopt;

  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  loadRightAligned(text, length, lo, hi);
  // A blank field, as every pair record has two: zero.
  if ((lo & hi) == kBlanks && (lo | hi) == kBlanks) return 0.0f;
  if (((lo | hi) & kHigh) != 0) return std::nullopt;

  // The last eight bytes; in front of them blanks, or (a field wider than
  // eight) a head of the usual form without a point, ending in a digit, and
  // then nothing but digits and one point behind it.
  UsualWord tail;
  std::uint64_t n = 0;
  if (lo == kBlanks) {
    if (!readUsualWord(hi, tail)) return std::nullopt;
    n = eightDigits(tail.digitValues);
  } else {
    UsualWord head;
    if (!readUsualWord(lo, head) || head.scale >= 0 || !head.anyDigit ||
        byteAt(lo, 7) - unsigned{'0'} > 9) {
      return std::nullopt;
    }
    const std::uint64_t others = kHigh & ~digitBytes(hi);
    int point = -1;
    if (others != 0) {
      point = std::countr_zero(others) / 8;
      if ((others & (others - 1)) != 0 || byteAt(hi, point) != '.') return std::nullopt;
    }
    tail.negative = head.negative;
    tail.anyDigit = true;
    tail.digitValues = hi & (kOnes * 0x0F);
    std::uint64_t headScale = 100000000;
    if (point >= 0) {
      tail.digitValues =
          closeUpPoint(tail.digitValues & ~(std::uint64_t{0xFF} << (8 * point)), point);
      tail.scale = 7 - point;
      headScale = 10000000;
    }
    n = eightDigits(head.digitValues) * headScale + eightDigits(tail.digitValues);
  }
  const int scale = tail.scale >= 0 ? tail.scale : decimals;
  if (scale < 0 || scale > kMaxUsualScale) return std::nullopt;

  // Only zero digits: the sign counts when there was one.
  if (n == 0) return (tail.negative && tail.anyDigit) ? -0.0f : 0.0f;
  if (n >= (std::uint64_t{1} << 53)) return std::nullopt;
  // With N below 2^53 and a scale of 0 to 15 the leading digit lies between
  // 10^-15 and 10^15: none of the full reading's range checks can fail.
  const float value = static_cast<float>(static_cast<double>(n) * kNegativePowersOfTen[scale]);
  return tail.negative ? -value : value;
}

// The field as a writer with the field's own decimals puts it, the point
// `decimals` places from the end (1 <= decimals < length <= 16): blanks, an
// optional sign, digits, the point, digits. Byte by byte, which for these
// few bytes with the point's place known beats the word operations; nullopt
// for any other text.
[[gnu::always_inline]] inline std::optional<float> readWithPointInPlace(const char* text,
                                                                        std::size_t length,
                                                                        int decimals) {
  const char* const point = text + (length - static_cast<std::size_t>(decimals) - 1);
  if (*point != '.') return std::nullopt;
  const char* p = text;
  while (p != point && *p == ' ') ++p;
  bool negative = false;
  if (p != point && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  // At most 15 digits: below 2^53, exact in a double.
  std::uint64_t n = 0;
  for (; p != point; ++p) {
    const std::uint64_t digit = static_cast<unsigned char>(*p) - std::uint64_t{'0'};
    if (digit > 9) return std::nullopt;
    n = n * 10 + digit;
  }
  // A known number of decimals in the program's layouts: unrolled.
#pragma GCC unroll 15
  for (int i = 1; i <= decimals; ++i) {
    const std::uint64_t digit = static_cast<unsigned char>(point[i]) - std::uint64_t{'0'};
    if (digit > 9) return std::nullopt;
    n = n * 10 + digit;
  }
  // There is a digit behind the point: zero keeps the sign.
  const float value = static_cast<float>(static_cast<double>(n) * kNegativePowersOfTen[decimals]);
  return negative ? -value : value;
}

// The usual-form reading: the point in its place first, then any usual
// form. Same answers as readUsualRealFieldByWords.
[[gnu::always_inline]] inline std::optional<float> readUsualRealField(const char* text,
                                                                      std::size_t length,
                                                                      int decimals) {
  if (decimals >= 1 && static_cast<std::size_t>(decimals) < length && length <= kMaxUsualLength) {
    if (const std::optional<float> read = readWithPointInPlace(text, length, decimals)) return read;
  }
  return readUsualRealFieldByWords(text, length, decimals);
}

}  // namespace recordio::detail
