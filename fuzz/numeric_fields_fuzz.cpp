// The integer and real field readers on arbitrary field texts (the fast
// reading of the usual form against the full one among them), and numbers
// rendered into fields that fit read back as the same numbers.
//
// Input: byte 0 chooses the mode. Below 0x80, bytes 1.. are a field text and
// the low five bits of byte 0 its implied decimals. From 0x80 on, bytes 1-4
// are a value (as binary32 and as int32), byte 5 a width and byte 6 the
// decimals of a field it is rendered into.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_session.h"
#include "recordio/detail/real_reading_fast.h"
#include "recordio/numeric_input.h"
#include "recordio/rendering.h"

namespace {

using namespace recordio;

bool isFiniteAndNormalOrZero(float value) {
  const std::uint32_t exponent = (std::bit_cast<std::uint32_t>(value) >> 23) & 0xFFu;
  return exponent != 0xFFu &&
         (exponent != 0 || (std::bit_cast<std::uint32_t>(value) & 0x7FFFFFu) == 0);
}

// Rendered into F w.d, read back with d decimals, rendered again: the same
// text. Rendering rounds to d places, so the value read back need not be
// the value rendered, only as near as its text says.
void checkRealRoundTrip(float value, int width, int decimals) {
  if (!isFiniteAndNormalOrZero(value)) return;
  std::string first(static_cast<std::size_t>(width), '?');
  if (renderFixed(value, width, decimals, first.data()) != RenderStatus::fits) return;
  const RealField read = readRealField(first, decimals);
  FUZZ_CHECK(read.valid);
  // A text below the smallest normal number (0.00...01 with 38 decimals)
  // reads as a subnormal, which is rendered in exponent form.
  if (!isFiniteAndNormalOrZero(read.value)) return;
  std::string second(static_cast<std::size_t>(width), '?');
  FUZZ_CHECK(renderFixed(read.value, width, decimals, second.data()) == RenderStatus::fits);
  FUZZ_CHECK(first == second);
}

void checkIntegerRoundTrip(std::int32_t value, int width) {
  std::string text(static_cast<std::size_t>(width), '?');
  if (renderInteger(value, width, 1, text.data()) != RenderStatus::fits) return;
  const IntegerField read = readIntegerField(text);
  FUZZ_CHECK(read.valid);
  FUZZ_CHECK(read.value == value);
}

// The usual-form reading answers as the full reading does, or declines.
void checkUsualReading(std::string_view text, int decimals) {
  const RealField exact = detail::readRealFieldExact(text, decimals);
  // A declined text leaves the value as it was.
  constexpr float kUntouched = -12345.0f;
  float value = kUntouched;
  const bool answered = detail::readUsualRealField(text.data(), text.size(), decimals, value);
  FUZZ_CHECK(answered ? exact.valid && std::bit_cast<std::uint32_t>(value) ==
                                           std::bit_cast<std::uint32_t>(exact.value)
                      : value == kUntouched);
}

void readFieldText(std::string_view text, int decimals) {
  checkUsualReading(text, decimals);
  const IntegerField integer = readIntegerField(text);
  if (integer.valid) checkIntegerRoundTrip(integer.value, 11);
  const RealField real = readRealField(text, decimals);
  if (real.valid) checkRealRoundTrip(real.value, 80, decimals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] < 0x80) {
    readFieldText(fuzzing::textOf(data + 1, size - 1), data[0] & 0x1F);
    return 0;
  }
  if (size < 7) return 0;
  std::uint32_t bits = 0;
  std::memcpy(&bits, data + 1, sizeof bits);
  const int width = 1 + data[5] % 96;
  const int decimals = data[6] % 80;
  checkRealRoundTrip(std::bit_cast<float>(bits), width, decimals);
  checkIntegerRoundTrip(std::bit_cast<std::int32_t>(bits), width);
  return 0;
}
