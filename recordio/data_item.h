// The values and targets that record statements transfer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace recordio {

enum class DataKind : std::uint8_t { text, integer, real };

// A value to write: a text of L bytes (trailing blanks are data), a 32-bit
// integer or a single-precision real.
struct DataItem {
  DataKind kind = DataKind::text;
  std::string_view text;
  std::int32_t integer = 0;
  float real = 0.0f;

  static constexpr DataItem ofText(std::string_view bytes) {
    return {DataKind::text, bytes, 0, 0.0f};
  }
  static constexpr DataItem ofInteger(std::int32_t value) {
    return {DataKind::integer, {}, value, 0.0f};
  }
  static constexpr DataItem ofReal(float value) { return {DataKind::real, {}, 0, value}; }
};

// A target that a read stores into.
struct DataTarget {
  DataKind kind = DataKind::text;
  std::span<char> text;
  std::int32_t* integer = nullptr;
  float* real = nullptr;

  static DataTarget ofText(std::span<char> bytes) {
    return {DataKind::text, bytes, nullptr, nullptr};
  }
  static DataTarget ofInteger(std::int32_t& value) {
    return {DataKind::integer, {}, &value, nullptr};
  }
  static DataTarget ofReal(float& value) { return {DataKind::real, {}, nullptr, &value}; }
};

}  // namespace recordio
