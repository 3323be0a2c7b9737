/*
 * Drives list-directed writes and reads against a faked platform and checks three things: the
 * bytes that reach the console or a file, the input left unread, and the diagnostic that ends a
 * failing run. Most tests are tables, where a row gives the items or typed lines and the expected
 * result, and one parameterized body runs them all. The fake holds the streams, files, call log
 * and injected failures, so each test starts by resetting it together with the units. Console
 * units need no opening, while file units are connected with openUnit first.
 */
#include "recordio/free_form.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fake.h"
#include "recordio/ascii.h"
#include "recordio/connection.h"
#include "recordio/records.h"

namespace recordio {
namespace {

namespace fake = platform::fake;

// Also the upper bound for the values that padded() accepts.
constexpr std::size_t kFieldLength = 80;

class FreeFormTest : public ::testing::Test {
 protected:
  // Units first: the fake's reset frees every block, the units' included.
  void SetUp() override {
    // In the other order the units would still refer to blocks that the fake had already freed.
    resetUnitsForTesting();
    fake::reset();
  }
  void TearDown() override { resetUnitsForTesting(); }
};

// The bytes are only viewed here. A temporary such as repeated(80) may be passed because it lives
// until the end of the full expression, which includes the write call.
DataItem text(std::string_view bytes) {
  return DataItem::ofText(bytes);
}
DataItem integer(std::int32_t value) {
  return DataItem::ofInteger(value);
}

void writeConsole(std::initializer_list<DataItem> items) {
  writeFreeFormRecord(kDefaultOutputUnit, items);
}

// The records as they reach the stream.
std::string records(std::initializer_list<std::string> lines) {
  std::string bytes;
  // Each expected record ends in CR LF, so a missing or additional record shows up as a difference
  // in the bytes.
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string repeated(std::size_t count, char c = 'x') {
  return std::string(count, c);
}

// `value` padded with blanks to the file name field's length.
std::string padded(const std::string& value) {
  // The subtraction is unsigned, so value must not be longer than 80 characters.
  return value + std::string(kFieldLength - value.size(), ' ');
}

// Reads one line of console input into a field of 80 zero bytes, as the
// file-name dialogue does before its first read.
std::string readConsoleField() {
  // The zero bytes separate two results that would otherwise look alike: an empty quoted value
  // fills the field with blanks, while an item without value leaves the zeros.
  std::vector<char> field(kFieldLength, '\0');
  readFreeFormRecord(kDefaultInputUnit, {DataTarget::ofText(field)});
  return std::string(field.begin(), field.end());
}

std::size_t countCalls(std::string_view operation) {
  std::string log = fake::callLog();
  std::size_t count = 0;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    // The whole log line is compared, so counting allocate does not pick up reallocate.
    if (std::string_view(log).substr(start, end - start) == operation) ++count;
    start = end + 1;
  }
  return count;
}

std::string firstLine(const std::string& bytes) {
  // The newline is kept in the result. If there is none, npos + 1 wraps to 0 and the result is
  // empty, which no expected diagnostic matches.
  return bytes.substr(0, bytes.find('\n') + 1);
}

// Runs `statement`, expects it to end the run with the severe diagnostic
// `number` and returns the diagnostic's line.
template <typename Statement>
std::string expectSevere(Statement statement, int number) {
  // The fake reports the end of the run by throwing ExitCalled, so the test process goes on and
  // can look at what was left behind.
  try {
    statement();
    // ADD_FAILURE does not leave the function, hence the explicit return of an empty string.
    ADD_FAILURE() << "the run did not end";
    return {};
  } catch (const fake::ExitCalled& exit) {
    // The number sits in the low bits of the status: 24 is 0x18 and gives 0xC0000018.
    EXPECT_EQ(exit.status, 0xC0000000u | static_cast<std::uint32_t>(number));
  }
  // Every unit is closed by the end of the run; nothing of the statement,
  // its value buffer included, may be left behind.
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
  // This is all of standard error, so callers cut out the part they compare, with firstLine or by
  // length.
  return fake::standardError();
}

// A test name made of the words of `description`: "no items: one blank"
// gives NoItemsOneBlank.
std::string testNameOf(std::string_view description) {
  // GoogleTest takes only letters, digits and underscores in a parameter name. "80 characters: 79
  // then 1" becomes 80Characters79Then1.
  std::string name;
  bool wordStart = true;
  for (char c : description) {
    if (c == '\'') continue;  // "text's" is one word
    // The cast is needed because isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      wordStart = true;
      continue;
    }
    name += wordStart ? toAsciiUpper(c) : c;
    wordStart = false;
  }
  return name;
}

// Serves every row type with a member named what. The descriptions must stay different within a
// suite once punctuation and spacing are gone, since GoogleTest rejects duplicate names.
template <typename Case>
std::string nameOfRow(const ::testing::TestParamInfo<Case>& info) {
  return testNameOf(info.param.what);
}

// --- Writing --------------------------------------------------------------

struct Written {
  const char* what;
  // Called in the test body, after SetUp has reset the fake, and not while the table is being
  // built.
  void (*write)();
  std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup and shows its text for the row in
// listings and failures.
void PrintTo(const Written& c, std::ostream* out) {
  *out << c.what;
}

class WritesItemsBehindOneLeadingBlank : public FreeFormTest,
                                         public ::testing::WithParamInterface<Written> {};

TEST_P(WritesItemsBehindOneLeadingBlank, AsTheStreamShows) {
  GetParam().write();
  EXPECT_EQ(fake::standardOutput(), GetParam().expected);
}

// Texts live in statics so that the captureless writers reach them.
const std::string kText70 = repeated(70), kText67 = repeated(67);

// A record has 80 columns. Text starts behind one blank and so has 79 left: 200 characters go out
// as 79, 79 and 42. An integer takes 12 columns, right justified, and items join without a
// separator of their own.
INSTANTIATE_TEST_SUITE_P(
    Items, WritesItemsBehindOneLeadingBlank,
    ::testing::Values(
        Written{"no items: one blank", [] { writeConsole({}); }, records({" "})},
        Written{"prompt", [] { writeConsole({text("Input filename")}); },
                records({" Input filename"})},
        Written{"79 characters fill the line", [] { writeConsole({text(repeated(79))}); },
                records({" " + repeated(79)})},
        Written{"80 characters: 79 then 1, each behind a blank",
                [] { writeConsole({text(repeated(80))}); }, records({" " + repeated(79), " x"})},
        Written{"200 characters", [] { writeConsole({text(repeated(200))}); },
                records({" " + repeated(79), " " + repeated(79), " " + repeated(42)})},
        Written{"text then integer join directly",
                [] {
                  // The blank is column 1, the 19 characters of text are columns 2 to 20, and the
                  // integer fills columns 21 to 32, with its digits in the last two.
                  writeConsole({text("Number of atoms is "), integer(24)});
                },
                records({" Number of atoms is           24"})},
        Written{"integer then text join directly",
                [] {
                  // An integer that opens a record gets no additional blank, as its own padding
                  // begins in column 1. The x follows in column 13.
                  writeConsole({integer(7), text("x")});
                },
                records({"           7x"})},
        Written{"title around a name with trailing blanks",
                [] {
                  // Trailing blanks of an item are kept: the two behind MOL and the one before the
                  // bracket make three.
                  writeConsole({text("[ "), text("MOL  "), text(" ]")});
                },
                records({" [ MOL   ]"})},
        Written{"text's own blank follows the leading one",
                [] { writeConsole({text(" [ atoms ]")}); }, records({"  [ atoms ]"})},
        Written{"lowest integer fills its field", [] { writeConsole({integer(-2147483648)}); },
                records({" -2147483648"})},
        Written{"zero", [] { writeConsole({integer(0)}); }, records({"           0"})},
        Written{"integer fits exactly in the last 12 columns",
                [] {
                  // The blank and 67 characters use 68 columns, which leaves exactly the 12 that
                  // the integer needs.
                  writeConsole({text(kText67), integer(5)});
                },
                records({" " + kText67 + "           5"})},
        Written{"integer finding 9 columns starts a record at column 1",
                [] {
                  // Here 71 columns are used and 9 remain, so the integer moves to a new record as
                  // a whole.
                  writeConsole({text(kText70), integer(-5)});
                },
                records({" " + kText70, "          -5"})},
        Written{"text longer than the room left starts a record",
                [] {
                  // After " abc" 76 columns remain. A text of 78 does not fit there but does fit
                  // behind the blank of a new record, so it is moved and not split.
                  writeConsole({text("abc"), text(repeated(78))});
                },
                records({" abc", " " + repeated(78)})},
        Written{"text exactly as long as the room left joins",
                [] {
                  writeConsole({text("abc"), text(repeated(76))});
                },
                records({" abc" + repeated(76)})},
        // The blank of a fresh record is put only when the text fits behind
        // it, so a text of exactly 80 in a fresh record gives 81 columns.
        Written{"80 characters after a held text take 81 columns",
                [] {
                  // As the first item the same 80 characters are split into 79 and 1; behind a
                  // held text they stay in one record.
                  writeConsole({text("a"), text(repeated(80))});
                },
                records({" a", " " + repeated(80)})}),
    nameOfRow<Written>);

TEST_F(FreeFormTest, WritesToAFileUnit) {
  // Files get the same leading blank and CR LF as the console.
  openUnit(15, "result.rtp", "replace");
  writeFreeFormRecord(15, {text("[ "), text("MOL  "), text(" ]")});
  writeFreeFormRecord(15, {text(" [ atoms ]")});
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), records({" [ MOL   ]", "  [ atoms ]"}));
}

