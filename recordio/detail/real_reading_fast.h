// Owned by recordio/numeric_input: the usual real field read inline, and
// the table of powers of ten that it and the full reading (numeric_input.cpp)
// share. The usual field is the one a writer with the field's own decimals
// puts there, or a blank one; anything else declines, and the full reading
// (detail::readRealFieldExact, numeric_input.h) takes the field.
//
// This reading before the full one spares nearly every field of a topology
// the full reading; it answers through a reference and a flag, since a
// std::optional carried through two inline levels costs its plumbing on
// every field (doc/benchmark.md, "Speed devices", for both pairs). A word
// reader of any usual form stood here once; it bought less than 3 % and
// went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>

namespace recordio::detail {

// The powers of ten that the readings can need.
inline constexpr int kMinPowerOfTen = -72;
inline constexpr int kMaxPowerOfTen = 38;

// The double nearest to 10^k for k = kMinPowerOfTen .. kMaxPowerOfTen, one row
// per four exponents: the one table of both readings. Written as hexadecimal
// literals so that every entry is exact whatever the compiler's decimal
// conversion does; produced once with Python's float("1e<k>").hex(), which
// rounds correctly, and checked against the C library's strtod by
// numeric_input_test.
inline constexpr double kNearestPowersOfTen[] = {
    0x1.c45016d841baap-240, 0x1.1ab20e472914ap-236, 0x1.615e91d8f359dp-233,
    0x1.b9b6364f30304p-230,  // 1e-72
    0x1.1411e1f17e1e3p-226, 0x1.59165a6ddda5bp-223, 0x1.af5bf109550f2p-220,
    0x1.0d9976a5d5297p-216,  // 1e-68
    0x1.50ffd44f4a73dp-213, 0x1.a53fc9631d10dp-210, 0x1.0747ddddf22a8p-206,
    0x1.4919d5556eb52p-203,  // 1e-64
    0x1.9b604aaaca626p-200, 0x1.011c2eaabe7d8p-196, 0x1.41633a556e1cep-193,
    0x1.91bc08eac9a41p-190,  // 1e-60
    0x1.f62b0b257c0d2p-187, 0x1.39dae6f76d883p-183, 0x1.8851a0b548ea4p-180,
    0x1.ea6608e29b24dp-177,  // 1e-56
    0x1.327fc58da0f70p-173, 0x1.7f1fb6f10934cp-170, 0x1.dee7a4ad4b81fp-167,
    0x1.2b50c6ec4f313p-163,  // 1e-52
    0x1.7624f8a762fd8p-160, 0x1.d3ae36d13bbcep-157, 0x1.244ce242c5561p-153,
    0x1.6d601ad376ab9p-150,  // 1e-48
    0x1.c8b8218854567p-147, 0x1.1d7314f534b61p-143, 0x1.64cfda3281e39p-140,
    0x1.be03d0bf225c7p-137,  // 1e-44
    0x1.16c262777579cp-133, 0x1.5c72fb1552d83p-130, 0x1.b38fb9daa78e4p-127,
    0x1.1039d428a8b8fp-123,  // 1e-40
    0x1.54484932d2e72p-120, 0x1.a95a5b7f87a0fp-117, 0x1.09d8792fb4c49p-113,
    0x1.4c4e977ba1f5cp-110,  // 1e-36
    0x1.9f623d5a8a733p-107, 0x1.039d665896880p-103, 0x1.4484bfeebc2a0p-100,
    0x1.95a5efea6b347p-97,  // 1e-32
    0x1.fb0f6be506019p-94,  0x1.3ce9a36f23c10p-90,  0x1.8c240c4aecb14p-87,
    0x1.ef2d0f5da7dd9p-84,  // 1e-28
    0x1.357c299a88ea7p-80,  0x1.82db34012b251p-77,  0x1.e392010175ee6p-74,
    0x1.2e3b40a0e9b4fp-70,  // 1e-24
    0x1.79ca10c924223p-67,  0x1.d83c94fb6d2acp-64,  0x1.2725dd1d243acp-60,
    0x1.70ef54646d497p-57,  // 1e-20
    0x1.cd2b297d889bcp-54,  0x1.203af9ee75616p-50,  0x1.6849b86a12b9bp-47,
    0x1.c25c268497682p-44,  // 1e-16
    0x1.19799812dea11p-40,  0x1.5fd7fe1796495p-37,  0x1.b7cdfd9d7bdbbp-34,
    0x1.12e0be826d695p-30,  // 1e-12
    0x1.5798ee2308c3ap-27,  0x1.ad7f29abcaf48p-24,  0x1.0c6f7a0b5ed8dp-20,
    0x1.4f8b588e368f1p-17,  // 1e-8
    0x1.a36e2eb1c432dp-14,  0x1.0624dd2f1a9fcp-10,  0x1.47ae147ae147bp-7,
    0x1.999999999999ap-4,  // 1e-4
    0x1.0000000000000p+0,   0x1.4000000000000p+3,   0x1.9000000000000p+6,
    0x1.f400000000000p+9,  // 1e0
    0x1.3880000000000p+13,  0x1.86a0000000000p+16,  0x1.e848000000000p+19,
    0x1.312d000000000p+23,  // 1e4
    0x1.7d78400000000p+26,  0x1.dcd6500000000p+29,  0x1.2a05f20000000p+33,
    0x1.74876e8000000p+36,  // 1e8
    0x1.d1a94a2000000p+39,  0x1.2309ce5400000p+43,  0x1.6bcc41e900000p+46,
    0x1.c6bf526340000p+49,  // 1e12
    0x1.1c37937e08000p+53,  0x1.6345785d8a000p+56,  0x1.bc16d674ec800p+59,
    0x1.158e460913d00p+63,  // 1e16
    0x1.5af1d78b58c40p+66,  0x1.b1ae4d6e2ef50p+69,  0x1.0f0cf064dd592p+73,
    0x1.52d02c7e14af6p+76,  // 1e20
    0x1.a784379d99db4p+79,  0x1.08b2a2c280291p+83,  0x1.4adf4b7320335p+86,
    0x1.9d971e4fe8402p+89,  // 1e24
    0x1.027e72f1f1281p+93,  0x1.431e0fae6d721p+96,  0x1.93e5939a08ceap+99,
    0x1.f8def8808b024p+102,  // 1e28
    0x1.3b8b5b5056e17p+106, 0x1.8a6e32246c99cp+109, 0x1.ed09bead87c03p+112,
    0x1.3426172c74d82p+116,                                                  // 1e32
    0x1.812f9cf7920e3p+119, 0x1.e17b84357691bp+122, 0x1.2ced32a16a1b1p+126,  // 1e36
};
static_assert(std::size(kNearestPowersOfTen) == kMaxPowerOfTen - kMinPowerOfTen + 1);

// The double nearest to 10^exponent, for exponent in kMinPowerOfTen ..
// kMaxPowerOfTen.
//   0 -> 1.0;  -1 -> 0x1.999999999999ap-4;  22 -> 1e22 exactly
constexpr double nearestPowerOfTen(int exponent) {
  return kNearestPowersOfTen[exponent - kMinPowerOfTen];
}

inline constexpr std::size_t kMaxUsualLength = 16;

// The field as a writer with the field's own decimals puts it, the point
// `decimals` places from the end (1 <= decimals < length <= 16): blanks, an
// optional sign, digits, the point, digits. Stores its value and returns
// true; false, and `value` unchanged, for any other text.
inline bool readWithPointInPlace(const char* text, std::size_t length, int decimals, float& value) {
  const char* const point = text + (length - static_cast<std::size_t>(decimals) - 1);
  if (*point != '.') return false;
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
    if (digit > 9) return false;
    n = n * 10 + digit;
  }
  for (int i = 1; i <= decimals; ++i) {
    const std::uint64_t digit = static_cast<unsigned char>(point[i]) - std::uint64_t{'0'};
    if (digit > 9) return false;
    n = n * 10 + digit;
  }
  // There is a digit behind the point: zero keeps the sign.
  const float magnitude = static_cast<float>(static_cast<double>(n) * nearestPowerOfTen(-decimals));
  value = negative ? -magnitude : magnitude;
  return true;
}

// The usual-form reading: the point where the field's decimals put it, or
// a blank field (zero, as every pair record has two). Stores the value and
// returns true; false, and `value` unchanged, for any other text, which the
// full reading takes.
//   "  1234", d=3 -> false;  "-0.360", d=3 -> -0.36;  "      " -> 0.0
//   "1.5E2 ", d=1 -> false;  " 1.5", d=1 -> 1.5;  "  1.50", d=1 -> false
inline bool readUsualRealField(const char* text, std::size_t length, int decimals, float& value) {
  if (decimals >= 1 && static_cast<std::size_t>(decimals) < length && length <= kMaxUsualLength &&
      readWithPointInPlace(text, length, decimals, value)) {
    return true;
  }
  // With the width a constant the compiler compares in a few loads, where
  // a loop would test byte by byte (doc/benchmark.md, "Speed devices").
  static constexpr char kBlankField[kMaxUsualLength + 1] = "                ";
  if (length <= kMaxUsualLength && std::memcmp(text, kBlankField, length) == 0) {
    value = 0.0f;
    return true;
  }
  return false;
}

}  // namespace recordio::detail
