// Prints nanoseconds per call of the number rendering and the real-field
// reading, beside the C library's conversions of the same values.
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "recordio/numeric_input.h"
#include "recordio/rendering.h"

namespace {

constexpr std::size_t kValues = 4096;
constexpr double kMinimumSeconds = 0.3;

// Runs `pass` (one call per value) until enough time has gone by and
// returns the time per call.
template <typename Pass>
double nanosecondsPerCall(Pass pass) {
  using Clock = std::chrono::steady_clock;
  std::size_t calls = 0;
  const auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    calls += pass();
    elapsed = Clock::now() - start;
  } while (elapsed.count() < kMinimumSeconds);
  return elapsed.count() * 1e9 / static_cast<double>(calls);
}

// Keeps results alive so that the calls are not optimised away.
volatile unsigned sink = 0;

double renderFixedTime(const std::vector<float>& values) {
  return nanosecondsPerCall([&] {
    char field[8];
    unsigned sum = 0;
    for (const float value : values) {
      recordio::renderFixed(value, 8, 5, field);
      sum += static_cast<unsigned char>(field[7]);
    }
    sink = sink + sum;
    return values.size();
  });
}

double snprintfTime(const std::vector<float>& values) {
  return nanosecondsPerCall([&] {
    char text[64];
    unsigned sum = 0;
    for (const float value : values) {
      std::snprintf(text, sizeof text, "%8.5f", static_cast<double>(value));
      sum += static_cast<unsigned char>(text[7]);
    }
    sink = sink + sum;
    return values.size();
  });
}

double readRealFieldTime(const std::vector<std::string>& texts, int decimals) {
  return nanosecondsPerCall([&] {
    float sum = 0.0f;
    for (const std::string& text : texts) sum += recordio::readRealField(text, decimals).value;
    sink = sink + static_cast<unsigned>(sum != 0.0f);
    return texts.size();
  });
}

double strtodTime(const std::vector<std::string>& texts) {
  return nanosecondsPerCall([&] {
    double sum = 0.0;
    for (const std::string& text : texts) sum += std::strtod(text.c_str(), nullptr);
    sink = sink + static_cast<unsigned>(sum != 0.0);
    return texts.size();
  });
}

// Field texts as the input topology holds them, made by the renderer.
std::vector<std::string> fieldTexts(const std::vector<float>& values, int width, int decimals) {
  std::vector<std::string> texts;
  for (const float value : values) {
    std::string field(static_cast<std::size_t>(width), ' ');
    recordio::renderFixed(value, width, decimals, field.data());
    texts.push_back(field);
  }
  return texts;
}

}  // namespace

int main() {
  std::mt19937 random(20240229);

  // Partial charges: thousandths in [-1, 1].
  std::vector<float> charges;
  std::uniform_int_distribution<int> thousandths(-1000, 1000);
  for (std::size_t i = 0; i < kValues; ++i) {
    charges.push_back(static_cast<float>(thousandths(random) / 1000.0));
  }
  // Arbitrary bit patterns: mostly huge or tiny, some NaN and infinities.
  std::vector<float> patterns;
  for (std::size_t i = 0; i < kValues; ++i) {
    patterns.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
  }
  // Force constants with one decimal, up to 10^6.
  std::vector<float> forceConstants;
  std::uniform_int_distribution<int> tenths(0, 10'000'000);
  for (std::size_t i = 0; i < kValues; ++i) {
    forceConstants.push_back(static_cast<float>(tenths(random) / 10.0));
  }
  const std::vector<std::string> chargeTexts = fieldTexts(charges, 6, 3);
  const std::vector<std::string> forceTexts = fieldTexts(forceConstants, 10, 1);

  std::printf("%-44s %8s\n", "operation", "ns/call");
  std::printf("%-44s %8.1f\n", "renderFixed F8.5, charges in [-1,1]", renderFixedTime(charges));
  std::printf("%-44s %8.1f\n", "snprintf %8.5f, charges in [-1,1]", snprintfTime(charges));
  std::printf("%-44s %8.1f\n", "renderFixed F8.5, random bit patterns", renderFixedTime(patterns));
  std::printf("%-44s %8.1f\n", "snprintf %8.5f, random bit patterns", snprintfTime(patterns));
  std::printf("%-44s %8.1f\n", "readRealField F6.3 field texts", readRealFieldTime(chargeTexts, 3));
  std::printf("%-44s %8.1f\n", "strtod F6.3 field texts", strtodTime(chargeTexts));
  std::printf("%-44s %8.1f\n", "readRealField F10.1 field texts", readRealFieldTime(forceTexts, 1));
  std::printf("%-44s %8.1f\n", "strtod F10.1 field texts", strtodTime(forceTexts));
  return 0;
}