TEST_F(FreeFormTest, FailedWriteEndsTheRunAfterTheRecordsBeforeIt) {
  // The 2 selects the second writeFile. The 100 characters make records of 79 and 21, so the first
  // has already gone out when the second fails, and it must stay in the output.
  fake::failOperation("writeFile", fake::kDiskFull, 2);
  std::string error = expectSevere([] { writeConsole({text(repeated(100))}); }, 38);
  EXPECT_EQ(fake::standardOutput(), records({" " + repeated(79)}));
  const std::string expected =
      "rtpentry: Fake: disk full.\r\r\n"
      "rtpentry: severe (38): error during write, unit -1, file CONOUT$\r\r\n";
  // Only the beginning is compared: the system's text, then the diagnostic. Anything printed
  // behind them is left open.
  EXPECT_EQ(error.substr(0, expected.size()), expected);
}

// Console lines, titles and skipped input records must not cost an
// allocation each.
TEST_F(FreeFormTest, RecordsAfterTheFirstAllocateNothing) {
  // A hundred empty records are more than enough for the 51 reads below, so no read runs into the
  // end of the input.
  fake::setStandardInput(repeated(100, '\n'));
  writeConsole({});
  readFreeFormRecord(kDefaultInputUnit);
  // The write and the read above connect both console units. Taking the count only now leaves the
  // cost of that first use out of the comparison.
  const std::size_t allocations = countCalls("allocate") + countCalls("reallocate");
  for (int i = 0; i < 50; ++i) {
    writeConsole({text("Number of atoms is "), integer(i)});
    readFreeFormRecord(kDefaultInputUnit);
  }
  EXPECT_EQ(countCalls("allocate") + countCalls("reallocate"), allocations);
}

