#include "recordio/numeric_input.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include "recordio/ascii.h"
#include "recordio/detail/real_reading_fast.h"

namespace recordio {
namespace {

// The double nearest to 10^k for k = kMinPowerOfTen .. kMaxPowerOfTen, one row
// per four exponents. Written as hexadecimal literals so that every entry is
// exact whatever the compiler's decimal conversion does; produced once with
// Python's float("1e<k>").hex(), which rounds correctly, and checked against
// the C library's strtod by numeric_input_test.
constexpr double kPowersOfTen[] = {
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
static_assert(std::size(kPowersOfTen) == kMaxPowerOfTen - kMinPowerOfTen + 1);

// Only this many significant digits enter N; each further digit raises the
// power of ten by one instead.
constexpr std::int64_t kMaxSignificantDigits = 27;
// N is formed from groups of this many digits, each exact in 32 bits.
constexpr int kGroupDigits = 9;
// An exponent with more significant digits than this is out of range.
constexpr int kMaxExponentDigits = 4;
// The decimal exponent of the leading significant digit must lie in here.
constexpr std::int64_t kMinLeadingExponent = -46;
constexpr std::int64_t kMaxLeadingExponent = 38;

// Doubles at or above the midpoint between the largest float and 2^128 round
// to infinity; doubles at or below 2^-150 (half the smallest subnormal float)
// round to zero.
constexpr double kFloatOverflowThreshold = 0x1.ffffffp+127;
constexpr double kFloatUnderflowThreshold = 0x1p-150;

constexpr std::uint32_t kFieldNaNBits = 0xFFC00000u;

constexpr RealField kInvalidReal{0.0f, false};
constexpr IntegerField kInvalidInteger{0, false};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isSign(char c) {
  return c == '+' || c == '-';
}
std::uint32_t digitValue(char c) {
  return static_cast<std::uint32_t>(c - '0');
}

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool isLeadingSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isExponentLetter(char c) {
  switch (c) {
    case 'E':
    case 'e':
    case 'D':
    case 'd':
    case 'Q':
    case 'q':
      return true;
    default:
      return false;
  }
}

std::size_t skipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

RealField signedZero(bool negative) {
  return {negative ? -0.0f : 0.0f, true};
}

double powerOfTen(std::int64_t exponent) {
  return kPowersOfTen[exponent - kMinPowerOfTen];
}

// N * 10^power for N > 0 with `digitsInN` digits, or `outOfRange` when its
// leading digit or the float result lies outside the range. One rounding to
// double, then one to float (ties to even): not always the float nearest to
// the decimal value, and meant to be so.
RealField scaleSignificand(double n, std::int64_t digitsInN, std::int64_t power, bool negative,
                           RealField outOfRange) {
  const std::int64_t leadingExponent = power + digitsInN - 1;
  if (leadingExponent < kMinLeadingExponent || leadingExponent > kMaxLeadingExponent) {
    return outOfRange;
  }
  // With 1 to 27 digits in N the power lies in -72 .. 38, inside the table.
  const double magnitude = n * powerOfTen(power);
  if (magnitude >= kFloatOverflowThreshold || magnitude <= kFloatUnderflowThreshold) {
    return outOfRange;
  }
  const float value = static_cast<float>(magnitude);
  return {negative ? -value : value, true};
}

}  // namespace

double nearestPowerOfTen(int exponent) {
  return powerOfTen(exponent);
}

IntegerField readIntegerField(std::string_view text) {
  std::size_t pos = skipBlanks(text, 0);
  bool negative = false;
  if (pos < text.size() && isSign(text[pos])) {
    negative = text[pos] == '-';
    ++pos;
  }
  constexpr std::int64_t kLargestMagnitude = 2147483648;  // of -2147483648
  std::int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == ' ') continue;
    if (!isDigit(c)) return kInvalidInteger;
    magnitude = magnitude * 10 + digitValue(c);
    if (magnitude > kLargestMagnitude) return kInvalidInteger;
  }
  if (!negative && magnitude == kLargestMagnitude) return kInvalidInteger;
  return {static_cast<std::int32_t>(negative ? -magnitude : magnitude), true};
}

