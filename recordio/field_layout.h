// Field layouts and their plans.
//
// A layout is a constant table of edit items in the notation
//   A w (text), I w (integer), F w.d (real, d decimals), nX (skip n columns),
// with a repeat count in front of a data item (3A5 is A5,A5,A5). Columns are
// numbered from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace recordio {

enum class EditKind : std::uint8_t { text, integer, real, skip };

struct EditItem {
  EditKind kind;
  std::int32_t repeat;  // copies of a data item; 1 for a skip
  std::int32_t width;   // w, or n for a skip
  std::uint8_t decimals;
};

constexpr EditItem A(std::int32_t width, std::int32_t repeat = 1) {
  return {EditKind::text, repeat, width, 0};
}
constexpr EditItem I(std::int32_t width, std::int32_t repeat = 1) {
  return {EditKind::integer, repeat, width, 0};
}
constexpr EditItem F(std::int32_t width, std::uint8_t decimals, std::int32_t repeat = 1) {
  return {EditKind::real, repeat, width, decimals};
}
constexpr EditItem X(std::int32_t columns) {
  return {EditKind::skip, 1, columns, 0};
}

// One data position of a layout with the columns skipped before it: the
// layout's plan is a straight run of these, repeat counts expanded and skips
// folded into the field behind them (skips behind the last field add
// nothing, to a read or a write).
struct FieldStep {
  EditKind kind = EditKind::text;  // text, integer or real
  std::uint8_t decimals = 0;
  std::uint32_t skip = 0;  // columns skipped before the field
  std::uint32_t width = 0;
};

// The data positions a layout may have; the program's widest has 8.
inline constexpr std::size_t kMaxLayoutFields = 16;

// An edit list with its plan, made when the layout is made: at compile time
// for a constexpr layout, which is what the statements of fixed_field.h
// take. A layout of more than kMaxLayoutFields data positions does not
// compile as a constant. Only the tests and fuzz targets make layouts at run
// time (their oracle, tests/support/plan_loop.h); such a layout stops the
// program when it has too many.
//   {X(11), A(5), X(14), A(5)} -> steps {A, skip 11, width 5}, {A, skip 14, width 5}
//   {A(5, 3)}                  -> three steps {A, skip 0, width 5}
class FieldLayout {
 public:
  constexpr FieldLayout(std::span<const EditItem> items) {  // NOLINT: converts implicitly
    std::uint32_t skipped = 0;
    for (const EditItem& item : items) {
      if (item.kind == EditKind::skip) {
        skipped += static_cast<std::uint32_t>(item.width);
        continue;
      }
      for (std::int32_t copy = 0; copy < item.repeat; ++copy) {
        if (count_ == kMaxLayoutFields) tooManyFields();
        steps_[count_++] = {item.kind, item.decimals, skipped,
                            static_cast<std::uint32_t>(item.width)};
        extent_ += skipped + static_cast<std::size_t>(item.width);
        skipped = 0;
      }
    }
  }

  constexpr std::span<const FieldStep> steps() const { return {steps_, count_}; }
  // The columns up to the end of the last field: a record shorter than this
  // is read as if padded with blanks to it.
  constexpr std::size_t extent() const { return extent_; }

 private:
  [[noreturn]] static void tooManyFields();  // not constexpr: a constant layout that calls it fails

  FieldStep steps_[kMaxLayoutFields] = {};
  std::size_t count_ = 0;
  std::size_t extent_ = 0;
};

}  // namespace recordio