// --- Reading a value --------------------------------------------------------

struct Typed {
  // Carries its own line ends, because a value may be preceded by blank lines or run over two
  // lines.
  std::string typed;
  std::string value;
};

// PrintToString escapes tabs, NULs and line ends, which would be invisible in the raw text.
void PrintTo(const Typed& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.typed);
}

class AssignsTheFirstValueOfTheTypedLines : public FreeFormTest,
                                            public ::testing::WithParamInterface<Typed> {};

TEST_P(AssignsTheFirstValueOfTheTypedLines, AndLeavesTheNextLine) {
  // The appended line shows where reading stopped. The rest of the line holding the value is
  // dropped, so "other" in "mol.itp,other" is neither returned nor left for the next read.
  fake::setStandardInput(GetParam().typed + "next\n");
  EXPECT_EQ(readConsoleField(), padded(GetParam().value));
  EXPECT_EQ(fake::unreadStandardInput(), "next\n");
}

// Unquoted, a value ends at a blank, tab, comma, slash or NUL, so C:/work/mol.itp gives only C:.
// Quotes protect these characters, a doubled quote stands for one, and a quoted value continues on
// the next line with nothing put in between. The row with a NUL passes its length, 8, because a
// plain literal would be cut at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, AssignsTheFirstValueOfTheTypedLines,
    ::testing::Values(
        Typed{"mol.itp\n", "mol.itp"}, Typed{"  C:\\work\\mol.itp  \n", "C:\\work\\mol.itp"},
        Typed{"C:\\My Files\\mol.itp\n", "C:\\My"}, Typed{"C:/work/mol.itp\n", "C:"},
        Typed{"mol.itp,other\n", "mol.itp"}, Typed{"\tmol.itp\tother\n", "mol.itp"},
        Typed{std::string("mol\0itp\n", 8), "mol"}, Typed{"(T).F 12 3\n", "(T).F"},
        Typed{"123/4\n", "123"}, Typed{"'C:\\My Files\\mol.itp'\n", "C:\\My Files\\mol.itp"},
        Typed{"\"a, b/c\"\n", "a, b/c"}, Typed{"'It''s'\n", "It's"},
        Typed{"\"say \"\"hi\"\"\"\n", "say \"hi\""}, Typed{"'ab'cd\n", "ab"}, Typed{"''\n", ""},
        Typed{"'first\nsecond'\n", "firstsecond"}, Typed{"'first\n\n'\n", "first"},
        Typed{"\n   \n\t\n  mol.itp\n", "mol.itp"}, Typed{"3*'x y'\n", "x y"},
        Typed{"12345\n", "12345"}, Typed{"mol.itp\r\n", "mol.itp"}));