RealField readRealField(std::string_view text, int decimals) {
  if (const std::optional<float> usual =
          detail::readUsualRealField(text.data(), text.size(), decimals)) {
    return {*usual, true};
  }
  return detail::readRealFieldExact(text, decimals);
}

RealField detail::readRealFieldExact(std::string_view text, int decimals) {
  const std::size_t end = text.size();
  std::size_t pos = 0;
  while (pos < end && isLeadingSpace(text[pos])) ++pos;

  bool negative = false;
  if (pos < end && isSign(text[pos])) {
    negative = text[pos] == '-';
    ++pos;
  }
  pos = skipBlanks(text, pos);

  // A word counts only when it is all that is left, not even a blank after it.
  const std::string_view rest = text.substr(pos);
  if (equalsIgnoringAsciiCase(rest, "INF") || equalsIgnoringAsciiCase(rest, "INFINITY")) {
    const float infinity = std::bit_cast<float>(0x7F800000u);
    return {negative ? -infinity : infinity, true};
  }
  if (equalsIgnoringAsciiCase(rest, "NAN")) return {std::bit_cast<float>(kFieldNaNBits), true};

  // Mantissa: N gathers up to 27 significant digits, nine at a time.
  bool pointSeen = false;
  bool mantissaSeen = false;  // a digit or the point
  bool zeroDigitSeen = false;
  std::int64_t significantDigits = 0;
  std::int64_t droppedDigits = 0;
  std::int64_t digitsAfterPoint = 0;
  double n = 0.0;
  std::uint32_t group = 0;
  int groupDigits = 0;
  for (; pos < end; ++pos) {
    const char c = text[pos];
    if (c == ' ') continue;
    if (c == '.') {
      if (pointSeen) return kInvalidReal;
      pointSeen = true;
      mantissaSeen = true;
      continue;
    }
    if (!isDigit(c)) break;
    mantissaSeen = true;
    if (pointSeen) ++digitsAfterPoint;
    if (c == '0' && significantDigits == 0) {
      zeroDigitSeen = true;
      continue;
    }
    ++significantDigits;
    if (significantDigits > kMaxSignificantDigits) {
      ++droppedDigits;
      continue;
    }
    group = group * 10 + digitValue(c);
    if (++groupDigits == kGroupDigits) {
      n = n * 1e9 + static_cast<double>(group);
      group = 0;
      groupDigits = 0;
    }
  }
  if (groupDigits > 0) n = n * nearestPowerOfTen(groupDigits) + static_cast<double>(group);

  // Exponent: a letter with an optional sign, or a sign right after the
  // mantissa. A sign with no mantissa before it would be a second sign.
  bool exponentNegative = false;
  std::int64_t exponent = 0;
  int exponentDigits = 0;  // significant ones: leading zeros do not count
  if (pos < end) {
    const char c = text[pos];
    if (isExponentLetter(c)) {
      pos = skipBlanks(text, pos + 1);
      if (pos < end && isSign(text[pos])) {
        exponentNegative = text[pos] == '-';
        ++pos;
      }
    } else if (isSign(c) && mantissaSeen) {
      exponentNegative = c == '-';
      ++pos;
    } else {
      return kInvalidReal;
    }
    for (; pos < end; ++pos) {
      const char e = text[pos];
      if (e == ' ') continue;
      if (!isDigit(e)) return kInvalidReal;
      if (e == '0' && exponentDigits == 0) continue;
      if (++exponentDigits <= kMaxExponentDigits) exponent = exponent * 10 + digitValue(e);
    }
  }

  if (significantDigits == 0) return signedZero(negative && zeroDigitSeen);

  // Out of range: zero when the exponent is negative, else invalid.
  const RealField outOfRange = exponentNegative ? signedZero(negative) : kInvalidReal;
  if (exponentDigits > kMaxExponentDigits) return outOfRange;
  const std::int64_t scale = pointSeen ? digitsAfterPoint : decimals;
  const std::int64_t power = (exponentNegative ? -exponent : exponent) - scale + droppedDigits;
  return scaleSignificand(n, significantDigits - droppedDigits, power, negative, outOfRange);
}

}  // namespace recordio
