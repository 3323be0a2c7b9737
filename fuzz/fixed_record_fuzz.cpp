// readFixedRecord with each input layout of the program, on arbitrary
// records, and on records that writeFixedRecord built with the same layout
// from values: those read back as the same values. Each statement runs
// twice, with the layout compiled in as the program has it and through the
// plan's loop: both give the same values, records and diagnostics.
//
// Input: byte 0 chooses the layout (its value modulo 5) and the mode. Below
// 0x80, bytes 1.. are the input file, read record by record. From 0x80 on,
// bytes 1.. give the values: 5 bytes per text, 4 per real, 5 per integer.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/layouts.h"
#include "fuzz/fuzz_session.h"
#include "recordio/fixed_field.h"
#include "recordio/numeric_input.h"
#include "recordio/rendering.h"
#include "tests/support/plan_loop.h"

namespace {

using recordio::DataItem;
using recordio::DataTarget;
namespace fake = platform::fake;
namespace layouts = conversion::layouts;

// The items of one record, as the conversion keeps them.
struct Items {
  char text[4][5] = {};
  char tag[3] = {};
  char name[5] = {};
  float real[2] = {};
  std::int32_t integer = 0;
};

DataTarget into(char (&text)[5]) {
  return DataTarget::ofText(std::span<char>(text));
}
DataTarget into(char (&text)[3]) {
  return DataTarget::ofText(std::span<char>(text));
}
DataItem of(const char (&text)[5]) {
  return DataItem::ofText({text, sizeof text});
}
DataItem of(const char (&text)[3]) {
  return DataItem::ofText({text, sizeof text});
}

constexpr int kLayouts = 5;

// The fields of each layout besides the name and the tag: how many A5
// texts, the width of its integer, and the width and decimals of each real.
struct Fields {
  int texts;
  int integerWidth;  // 0: none
  int reals;
  int realWidth[2];
  int realDecimals[2];
};
constexpr Fields kFields[kLayouts] = {
    {0, 0, 0, {0, 0}, {0, 0}},   // name: A5 only
    {2, 5, 1, {6, 0}, {3, 0}},   // atom: I5, F6.3
    {2, 0, 2, {5, 10}, {3, 1}},  // bond, and pair: F5.3, F10.1
    {3, 0, 2, {5, 6}, {1, 1}},   // angle: F5.1, F6.1
    {4, 1, 2, {5, 6}, {1, 1}},   // dihedral: F5.1, F6.1, I1, A3
};

// The statements of the program's layouts, in either form.
template <const recordio::FieldLayout& layout>
void readWith(bool compiled, std::initializer_list<DataTarget> targets) {
  if (compiled) {
    recordio::readFixedRecord<layout>(10, targets);
  } else {
    testing_support::readFixedRecordByLoop(10, layout, targets);
  }
}

template <const recordio::FieldLayout& layout>
void writeWith(bool compiled, std::initializer_list<DataItem> values) {
  if (compiled) {
    recordio::writeFixedRecord<layout>(15, values);
  } else {
    testing_support::writeFixedRecordByLoop(15, layout, values);
  }
}

void read(int layout, Items& items, bool compiled) {
  switch (layout) {
    case 0:
      readWith<layouts::kName>(compiled, {into(items.name)});
      return;
    case 1:
      readWith<layouts::kAtomInput>(
          compiled, {into(items.text[0]), into(items.text[1]), DataTarget::ofInteger(items.integer),
                     DataTarget::ofReal(items.real[0])});
      return;
    case 2:
      readWith<layouts::kBondInput>(
          compiled, {DataTarget::ofReal(items.real[0]), DataTarget::ofReal(items.real[1]),
                     into(items.text[0]), into(items.text[1])});
      return;
    case 3:
      readWith<layouts::kAngleInput>(
          compiled, {DataTarget::ofReal(items.real[0]), DataTarget::ofReal(items.real[1]),
                     into(items.text[0]), into(items.text[1]), into(items.text[2])});
      return;
    default:
      readWith<layouts::kDihedralInput>(
          compiled, {DataTarget::ofReal(items.real[0]), DataTarget::ofReal(items.real[1]),
                     DataTarget::ofInteger(items.integer), into(items.tag), into(items.text[0]),
                     into(items.text[1]), into(items.text[2]), into(items.text[3])});
      return;
  }
}

void write(int layout, const Items& items, bool compiled) {
  switch (layout) {
    case 0:
      writeWith<layouts::kName>(compiled, {of(items.name)});
      return;
    case 1:
      writeWith<layouts::kAtomInput>(
          compiled, {of(items.text[0]), of(items.text[1]), DataItem::ofInteger(items.integer),
                     DataItem::ofReal(items.real[0])});
      return;
    case 2:
      writeWith<layouts::kBondInput>(
          compiled, {DataItem::ofReal(items.real[0]), DataItem::ofReal(items.real[1]),
                     of(items.text[0]), of(items.text[1])});
      return;
    case 3:
      writeWith<layouts::kAngleInput>(
          compiled, {DataItem::ofReal(items.real[0]), DataItem::ofReal(items.real[1]),
                     of(items.text[0]), of(items.text[1]), of(items.text[2])});
      return;
    default:
      writeWith<layouts::kDihedralInput>(
          compiled, {DataItem::ofReal(items.real[0]), DataItem::ofReal(items.real[1]),
                     DataItem::ofInteger(items.integer), of(items.tag), of(items.text[0]),
                     of(items.text[1]), of(items.text[2]), of(items.text[3])});
      return;
  }
}

// Reads records of arbitrary bytes until the input ends: every run ends with
// end of file (24) or an invalid number (64), and leaves nothing behind.
// Returns the items after each read and the exit status.
struct ReadRun {
  std::vector<Items> items;
  std::uint32_t status = 0;
  std::string error;
};

ReadRun readRecords(int layout, std::string_view file, bool compiled) {
  fuzzing::startSession();
  fake::addFile("/work/in", std::string(file));
  ReadRun run;
  auto status = testing_support::exitStatusOf([&] {
    recordio::openUnit(10, "in", "old");
    Items items;
    for (;;) {
      read(layout, items, compiled);
      run.items.push_back(items);
    }
  });
  run.status = fuzzing::finishSession(status);
  run.error = fake::standardError();
  FUZZ_CHECK(run.status == recordio::severeStatus(recordio::Diagnostic::endOfFile) ||
             run.status == recordio::severeStatus(recordio::Diagnostic::inputConversion));
  return run;
}

void readArbitraryRecords(int layout, std::string_view file) {
  const ReadRun compiled = readRecords(layout, file, true);
  const ReadRun looped = readRecords(layout, file, false);
  FUZZ_CHECK(compiled.status == looped.status);
  FUZZ_CHECK(compiled.error == looped.error);
  FUZZ_CHECK(compiled.items.size() == looped.items.size());
  for (std::size_t i = 0; i < compiled.items.size(); ++i)
    FUZZ_CHECK(std::memcmp(&compiled.items[i], &looped.items[i], sizeof(Items)) == 0);
}

// Takes `size` bytes from the input, zeros when it has run out.
struct ValueSource {
  const std::uint8_t* data;
  std::size_t size;