// 2049 characters: 40 a, 40 b, then c.
const std::string kLongValue = repeated(40, 'a') + repeated(40, 'b') + repeated(2049 - 80, 'c');

struct LongValue {
  const char* what;
  // Holds no final newline; the test adds it.
  std::string typed;
};

void PrintTo(const LongValue& c, std::ostream* out) {
  *out << c.what;
}

class KeepsTheFirstEightyCharactersOfALongValue : public FreeFormTest,
                                                  public ::testing::WithParamInterface<LongValue> {
};

TEST_P(KeepsTheFirstEightyCharactersOfALongValue, InTheField) {
  fake::setStandardInput(GetParam().typed + "\n");
  // The kept part is 40 a and 40 b, so a shifted start or a stray c from the tail shows up.
  EXPECT_EQ(readConsoleField(), kLongValue.substr(0, 80));
}

// 81 is the first length beyond the field, and 2049 is the longest value accepted; one character
// more ends the run with 59. A quoted value split after 1000 characters counts as one value of
// 2049.
INSTANTIATE_TEST_SUITE_P(Values, KeepsTheFirstEightyCharactersOfALongValue,
                         ::testing::Values(LongValue{"81 characters", kLongValue.substr(0, 81)},
                                           LongValue{"2049 characters", kLongValue},
                                           LongValue{"2049 quoted characters",
                                                     "'" + kLongValue + "'"},
                                           LongValue{"2049 quoted characters over two lines",
                                                     "'" + kLongValue.substr(0, 1000) + "\n" +
                                                         kLongValue.substr(1000) + "'"}),
                         nameOfRow<LongValue>);

class ItemsWithoutValueLeaveTheFieldAsItWas : public FreeFormTest,
                                              public ::testing::WithParamInterface<std::string> {};

TEST_P(ItemsWithoutValueLeaveTheFieldAsItWas, AndTheNextLine) {
  fake::setStandardInput(GetParam() + "next\n");
  // Not even blanks may be stored here.
  EXPECT_EQ(readConsoleField(), std::string(kFieldLength, '\0'));
  EXPECT_EQ(fake::unreadStandardInput(), "next\n");
}

// A comma or slash before any value leaves the item empty, and so does a repeat count with a
// separator right behind its asterisk: in "3* x" the x is not taken. Blank lines before the comma
// are still skipped.
INSTANTIATE_TEST_SUITE_P(Lines, ItemsWithoutValueLeaveTheFieldAsItWas,
                         ::testing::Values(",\n", "/\n", "  , mol.itp\n", "/mol.itp\n", "3*\n",
                                           "3* x\n", "3*\tx\n", "3*,x\n", "3*/x\n", "\n\n,\n"));

