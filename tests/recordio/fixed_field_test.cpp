#include "recordio/fixed_field.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/layouts.h"
#include "platform/fake.h"
#include "recordio/connection.h"
#include "recordio/records.h"
#include "tests/support/fake_session.h"
#include "tests/support/plan_loop.h"

namespace recordio {
namespace {

namespace fake = platform::fake;
using testing_support::diagnosticLine;
using testing_support::exitStatusOf;
using testing_support::firstErrorLine;

namespace layouts = conversion::layouts;

constexpr EditItem kTextOnlyItems[] = {A(5)};
constexpr FieldLayout kTextOnly{kTextOnlyItems};

// The plan of a layout is made at compile time: skips folded into the field
// behind them, repeat counts expanded, skips behind the last field dropped.
constexpr bool isStep(const FieldStep& step, EditKind kind, std::uint32_t skip, std::uint32_t width,
                      std::uint8_t decimals = 0) {
  return step.kind == kind && step.skip == skip && step.width == width && step.decimals == decimals;
}
constexpr const FieldLayout& kDihedralInPlan = layouts::kDihedralInput;
static_assert(kDihedralInPlan.steps().size() == 8);
static_assert(isStep(kDihedralInPlan.steps()[0], EditKind::real, 24, 5, 1));
static_assert(isStep(kDihedralInPlan.steps()[2], EditKind::integer, 1, 1));
static_assert(isStep(kDihedralInPlan.steps()[3], EditKind::text, 21, 3));
static_assert(isStep(kDihedralInPlan.steps()[4], EditKind::text, 1, 5));
static_assert(isStep(kDihedralInPlan.steps()[7], EditKind::text, 0, 5));
constexpr EditItem kTrailingSkips[] = {X(2), X(3), A(1), X(4), X(5)};
static_assert(FieldLayout{kTrailingSkips}.steps().size() == 1);
static_assert(isStep(FieldLayout{kTrailingSkips}.steps()[0], EditKind::text, 5, 1));

// A short record is padded with blanks to the layout's extent, however
// wide its fields.
constexpr EditItem kWideRealItems[] = {F(128, 2)};
constexpr FieldLayout kWideReal{kWideRealItems};
static_assert(kWideReal.extent() == 128);
static_assert(layouts::kDihedralInput.extent() == 83);

constexpr std::string_view kInputPath = "/work/mol.itp";
constexpr std::string_view kOutputPath = "/work/result.rtp";

class FixedFieldTest : public testing_support::FakeSession {
 protected:
  // Connects unit 10 to an input topology holding `bytes`.
  static void openInput(const std::string& bytes) {
    fake::addFile(std::string(kInputPath), bytes);
    openUnit(10, "mol.itp", "old");
  }
  static void openOutput() { openUnit(15, "result.rtp", "replace"); }
  static std::string output() { return fake::fileContents(std::string(kOutputPath)); }
};

// A blank line with `texts` placed at their columns (numbered from 1).
std::string line(std::initializer_list<std::pair<std::size_t, std::string_view>> texts) {
  std::string bytes;
  for (const auto& [column, text] : texts) {
    if (bytes.size() < column - 1 + text.size()) bytes.resize(column - 1 + text.size(), ' ');
    bytes.replace(column - 1, text.size(), text);
  }
  return bytes;
}

TEST_F(FixedFieldTest, AShortRecordIsPaddedToAWideNumericField) {
  // The record ends long before the field's 128 columns: its bytes, then
  // blanks, which count for nothing behind the digits.
  for (const auto& [record, expected] :
       {std::pair<std::string, float>{"   12.5", 12.5f}, {"-1", -0.01f}}) {
    SCOPED_TRACE(record);
    TearDown();
    SetUp();
    openInput(record + "\n");
    float value = 0.0f;
    readFixedRecord<kWideReal>(10, {DataTarget::ofReal(value)});
    EXPECT_EQ(value, expected);
  }
}

struct Atom {
  std::string type = "?????";
  std::string name = "?????";
  std::int32_t group = -99;
  float charge = -99.0f;
};

// One record of unit 10 through the atom input layout.
Atom readAtom() {
  Atom atom;
  readFixedRecord<layouts::kAtomInput>(
      10, {DataTarget::ofText(atom.type), DataTarget::ofText(atom.name),
           DataTarget::ofInteger(atom.group), DataTarget::ofReal(atom.charge)});
  return atom;
}

std::string readText(std::size_t length) {
  std::string text(length, '?');
  readFixedRecord<kTextOnly>(10, {DataTarget::ofText(text)});
  return text;
}

std::uint32_t bitsOf(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// --- Reading ----------------------------------------------------------------

TEST_F(FixedFieldTest, ReadsTheFieldsFromTheirColumns) {
  openInput(line({{1, "    1   ops"},
                  {12, "CH3  "},
                  {31, "C1   "},
                  {37, "   12"},
                  {45, "-0.150"},
                  {51, " 15.035 trailing junk"}}) +
            "\r\n");
  const Atom atom = readAtom();
  EXPECT_EQ(atom.type, "CH3  ");
  EXPECT_EQ(atom.name, "C1   ");
  EXPECT_EQ(atom.group, 12);
  EXPECT_EQ(atom.charge, -0.15f);
}

TEST_F(FixedFieldTest, AnEmptyLineReadsAsBlanks) {
  openInput("\n");
  const Atom atom = readAtom();
  EXPECT_EQ(atom.type, "     ");
  EXPECT_EQ(atom.name, "     ");
  EXPECT_EQ(atom.group, 0);
  EXPECT_EQ(bitsOf(atom.charge), 0u);
}

// The I5 field takes columns 37-40 and one blank, which is no zero; the
// F6.3 field lies wholly behind the end.
TEST_F(FixedFieldTest, AFortyCharacterLineEndsInsideTheIntegerField) {
  const std::string record = line({{12, "CH3"}, {31, "C1"}, {37, "1234"}});
  ASSERT_EQ(record.size(), 40u);
  openInput(record + "\n");
  const Atom atom = readAtom();
  EXPECT_EQ(atom.name, "C1   ");
  EXPECT_EQ(atom.group, 1234);
  EXPECT_EQ(bitsOf(atom.charge), 0u);
}

TEST_F(FixedFieldTest, EachReadTakesOneFreshRecord) {
  openInput("abcdefgh\nxy\n");
  EXPECT_EQ(readText(5), "abcde");
  EXPECT_EQ(readText(5), "xy   ");
}

// "12,34" in columns 37-41: the integer is 12, the comma in column 39 is
// consumed and the F6.3 field is read from columns 43-48, not 45-50.
TEST_F(FixedFieldTest, ACommaEndsANumericFieldAndShiftsTheRest) {
  openInput(line({{37, "12,34"}, {43, "  2500"}, {49, "99"}}) + "\n");
  const Atom atom = readAtom();
  EXPECT_EQ(atom.group, 12);
  EXPECT_EQ(atom.charge, 2.5f);
}

TEST_F(FixedFieldTest, ACommaInTheFirstColumnGivesAnEmptyField) {
  static constexpr EditItem items[] = {I(5), F(6, 3), I(3)};
  static constexpr FieldLayout layout{items};
  openInput(",,12,\n");
  std::int32_t first = -1;
  float second = -1.0f;
  std::int32_t third = -1;
  readFixedRecord<layout>(
      10, {DataTarget::ofInteger(first), DataTarget::ofReal(second), DataTarget::ofInteger(third)});
  EXPECT_EQ(first, 0);
  EXPECT_EQ(bitsOf(second), 0u);
  EXPECT_EQ(third, 12);
}

TEST_F(FixedFieldTest, TextFieldsCopyEveryByte) {
  openInput("a,b\tc\n\tX\r\r\n");
  EXPECT_EQ(readText(5), "a,b\tc");   // a comma is an ordinary character here
  EXPECT_EQ(readText(5), "\tX\r  ");  // only the CR before the LF goes
}

// A w into a text of L bytes: the field (w bytes, blank padded), then
// blanks; or the rightmost L bytes of the field.
TEST_F(FixedFieldTest, TextLengthAgainstFieldWidth) {
  struct Case {
    std::string record;
    std::size_t length;
    std::string text;
  };
  const Case cases[] = {
      {"abcdefg", 3, "cde"},     {"abcd", 3, "cd "},   {"ab", 3, "   "},
      {"abcdefg", 7, "abcde  "}, {"ab", 7, "ab     "}, {"", 5, "     "},
  };
  std::string input;
  for (const Case& c : cases) input += c.record + "\n";
  openInput(input);
  for (const Case& c : cases) EXPECT_EQ(readText(c.length), c.text) << c.record;
}

// The dihedral input layout, with its A3 and the repeated 4A5.
TEST_F(FixedFieldTest, ReadsRepeatedTextFields) {
  openInput(
      line({{25, "180.0"}, {31, "  33.5"}, {38, "2"}, {60, "dih"}, {64, "C1   C2   C3  C4"}}) +
      "\n");
  float angle = 0.0f;
  float constant = 0.0f;
  std::int32_t multiplicity = 0;
  std::string tag(3, '?');
  std::string atoms[4] = {"?????", "?????", "?????", "?????"};
  readFixedRecord<layouts::kDihedralInput>(
      10,
      {DataTarget::ofReal(angle), DataTarget::ofReal(constant), DataTarget::ofInteger(multiplicity),
       DataTarget::ofText(tag), DataTarget::ofText(atoms[0]), DataTarget::ofText(atoms[1]),
       DataTarget::ofText(atoms[2]), DataTarget::ofText(atoms[3])});
  EXPECT_EQ(angle, 180.0f);
  EXPECT_EQ(constant, 33.5f);
  EXPECT_EQ(multiplicity, 2);
  EXPECT_EQ(tag, "dih");
  EXPECT_EQ(atoms[0], "C1   ");
  EXPECT_EQ(atoms[1], "C2   ");
  EXPECT_EQ(atoms[2], "C3  C");
  EXPECT_EQ(atoms[3], "4    ");
}

// Tabs: copied by A, skipped before the digits of F, invalid after them and
// anywhere in I. A numeric field cut off by the end of the record is padded
// with blanks, so a word there is followed by something.
constexpr EditItem kRealFieldItems[] = {F(6, 3)};
constexpr EditItem kIntegerFieldItems[] = {I(5)};
constexpr FieldLayout kRealField{kRealFieldItems};
constexpr FieldLayout kIntegerField{kIntegerFieldItems};

struct NumericField {
  const FieldLayout* layout;
  std::string record;
  std::optional<std::uint32_t> bits;  // real or integer; nullopt: diagnostic 64
};

void PrintTo(const NumericField& c, std::ostream* out) {
  *out << (c.layout == &kRealField ? "F6.3 " : "I5 ") << ::testing::PrintToString(c.record);
}

class NumericFieldsOfARecord : public FixedFieldTest,
                               public ::testing::WithParamInterface<NumericField> {};

TEST_P(NumericFieldsOfARecord, ReadOrEndTheRunWith64) {
  const NumericField& c = GetParam();
  openInput(c.record + "\n");
  std::int32_t integer = -1;
  float real = -1.0f;
  const bool isReal = c.layout == &kRealField;
  const auto status = exitStatusOf([&] {
    if (isReal) {
      readFixedRecord<kRealField>(10, {DataTarget::ofReal(real)});
    } else {
      readFixedRecord<kIntegerField>(10, {DataTarget::ofInteger(integer)});
    }
  });
  if (!c.bits) {
    EXPECT_EQ(status, 0xC0000040u);
    return;
  }
  EXPECT_EQ(status, std::nullopt);
  EXPECT_EQ(isReal ? bitsOf(real) : static_cast<std::uint32_t>(integer), *c.bits);
}

INSTANTIATE_TEST_SUITE_P(TabsAndCutFields, NumericFieldsOfARecord,
                         ::testing::Values(NumericField{&kRealField, "\t1.5", bitsOf(1.5f)},
                                           NumericField{&kRealField, "\t 15", bitsOf(0.015f)},
                                           NumericField{&kRealField, "1.5\t", std::nullopt},
                                           NumericField{&kRealField, "  -NaN", 0xFFC00000u},
                                           // "  Inf " once padded to six columns
                                           NumericField{&kRealField, "  Inf", std::nullopt},
                                           NumericField{&kRealField, "   Inf", 0x7F800000u},
                                           NumericField{&kIntegerField, "\t12", std::nullopt},
                                           NumericField{&kIntegerField, "12\t", std::nullopt},
                                           NumericField{&kIntegerField, "1 2", 12u},
                                           // the sixth column is not read
                                           NumericField{&kIntegerField, "123456", 12345u}));

TEST_F(FixedFieldTest, EndOfFileEndsTheRunBeforeAnyTargetChanges) {
  openInput("");
  Atom atom;
  const auto status = exitStatusOf([&] { atom = readAtom(); });
  EXPECT_EQ(status, 0xC0000018u);
  EXPECT_EQ(diagnosticLine(),
            "rtpentry: severe (24): end-of-file during read, unit 10, file /work/mol.itp\r\r");
  EXPECT_EQ(atom.type, "?????");
  EXPECT_EQ(atom.group, -99);
}

TEST_F(FixedFieldTest, AnInvalidNumericFieldEndsTheRun) {
  openInput(line({{12, "CH3"}, {31, "C1"}, {37, "  1.0"}}) + "\n");
  const auto status = exitStatusOf([] { readAtom(); });
  EXPECT_EQ(status, 0xC0000040u);
  EXPECT_EQ(diagnosticLine(),
            "rtpentry: severe (64): input conversion error, unit 10, file /work/mol.itp\r\r");
}

// --- Writing ----------------------------------------------------------------

void writeDihedral(float angle, float constant, std::optional<std::int32_t> multiplicity) {
  const DataItem c1 = DataItem::ofText("C1   "), c2 = DataItem::ofText("C2   "),
                 c3 = DataItem::ofText("C3   "), c4 = DataItem::ofText("C4   ");
  if (multiplicity) {
    writeFixedRecord<layouts::kDihedralOutput>(
        15, {c1, c2, c3, c4, DataItem::ofReal(angle), DataItem::ofReal(constant),
             DataItem::ofInteger(*multiplicity)});
  } else {
    writeFixedRecord<layouts::kDihedralOutput>(
        15, {c1, c2, c3, c4, DataItem::ofReal(angle), DataItem::ofReal(constant)});
  }
}

// The dihedral output layout with six values, as an improper is written,
// ends with its F6.1 field (the 9X adds nothing); with seven it fills its I1.
TEST_F(FixedFieldTest, RecordsEndAtTheLastFieldWritten) {
  openOutput();
  writeDihedral(1.234f, 180.0f, std::nullopt);
  writeDihedral(1.234f, 180.0f, 3);
  EXPECT_EQ(output(),
            "C1   C2   C3   C4          1.234   180.0\r\n"
            "C1   C2   C3   C4          1.234   180.0         3\r\n");
  const std::string first = output().substr(0, output().find('\r'));
  EXPECT_EQ(first.size(), 40u);
}

TEST_F(FixedFieldTest, TextIntoAFieldOfAnotherWidth) {
  openOutput();
  writeFixedRecord<kTextOnly>(15, {DataItem::ofText("ab   ")});  // trailing blanks stay
  writeFixedRecord<kTextOnly>(15, {DataItem::ofText("abcdefg")});
  writeFixedRecord<kTextOnly>(15, {DataItem::ofText("ab")});
  EXPECT_EQ(output(), "ab   \r\nabcde\r\n   ab\r\n");
}

TEST_F(FixedFieldTest, ANumberTooWideForItsFieldIsNoError) {
  openOutput();
  const auto status = exitStatusOf([] {
    writeFixedRecord<layouts::kAtomOutput>(
        15, {DataItem::ofText("C1   "), DataItem::ofText("C2   "), DataItem::ofReal(0.153f),
             DataItem::ofInteger(123456)});
  });
  EXPECT_EQ(status, std::nullopt);
  EXPECT_EQ(output(), "C1    C2        0.15300 *****\r\n");
  EXPECT_EQ(fake::standardError(), "");
}

// Bytes of a longer earlier record, of another layout, must not show
// through the skipped columns of a shorter one.
TEST_F(FixedFieldTest, SkippedColumnsAreBlankAfterALongerRecord) {
  static constexpr EditItem wideItems[] = {A(20)};
  static constexpr EditItem gappedItems[] = {A(2), X(5), A(2), X(3)};
  static constexpr FieldLayout wide{wideItems};
  static constexpr FieldLayout gapped{gappedItems};
  openOutput();
  writeFixedRecord<wide>(15, {DataItem::ofText("xxxxxxxxxxxxxxxxxxxx")});
  writeFixedRecord<gapped>(15, {DataItem::ofText("ab"), DataItem::ofText("cd")});
  EXPECT_EQ(output(), "xxxxxxxxxxxxxxxxxxxx\r\nab     cd\r\n");
}

// The widest layout a program may have: its fields reach the last of its
// columns, and a record that ends earlier leaves the columns behind it out.
TEST_F(FixedFieldTest, TheWidestLayoutWritesEachOfItsColumns) {
  static constexpr EditItem farOutItems[] = {A(3), X(248), A(5)};
  static constexpr FieldLayout farOut{farOutItems};
  static_assert(farOut.extent() == detail::kMaxStandingExtent);
  openOutput();
  writeFixedRecord<farOut>(15, {DataItem::ofText("abc"), DataItem::ofText("hello")});
  writeFixedRecord<farOut>(15, {DataItem::ofText("z")});
  writeFixedRecord<farOut>(15, {DataItem::ofText("abc"), DataItem::ofText("again")});
  EXPECT_EQ(output(), "abc" + std::string(248, ' ') + "hello\r\n" + "  z\r\n" + "abc" +
                          std::string(248, ' ') + "again\r\n");
}

// A real field with more than 62 decimals takes a heap area for its
// digits; without it the statement ends the run with 41 and writes nothing.
TEST_F(FixedFieldTest, NoMemoryForAWideNumberEndsTheRunWith41) {
  static constexpr EditItem wideItems[] = {A(2), F(100, 90)};
  static constexpr FieldLayout wide{wideItems};
  openOutput();
  writeFixedRecord<wide>(15, {DataItem::ofText("ok"), DataItem::ofReal(0.5f)});
  const std::string written = output();
  EXPECT_EQ(written.size(), 2u + 100u + 2u);
  // The next allocate is the digits' area.
  std::istringstream log(fake::callLog());
  int allocations = 0;
  for (std::string call; std::getline(log, call);) allocations += call == "allocate";
  fake::failOperation("allocate", 1, allocations + 1);
  const auto status = exitStatusOf([&] {
    writeFixedRecord<wide>(15, {DataItem::ofText("no"), DataItem::ofReal(0.5f)});
  });
  EXPECT_EQ(status, severeStatus(Diagnostic::insufficientMemory));
  EXPECT_EQ(diagnosticLine(), "rtpentry: severe (41): insufficient virtual memory\r\r");
  EXPECT_EQ(output(), written);
}

TEST_F(FixedFieldTest, AFailedWriteEndsTheRun) {
  openOutput();
  fake::failOperation("writeFile", fake::kDiskFull);
  const auto status =
      exitStatusOf([] { writeFixedRecord<kTextOnly>(15, {DataItem::ofText("x")}); });
  EXPECT_EQ(status, 0xC0000026u);
}

// --- Plans compiled in against the plan's loop ----------------------------

// The statements compile a layout's plan into the caller; the loop over the
// plan (tests/support/plan_loop.h) is what each must match, byte for byte.

// What one read statement left: the targets' bytes and how the run ended.
struct ReadTargets {
  char texts[6][5];
  float reals[2];
  std::int32_t integer;
};
struct ReadOutcome {
  ReadTargets targets;
  std::optional<std::uint32_t> status;
  std::string error;
  bool operator==(const ReadOutcome& other) const {
    return std::memcmp(&targets, &other.targets, sizeof targets) == 0 && status == other.status &&
           error == other.error;
  }
};

template <const FieldLayout& layout>
ReadOutcome readBothWays(const std::string& record, bool compiled, bool dihedral) {
  resetUnitsForTesting();
  fake::reset();
  fake::addFile(std::string(kInputPath), record + "\n");
  openUnit(10, "mol.itp", "old");
  ReadOutcome out;
  ReadTargets& t = out.targets;
  std::memset(&t, '?', sizeof t);
  auto text = [&](int k) { return DataTarget::ofText(std::span<char>(t.texts[k])); };
  auto tag = [&] { return DataTarget::ofText(std::span<char>(t.texts[5], 3)); };
  out.status = exitStatusOf([&] {
    if (dihedral) {
      const std::initializer_list<DataTarget> targets = {DataTarget::ofReal(t.reals[0]),
                                                         DataTarget::ofReal(t.reals[1]),
                                                         DataTarget::ofInteger(t.integer),
                                                         tag(),
                                                         text(0),
                                                         text(1),
                                                         text(2),
                                                         text(3)};
      compiled ? readFixedRecord<layout>(10, targets)
               : testing_support::readFixedRecordByLoop(10, layout, targets);
    } else {
      const std::initializer_list<DataTarget> targets = {
          text(0), text(1), DataTarget::ofInteger(t.integer), DataTarget::ofReal(t.reals[0])};
      compiled ? readFixedRecord<layout>(10, targets)
               : testing_support::readFixedRecordByLoop(10, layout, targets);
    }
  });
  out.error = fake::standardError();
  return out;
}

// Random records of the bytes that matter to the fields (digits, signs,
// points, exponents, commas, blanks, tabs, letters), of every length up to
// past the last field.
TEST_F(FixedFieldTest, CompiledLayoutsReadAsThePlansLoop) {
  std::mt19937 random(20081231);
  constexpr std::string_view kBytes = "0123456789   .,+-EeDd\tAN";
  for (int run = 0; run < 2000; ++run) {
    std::string record(random() % 90, ' ');
    for (char& c : record) c = kBytes[random() % kBytes.size()];
    SCOPED_TRACE("\"" + record + "\"");
    EXPECT_TRUE((readBothWays<layouts::kAtomInput>(record, true, false) ==
                 readBothWays<layouts::kAtomInput>(record, false, false)));
    EXPECT_TRUE((readBothWays<layouts::kDihedralInput>(record, true, true) ==
                 readBothWays<layouts::kDihedralInput>(record, false, true)));
  }
}

// Records of a topology as PRODRG writes them, each read whole, cut at
// every length, and with each byte in turn made a comma, a blank, a letter
// or a sign: the fields before the changed one in their usual form, the
// one at the byte not, or the record ends inside a field.
TEST_F(FixedFieldTest, UsualRecordsChangedAtOneByteReadAsThePlansLoop) {
  const std::string atom = "     1        OM     1  UNK      O7     1   -0.360  15.9994   ";
  const std::string dihedral =
      "  10   8   6   4   1    180.0   33.5 2    180.0   33.5 2 ; dih   C10  C13   N5  C17   ";
  std::vector<std::string> records;
  for (const std::string& usual : {atom, dihedral}) {
    for (std::size_t length = 0; length <= usual.size(); ++length)
      records.push_back(usual.substr(0, length));
    for (std::size_t at = 0; at < usual.size(); ++at) {
      for (const char c : std::string_view(", E-")) {
        records.push_back(usual);
        records.back()[at] = c;
      }
    }
  }
  for (const std::string& record : records) {
    SCOPED_TRACE("\"" + record + "\"");
    EXPECT_TRUE((readBothWays<layouts::kAtomInput>(record, true, false) ==
                 readBothWays<layouts::kAtomInput>(record, false, false)));
    EXPECT_TRUE((readBothWays<layouts::kDihedralInput>(record, true, true) ==
                 readBothWays<layouts::kDihedralInput>(record, false, true)));
  }
}

template <const FieldLayout& layout>
std::string writeBothWays(std::initializer_list<DataItem> values, bool compiled) {
  resetUnitsForTesting();
  fake::reset();
  openUnit(15, "result.rtp", "replace");
  compiled ? writeFixedRecord<layout>(15, values)
           : testing_support::writeFixedRecordByLoop(15, layout, values);
  return fake::fileContents(std::string(kOutputPath));
}

// Random values of every kind and texts of every length, for all fields and
// for all but the last (as the program writes an improper dihedral).
TEST_F(FixedFieldTest, CompiledLayoutsWriteAsThePlansLoop) {
  std::mt19937 random(20080831);
  constexpr std::string_view kTexts = "abcdefgh";
  auto text = [&] { return DataItem::ofText(kTexts.substr(0, random() % 9)); };
  auto real = [&] { return DataItem::ofReal(std::bit_cast<float>(std::uint32_t(random()))); };
  auto integer = [&] {
    return DataItem::ofInteger(static_cast<std::int32_t>(random()) >> (random() % 32));
  };
  for (int run = 0; run < 2000; ++run) {
    const DataItem b[] = {text(), text(), real(), integer()};
    EXPECT_EQ(writeBothWays<layouts::kAtomOutput>({b[0], b[1], b[2], b[3]}, true),
              writeBothWays<layouts::kAtomOutput>({b[0], b[1], b[2], b[3]}, false));
    EXPECT_EQ(writeBothWays<layouts::kAtomOutput>({b[0], b[1], b[2]}, true),
              writeBothWays<layouts::kAtomOutput>({b[0], b[1], b[2]}, false));
    const DataItem d[] = {text(), text(), text(), text(), real(), real(), integer()};
    EXPECT_EQ(
        writeBothWays<layouts::kDihedralOutput>({d[0], d[1], d[2], d[3], d[4], d[5], d[6]}, true),
        writeBothWays<layouts::kDihedralOutput>({d[0], d[1], d[2], d[3], d[4], d[5], d[6]}, false));
    EXPECT_EQ(writeBothWays<layouts::kDihedralOutput>({d[0], d[1], d[2], d[3], d[4], d[5]}, true),
              writeBothWays<layouts::kDihedralOutput>({d[0], d[1], d[2], d[3], d[4], d[5]}, false));
  }
}

}  // namespace
}  // namespace recordio