  void take(void* out, std::size_t count) {
    const std::size_t n = count < size ? count : size;
    std::memset(out, 0, count);
    std::memcpy(out, data, n);
    data += n;
    size -= n;
  }
};

std::string rendered(float value, int width, int decimals) {
  std::string field(static_cast<std::size_t>(width), '?');
  recordio::renderFixed(value, width, decimals, field.data());
  return field;
}

bool isFiniteAndNormalOrZero(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t exponent = (bits >> 23) & 0xFFu;
  return exponent != 0xFFu && (exponent != 0 || (bits & 0x7FFFFFu) == 0);
}

void readWhatWasWritten(int layout, ValueSource values) {
  Items items;
  for (auto& text : items.text) values.take(text, sizeof text);
  values.take(items.tag, sizeof items.tag);
  values.take(items.name, sizeof items.name);
  for (float& real : items.real) values.take(&real, sizeof real);
  std::uint32_t bits = 0;
  std::uint8_t shift = 0;
  values.take(&bits, sizeof bits);
  values.take(&shift, sizeof shift);
  items.integer = std::bit_cast<std::int32_t>(bits) >> (shift % 32);
  // A line feed would end the record inside a text.
  for (char* text :
       {&items.text[0][0], &items.text[1][0], &items.text[2][0], &items.text[3][0], &items.name[0]})
    std::replace(text, text + 5, '\n', ' ');
  std::replace(items.tag, items.tag + 3, '\n', ' ');

  // Whether the fields' texts are numbers that the readers accept.
  const Fields& fields = kFields[layout];
  bool readable = true;
  if (fields.integerWidth) {
    std::string text(static_cast<std::size_t>(fields.integerWidth), '?');
    recordio::renderInteger(items.integer, fields.integerWidth, 1, text.data());
    readable = readable && recordio::readIntegerField(text).valid;
  }
  for (int i = 0; i < fields.reals; ++i) {
    const std::string text = rendered(items.real[i], fields.realWidth[i], fields.realDecimals[i]);
    readable = readable && recordio::readRealField(text, fields.realDecimals[i]).valid;
  }

  std::string written[2];
  for (bool compiled : {false, true}) {
    auto status = testing_support::exitStatusOf([&] {
      recordio::openUnit(15, "out", "replace");
      write(layout, items, compiled);
      recordio::closeUnit(15);
    });
    FUZZ_CHECK(!status);
    written[compiled] = fake::fileContents("/work/out");
  }
  FUZZ_CHECK(written[0] == written[1]);
  const std::string& record = written[1];
  FUZZ_CHECK(record.size() >= 2 && record.ends_with("\r\n"));
  FUZZ_CHECK(record.find('\n') == record.size() - 1);

  fake::addFile("/work/in", record);
  Items back;
  auto status = testing_support::exitStatusOf([&] {
    recordio::openUnit(10, "in", "old");
    read(layout, back, true);
  });
  if (!readable) {
    FUZZ_CHECK(status == recordio::severeStatus(recordio::Diagnostic::inputConversion));
    fuzzing::finishSession(status);
    return;
  }
  FUZZ_CHECK(!status);
  fuzzing::finishSession(status);
  for (int i = 0; i < fields.texts; ++i)
    FUZZ_CHECK(std::memcmp(back.text[i], items.text[i], 5) == 0);
  if (layout == 0) FUZZ_CHECK(std::memcmp(back.name, items.name, sizeof items.name) == 0);
  if (layout == 4) FUZZ_CHECK(std::memcmp(back.tag, items.tag, sizeof items.tag) == 0);
  if (fields.integerWidth) FUZZ_CHECK(back.integer == items.integer);
  for (int i = 0; i < fields.reals; ++i) {
    if (!isFiniteAndNormalOrZero(items.real[i])) continue;
    FUZZ_CHECK(rendered(back.real[i], fields.realWidth[i], fields.realDecimals[i]) ==
               rendered(items.real[i], fields.realWidth[i], fields.realDecimals[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int layout = (data[0] & 0x7F) % kLayouts;
  fuzzing::startSession();
  if (data[0] < 0x80) {
    readArbitraryRecords(layout, fuzzing::textOf(data + 1, size - 1));
  } else {
    readWhatWasWritten(layout, {data + 1, size - 1});
  }
  return 0;
}