TEST_F(FreeFormTest, ReadsAFileUnit) {
  fake::addFile("/work/mol.itp", "; header\n\n  'a b' c\n");
  openUnit(10, "mol.itp", "old");
  std::vector<char> field(5, '\0');
  // Skips the header line without looking at its contents. The next read passes over the blank
  // line, takes 'a b' and drops the c with the rest of its line, so the third read meets the end
  // of the file.
  readFreeFormRecord(10);
  readFreeFormRecord(10, {DataTarget::ofText(field)});
  EXPECT_EQ(std::string(field.begin(), field.end()), "a b  ");
  std::string error = expectSevere([] { readFreeFormRecord(10); }, 24);
  EXPECT_EQ(firstLine(error),
            "rtpentry: severe (24): end-of-file during read, unit 10, file /work/mol.itp\r\r\n");
}

// The program passes one target; several take their values in turn.
struct SeveralTargets {
  std::string typed;
  // Needs four entries, one for each target of the test.
  std::vector<std::string> values;  // "-" marks a target left unchanged
};

void PrintTo(const SeveralTargets& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.typed);
}

class SeveralTargetsTakeSuccessiveValues : public FreeFormTest,
                                           public ::testing::WithParamInterface<SeveralTargets> {};

TEST_P(SeveralTargetsTakeSuccessiveValues, InTurn) {
  const SeveralTargets& c = GetParam();
  fake::setStandardInput(c.typed + "next\n");
  // Filling with dashes makes a target that was never assigned readable as "---", which is what
  // the marker "-" expands to below.
  std::vector<std::vector<char>> fields(4, std::vector<char>(3, '-'));
  readFreeFormRecord(kDefaultInputUnit,
                     {DataTarget::ofText(fields[0]), DataTarget::ofText(fields[1]),
                      DataTarget::ofText(fields[2]), DataTarget::ofText(fields[3])});
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string expected = c.values[i] == "-" ? "---" : c.values[i];
    expected.resize(3, ' ');
    EXPECT_EQ(std::string(fields[i].begin(), fields[i].end()), expected) << "target " << i;
  }
  EXPECT_EQ(fake::unreadStandardInput(), "next\n");
}

// In the first row one comma ends 'b c' and the next leaves the third target empty. A repeat count
// hands its value, or its lack of one, to that many targets: "2*'q' z/" gives q, q and z, and the
// slash ends the statement with the fourth target unchanged. Reading goes on over line ends until
// all targets are served.
INSTANTIATE_TEST_SUITE_P(Lines, SeveralTargetsTakeSuccessiveValues,
                         ::testing::Values(SeveralTargets{"a, 'b c' ,,d\n", {"a", "b c", "-", "d"}},
                                           SeveralTargets{"a\n\nb 'c\nd' e\n",
                                                          {"a", "b", "cd", "e"}},
                                           SeveralTargets{"2*'q' z/\n", {"q", "q", "z", "-"}},
                                           SeveralTargets{"2*,b c\n", {"-", "-", "b", "c"}},
                                           SeveralTargets{"a / b\n", {"a", "-", "-", "-"}}));

// --- Reading without target ---------------------------------------------------

struct Skipped {
  const char* what;
  std::string line;
};

void PrintTo(const Skipped& c, std::ostream* out) {
  *out << c.what;
}

class ReadWithoutTargetConsumesExactlyOneRecord : public FreeFormTest,
                                                  public ::testing::WithParamInterface<Skipped> {};

