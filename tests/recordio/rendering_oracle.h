// An independent oracle for renderFixed and a parallel checker over bit
// patterns, shared by the unit tests and the long sweeps.
//
// The oracle takes its digits from the C library's "%#.*f", whose digits are
// the exactly rounded ones (ties to even) in the default rounding mode, and
// applies the field rules to that text: no sign on a zero result, the leading
// zero dropped when it alone would overflow, 37 significant digits at most
// (rounded on the exact decimal expansion, here in string arithmetic),
// asterisks when the text is too wide.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "recordio/rendering.h"

namespace rendering_oracle {

struct FixedFormat {
  int width;
  int decimals;
};

inline std::string fixedFormatName(const FixedFormat& format) {
  // Appended piece by piece: "F" + std::string makes GCC 12 at -O3 warn
  // falsely of an overlapping copy (-Wrestrict).
  std::string name = "F";
  name += std::to_string(format.width);
  name += '_';
  name += std::to_string(format.decimals);
  return name;
}

inline std::string printfFixed(double value, int decimals) {
  std::string text(static_cast<std::size_t>(48 + decimals), '\0');
  const int length = std::snprintf(text.data(), text.size(), "%#.*f", decimals, value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Rounds an exact digit string (no point, `integerDigits` of them before it)
// to 37 significant digits, ties to even, zeros after them.
inline void roundToSignificantDigits(std::string& digits, int& integerDigits) {
  constexpr std::size_t kKept = 37;
  const std::size_t first = digits.find_first_not_of('0');
  const std::size_t cut = first + kKept;
  if (first == std::string::npos || cut >= digits.size()) return;
  const bool restNonZero = digits.find_first_not_of('0', cut + 1) != std::string::npos;
  const char dropped = digits[cut];
  const bool lastOdd = ((digits[cut - 1] - '0') & 1) != 0;
  const bool up = dropped > '5' || (dropped == '5' && (restNonZero || lastOdd));
  std::fill(digits.begin() + static_cast<std::ptrdiff_t>(cut), digits.end(), '0');
  if (!up) return;
  std::size_t i = cut;
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i > 0) {
    ++digits[i - 1];
  } else {
    digits.insert(digits.begin(), '1');
    ++integerDigits;
  }
}

inline std::string expectedFixedField(float value, int width, int decimals) {
  const std::string asterisks(static_cast<std::size_t>(width), '*');
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t exponentField = (bits >> 23) & 0xFFu;
  const std::uint32_t fraction = bits & 0x7FFFFFu;

  auto rightAligned = [&](const std::string& text) {
    if (text.size() > static_cast<std::size_t>(width)) return asterisks;
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
  };
  auto withOptionalZero = [&](const std::string& sign, const std::string& integerPart,
                              const std::string& rest) {
    const std::string shortText = sign + integerPart + "." + rest;
    if (integerPart.empty() && shortText.size() < static_cast<std::size_t>(width)) {
      return rightAligned(sign + "0." + rest);
    }
    return rightAligned(shortText);
  };

  if (exponentField == 0xFF) {
    const std::string word = fraction != 0 ? "NaN" : negative ? "-Infinity" : "Infinity";
    if (static_cast<std::size_t>(width) < word.size() + 1) return asterisks;
    std::string field = " " + word;
    field.resize(static_cast<std::size_t>(width), ' ');
    return field;
  }
  if (exponentField == 0 && fraction != 0) {
    if (decimals == 0) return asterisks;
    return withOptionalZero("", "", std::string(static_cast<std::size_t>(decimals), '0') + "E+00");
  }

  const double magnitude = static_cast<double>(std::bit_cast<float>(bits & 0x7FFFFFFFu));
  std::string text = printfFixed(magnitude, decimals);
  std::size_t point = text.find('.');
  std::string digits = text.substr(0, point) + text.substr(point + 1);
  int integerDigits = static_cast<int>(point);
  const std::size_t first = digits.find_first_not_of('0');
  if (first != std::string::npos && digits.size() - first > 37) {
    // All binary32 fractions end within 149 decimals: this text is exact.
    text = printfFixed(magnitude, 149);
    point = text.find('.');
    digits = text.substr(0, point) + text.substr(point + 1);
    integerDigits = static_cast<int>(point);
    roundToSignificantDigits(digits, integerDigits);
    digits.resize(static_cast<std::size_t>(integerDigits + decimals));
  }
  const bool zeroResult = digits.find_first_not_of('0') == std::string::npos;
  std::string integerPart = digits.substr(0, static_cast<std::size_t>(integerDigits));
  if (integerPart == "0") integerPart.clear();
  return withOptionalZero(negative && !zeroResult ? "-" : "", integerPart,
                          digits.substr(static_cast<std::size_t>(integerDigits)));
}

inline std::string renderedFixedField(float value, int width, int decimals) {
  std::string field(static_cast<std::size_t>(width), '?');
  recordio::renderFixed(value, width, decimals, field.data());
  return field;
}

// Fixed-seed pseudo-random patterns, by index, so that any worker can make
// any part of the sequence.
inline std::uint64_t splitMix64(std::uint64_t index) {
  std::uint64_t z = index * 0x9E3779B97F4A7C15u + 0x2545F4914F6CDD1Du;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Every other pattern has its exponent in the range where the format shows
// digits (neither all zeros nor asterisks), the rest are arbitrary bits.
inline std::uint32_t randomPattern(std::uint64_t index, const FixedFormat& format) {
  const std::uint64_t random = splitMix64(index);
  const auto bits = static_cast<std::uint32_t>(random);
  if ((index & 1u) == 0) return bits;
  const int lowest = std::max(1, 127 - 2 - (format.decimals * 3322 + 999) / 1000);
  const int highest =
      std::min(254, 127 + 1 + ((format.width - format.decimals - 1) * 3322 + 999) / 1000);
  const auto span = static_cast<std::uint64_t>(highest - lowest + 1);
  const auto exponentField =
      static_cast<std::uint32_t>(lowest) + static_cast<std::uint32_t>((random >> 32) % span);
  return (bits & 0x807FFFFFu) | (exponentField << 23);
}

struct Mismatch {
  std::uint32_t bits;
  std::string expected;
  std::string actual;
};

struct CheckResult {
  std::uint64_t checked = 0;
  std::uint64_t mismatches = 0;
  std::vector<Mismatch> firstMismatches;  // a few, for the report
};

// Compares renderFixed with the oracle on patternOf(i) for i in [0, count),
// on `workers` threads that take blocks of indices in turn (the cost of a
// pattern depends much on its exponent).
template <typename PatternOf>
CheckResult checkPatterns(std::uint64_t count, const FixedFormat& format, PatternOf patternOf,
                          unsigned workers) {
  constexpr std::size_t kReported = 10;
  constexpr std::uint64_t kBlock = 1u << 16;
  workers = std::max(1u, workers);
  std::atomic<std::uint64_t> nextBlock{0};
  std::vector<CheckResult> results(workers);
  std::vector<std::thread> threads;
  for (unsigned worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&, worker] {
      CheckResult& result = results[worker];
      for (;;) {
        const std::uint64_t begin = nextBlock.fetch_add(1) * kBlock;
        if (begin >= count) break;
        const std::uint64_t end = std::min(count, begin + kBlock);
        for (std::uint64_t i = begin; i < end; ++i) {
          const float value = std::bit_cast<float>(patternOf(i));
          const std::string actual = renderedFixedField(value, format.width, format.decimals);
          const std::string expected = expectedFixedField(value, format.width, format.decimals);
          ++result.checked;
          if (actual == expected) continue;
          ++result.mismatches;
          if (result.firstMismatches.size() < kReported) {
            result.firstMismatches.push_back(
                {std::bit_cast<std::uint32_t>(value), expected, actual});
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  CheckResult total;
  for (const CheckResult& result : results) {
    total.checked += result.checked;
    total.mismatches += result.mismatches;
    total.firstMismatches.insert(total.firstMismatches.end(), result.firstMismatches.begin(),
                                 result.firstMismatches.end());
  }
  std::sort(total.firstMismatches.begin(), total.firstMismatches.end(),
            [](const Mismatch& a, const Mismatch& b) { return a.bits < b.bits; });
  if (total.firstMismatches.size() > kReported) total.firstMismatches.resize(kReported);
  return total;
}

inline std::string describe(const Mismatch& mismatch, const FixedFormat& format) {
  char bits[16];
  std::snprintf(bits, sizeof bits, "0x%08X", mismatch.bits);
  return std::string(bits) + " in " + fixedFormatName(format) + ": expected \"" +
         mismatch.expected + "\", rendered \"" + mismatch.actual + "\"";
}

}  // namespace rendering_oracle