// Without a target the line is not interpreted. An empty line counts as the record, an open quote
// does not pull in the next line, and "3*x", an error when a value is wanted, passes.
TEST_P(ReadWithoutTargetConsumesExactlyOneRecord, WhateverItHolds) {
  fake::setStandardInput(GetParam().line + "next\n");
  readFreeFormRecord(kDefaultInputUnit);
  EXPECT_EQ(fake::unreadStandardInput(), "next\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadWithoutTargetConsumesExactlyOneRecord,
    ::testing::Values(Skipped{"empty", "\n"}, Skipped{"blanks", "   \n"}, Skipped{"slash", "/\n"},
                      Skipped{"comma", ",\n"}, Skipped{"quote never closed", "'open quote\n"},
                      Skipped{"repeat form", "3*x\n"},
                      Skipped{"9000 characters", repeated(9000) + "\n"},
                      Skipped{"20000 characters and CR LF", repeated(20000) + "\r\n"}),
    nameOfRow<Skipped>);

// --- Failures ---------------------------------------------------------------

struct BadInput {
  const char* what;
  // Used exactly as given, with no line appended, so that a statement can run out of input.
  std::string input;
  bool withTarget;
  int diagnostic;
};

void PrintTo(const BadInput& c, std::ostream* out) {
  *out << c.what;
}

class BadInputEndsTheRunOnTheConsoleUnit : public FreeFormTest,
                                           public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputEndsTheRunOnTheConsoleUnit, WithItsDiagnostic) {
  const BadInput& c = GetParam();
  fake::setStandardInput(c.input);
  std::string error = expectSevere(
      [&c] {
        if (c.withTarget) {
          // The returned field does not matter, as the run is expected to end inside the call.
          readConsoleField();
        } else {
          readFreeFormRecord(kDefaultInputUnit);
        }
      },
      c.diagnostic);
  // Only 24 and 59 are told apart here; a row with another number needs its own message.
  const std::string message =
      c.diagnostic == 24 ? "end-of-file during read" : "list-directed I/O syntax error";
  EXPECT_EQ(firstLine(error), "rtpentry: severe (" + std::to_string(c.diagnostic) +
                                  "): " + message + ", unit -4, file CONIN$\r\r\n");
}

// One character more than the longest value that is accepted.
const std::string kValue2050 = repeated(2050);

// A quote that is never closed reads on to the end of the input and so gives 24, not 59. A line
// starting with Ctrl+Z ends the input even when more lines follow. The length limit counts across
// lines, as 2000 and 50 characters show, and a repeat count is refused when an unquoted value
// directly follows its asterisk.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadInputEndsTheRunOnTheConsoleUnit,
    ::testing::Values(BadInput{"no input at all", "", true, 24},
                      BadInput{"no input, no target", "", false, 24},
                      BadInput{"only blank lines", "\n  \n\t\n", true, 24},
                      BadInput{"Ctrl+Z line", "\x1A\r\n", true, 24},
                      BadInput{"Ctrl+Z after blank lines", "\n\x1A\nmol.itp\n", true, 24},
                      BadInput{"quote never closed", "'mol.itp\nmore\n", true, 24},
                      BadInput{"2050 characters", kValue2050 + "\n", true, 59},
                      BadInput{"2050 quoted characters", "'" + kValue2050 + "'\n", true, 59},
                      BadInput{
                          "2050 quoted over two lines",
                          "'" + kValue2050.substr(0, 2000) + "\n" + kValue2050.substr(2000) + "'\n",
                          true, 59},
                      BadInput{"repeat form before a letter", "3*x\n", true, 59},
                      BadInput{"repeat form before a digit", "12*5\n", true, 59}),
    nameOfRow<BadInput>);

TEST_F(FreeFormTest, ValueBufferThatCannotBeHadEndsTheRun) {
  // The empty first line is for the read that connects the unit; the name is left for the read
  // that must fail.
  fake::setStandardInput("\nmol.itp\n");
  readFreeFormRecord(kDefaultInputUnit);  // connects the unit
  // Failures are addressed by call number, so the calls made so far plus one select the next
  // allocate, the one for the value buffer. Connecting the unit first keeps its own allocations
  // out of the way.
  fake::failOperation("allocate", fake::kNoText, static_cast<int>(countCalls("allocate")) + 1);
  std::string error = expectSevere([] { readConsoleField(); }, 41);
  // Unlike the input errors, this diagnostic names neither unit nor file.
  EXPECT_EQ(firstLine(error), "rtpentry: severe (41): insufficient virtual memory\r\r\n");
}

}  // namespace
}  // namespace recordio
