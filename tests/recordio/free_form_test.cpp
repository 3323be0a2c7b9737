#include "recordio/free_form.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fake.h"
#include "recordio/connection.h"
#include "recordio/records.h"

namespace recordio {
namespace {

namespace fake = platform::fake;

constexpr std::size_t kFieldLength = 80;

class FreeFormTest : public ::testing::Test {
 protected:
  // Units first: the fake's reset frees every block, the units' included.
  void SetUp() override {
    resetUnitsForTesting();
    fake::reset();
  }
  void TearDown() override { resetUnitsForTesting(); }
};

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
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string repeated(std::size_t count, char c = 'x') {
  return std::string(count, c);
}

// `value` padded with blanks to the file name field's length.
std::string padded(const std::string& value) {
  return value + std::string(kFieldLength - value.size(), ' ');
}

// Reads one line of console input into a field of 80 zero bytes, as the
// file-name dialogue does before its first read.
std::string readConsoleField() {
  std::vector<char> field(kFieldLength, '\0');
  readFreeFormRecord(kDefaultInputUnit, {DataTarget::ofText(field)});
  return std::string(field.begin(), field.end());
}

std::size_t countCalls(std::string_view operation) {
  std::string log = fake::callLog();
  std::size_t count = 0;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    if (std::string_view(log).substr(start, end - start) == operation) ++count;
    start = end + 1;
  }
  return count;
}

std::string firstLine(const std::string& bytes) {
  return bytes.substr(0, bytes.find('\n') + 1);
}

// Runs `statement`, expects it to end the run with the severe diagnostic
// `number` and returns the diagnostic's line.
template <typename Statement>
std::string expectSevere(Statement statement, int number) {
  try {
    statement();
    ADD_FAILURE() << "the run did not end";
    return {};
  } catch (const fake::ExitCalled& exit) {
    EXPECT_EQ(exit.status, 0xC0000000u | static_cast<std::uint32_t>(number));
  }
  // Every unit is closed by the end of the run; nothing of the statement,
  // its value buffer included, may be left behind.
  EXPECT_EQ(fake::outstandingAllocations(), 0u);
  return fake::standardError();
}

// --- Writing --------------------------------------------------------------

TEST_F(FreeFormTest, WritesItemsBehindOneLeadingBlank) {
  struct Case {
    const char* what;
    void (*write)();
    std::string expected;
  };
  // Texts live in function statics so that the captureless writers reach them.
  static const std::string kText70 = repeated(70), kText67 = repeated(67);
  const Case cases[] = {
      {"no items: one blank", [] { writeConsole({}); }, records({" "})},
      {"prompt", [] { writeConsole({text("Input filename")}); }, records({" Input filename"})},
      {"79 characters fill the line", [] { writeConsole({text(repeated(79))}); },
       records({" " + repeated(79)})},
      {"80 characters: 79 then 1, each behind a blank", [] { writeConsole({text(repeated(80))}); },
       records({" " + repeated(79), " x"})},
      {"200 characters", [] { writeConsole({text(repeated(200))}); },
       records({" " + repeated(79), " " + repeated(79), " " + repeated(42)})},
      {"text then integer join directly",
       [] {
         writeConsole({text("Number of atoms is "), integer(24)});
       },
       records({" Number of atoms is           24"})},
      {"integer then text join directly",
       [] {
         writeConsole({integer(7), text("x")});
       },
       records({"           7x"})},
      {"title around a name with trailing blanks",
       [] {
         writeConsole({text("[ "), text("MOL  "), text(" ]")});
       },
       records({" [ MOL   ]"})},
      {"text's own blank follows the leading one", [] { writeConsole({text(" [ atoms ]")}); },
       records({"  [ atoms ]"})},
      {"lowest integer fills its field", [] { writeConsole({integer(-2147483648)}); },
       records({" -2147483648"})},
      {"zero", [] { writeConsole({integer(0)}); }, records({"           0"})},
      {"integer fits exactly in the last 12 columns",
       [] {
         writeConsole({text(kText67), integer(5)});
       },
       records({" " + kText67 + "           5"})},
      {"integer finding 9 columns starts a record at column 1",
       [] {
         writeConsole({text(kText70), integer(-5)});
       },
       records({" " + kText70, "          -5"})},
      {"text longer than the room left starts a record",
       [] {
         writeConsole({text("abc"), text(repeated(78))});
       },
       records({" abc", " " + repeated(78)})},
      {"text exactly as long as the room left joins",
       [] {
         writeConsole({text("abc"), text(repeated(76))});
       },
       records({" abc" + repeated(76)})},
      // The blank of a fresh record is put only when the text fits behind it,
      // so a text of exactly 80 in a fresh record gives 81 columns.
      {"80 characters after a held text take 81 columns",
       [] {
         writeConsole({text("a"), text(repeated(80))});
       },
       records({" a", " " + repeated(80)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.write();
    EXPECT_EQ(fake::standardOutput(), c.expected);
  }
}

TEST_F(FreeFormTest, WritesToAFileUnit) {
  openUnit(15, "result.rtp", "replace");
  writeFreeFormRecord(15, {text("[ "), text("MOL  "), text(" ]")});
  writeFreeFormRecord(15, {text(" [ atoms ]")});
  EXPECT_EQ(fake::fileContents("/work/result.rtp"), records({" [ MOL   ]", "  [ atoms ]"}));
}

TEST_F(FreeFormTest, FailedWriteEndsTheRunAfterTheRecordsBeforeIt) {
  fake::failOperation("writeFile", fake::kDiskFull, 2);
  std::string error = expectSevere([] { writeConsole({text(repeated(100))}); }, 38);
  EXPECT_EQ(fake::standardOutput(), records({" " + repeated(79)}));
  const std::string expected =
      "rtpentry: Fake: disk full.\r\r\n"
      "rtpentry: severe (38): error during write, unit -1, file CONOUT$\r\r\n";
  EXPECT_EQ(error.substr(0, expected.size()), expected);
}

// Console lines, titles and skipped input records must not cost an
// allocation each.
TEST_F(FreeFormTest, RecordsAfterTheFirstAllocateNothing) {
  fake::setStandardInput(repeated(100, '\n'));
  writeConsole({});
  readFreeFormRecord(kDefaultInputUnit);
  const std::size_t allocations = countCalls("allocate") + countCalls("reallocate");
  for (int i = 0; i < 50; ++i) {
    writeConsole({text("Number of atoms is "), integer(i)});
    readFreeFormRecord(kDefaultInputUnit);
  }
  EXPECT_EQ(countCalls("allocate") + countCalls("reallocate"), allocations);
}

// --- Reading a value --------------------------------------------------------

TEST_F(FreeFormTest, AssignsTheFirstValueOfTheTypedLines) {
  struct Case {
    std::string typed;
    std::string value;
  };
  const Case cases[] = {
      {"mol.itp\n", "mol.itp"},
      {"  C:\\work\\mol.itp  \n", "C:\\work\\mol.itp"},
      {"C:\\My Files\\mol.itp\n", "C:\\My"},
      {"C:/work/mol.itp\n", "C:"},
      {"mol.itp,other\n", "mol.itp"},
      {"\tmol.itp\tother\n", "mol.itp"},
      {std::string("mol\0itp\n", 8), "mol"},
      {"(T).F 12 3\n", "(T).F"},
      {"123/4\n", "123"},
      {"'C:\\My Files\\mol.itp'\n", "C:\\My Files\\mol.itp"},
      {"\"a, b/c\"\n", "a, b/c"},
      {"'It''s'\n", "It's"},
      {"\"say \"\"hi\"\"\"\n", "say \"hi\""},
      {"'ab'cd\n", "ab"},
      {"''\n", ""},
      {"'first\nsecond'\n", "firstsecond"},
      {"'first\n\n'\n", "first"},
      {"\n   \n\t\n  mol.itp\n", "mol.itp"},
      {"3*'x y'\n", "x y"},
      {"12345\n", "12345"},
      {"mol.itp\r\n", "mol.itp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetUp();
    fake::setStandardInput(c.typed + "next\n");
    EXPECT_EQ(readConsoleField(), padded(c.value));
    EXPECT_EQ(fake::unreadStandardInput(), "next\n");
  }
}

TEST_F(FreeFormTest, KeepsTheFirstEightyCharactersOfALongValue) {
  const std::string value = repeated(40, 'a') + repeated(40, 'b') + repeated(2049 - 80, 'c');
  const std::string typed[] = {value.substr(0, 81), value, "'" + value + "'",
                               "'" + value.substr(0, 1000) + "\n" + value.substr(1000) + "'"};
  for (const std::string& line : typed) {
    SCOPED_TRACE(line.size());
    SetUp();
    fake::setStandardInput(line + "\n");
    EXPECT_EQ(readConsoleField(), value.substr(0, 80));
  }
}

TEST_F(FreeFormTest, ItemsWithoutValueLeaveTheFieldAsItWas) {
  const std::string typed[] = {",\n",    "/\n",     "  , mol.itp\n", "/mol.itp\n", "3*\n",
                               "3* x\n", "3*\tx\n", "3*,x\n",        "3*/x\n",     "\n\n,\n"};
  for (const std::string& line : typed) {
    SCOPED_TRACE(line);
    SetUp();
    fake::setStandardInput(line + "next\n");
    EXPECT_EQ(readConsoleField(), std::string(kFieldLength, '\0'));
    EXPECT_EQ(fake::unreadStandardInput(), "next\n");
  }
}

TEST_F(FreeFormTest, ReadsAFileUnit) {
  fake::addFile("/work/mol.itp", "; header\n\n  'a b' c\n");
  openUnit(10, "mol.itp", "old");
  std::vector<char> field(5, '\0');
  readFreeFormRecord(10);
  readFreeFormRecord(10, {DataTarget::ofText(field)});
  EXPECT_EQ(std::string(field.begin(), field.end()), "a b  ");
  std::string error = expectSevere([] { readFreeFormRecord(10); }, 24);
  EXPECT_EQ(firstLine(error),
            "rtpentry: severe (24): end-of-file during read, unit 10, file /work/mol.itp\r\r\n");
}

// The program passes one target; several take their values in turn.
TEST_F(FreeFormTest, SeveralTargetsTakeSuccessiveValues) {
  struct Case {
    std::string typed;
    std::vector<std::string> values;  // "-" marks a target left unchanged
  };
  const Case cases[] = {
      {"a, 'b c' ,,d\n", {"a", "b c", "-", "d"}}, {"a\n\nb 'c\nd' e\n", {"a", "b", "cd", "e"}},
      {"2*'q' z/\n", {"q", "q", "z", "-"}},       {"2*,b c\n", {"-", "-", "b", "c"}},
      {"a / b\n", {"a", "-", "-", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetUp();
    fake::setStandardInput(c.typed + "next\n");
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
}

// --- Reading without target ---------------------------------------------------

TEST_F(FreeFormTest, ReadWithoutTargetConsumesExactlyOneRecord) {
  const std::string lines[] = {"\n",
                               "   \n",
                               "/\n",
                               ",\n",
                               "'open quote\n",
                               "3*x\n",
                               repeated(9000) + "\n",
                               repeated(20000) + "\r\n"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 20));
    SetUp();
    fake::setStandardInput(line + "next\n");
    readFreeFormRecord(kDefaultInputUnit);
    EXPECT_EQ(fake::unreadStandardInput(), "next\n");
  }
}

// --- Failures ---------------------------------------------------------------

TEST_F(FreeFormTest, BadInputEndsTheRunOnTheConsoleUnit) {
  struct Case {
    const char* what;
    std::string input;
    bool withTarget;
    int diagnostic;
  };
  const std::string value2050 = repeated(2050);
  const Case cases[] = {
      {"no input at all", "", true, 24},
      {"no input, no target", "", false, 24},
      {"only blank lines", "\n  \n\t\n", true, 24},
      {"Ctrl+Z line", "\x1A\r\n", true, 24},
      {"Ctrl+Z after blank lines", "\n\x1A\nmol.itp\n", true, 24},
      {"quote never closed", "'mol.itp\nmore\n", true, 24},
      {"2050 characters", value2050 + "\n", true, 59},
      {"2050 quoted characters", "'" + value2050 + "'\n", true, 59},
      {"2050 quoted over two lines",
       "'" + value2050.substr(0, 2000) + "\n" + value2050.substr(2000) + "'\n", true, 59},
      {"repeat form before a letter", "3*x\n", true, 59},
      {"repeat form before a digit", "12*5\n", true, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fake::setStandardInput(c.input);
    std::string error = expectSevere(
        [&c] {
          if (c.withTarget) {
            readConsoleField();
          } else {
            readFreeFormRecord(kDefaultInputUnit);
          }
        },
        c.diagnostic);
    const std::string message =
        c.diagnostic == 24 ? "end-of-file during read" : "list-directed I/O syntax error";
    EXPECT_EQ(firstLine(error), "rtpentry: severe (" + std::to_string(c.diagnostic) +
                                    "): " + message + ", unit -4, file CONIN$\r\r\n");
  }
}

TEST_F(FreeFormTest, ValueBufferThatCannotBeHadEndsTheRun) {
  fake::setStandardInput("\nmol.itp\n");
  readFreeFormRecord(kDefaultInputUnit);  // connects the unit
  fake::failOperation("allocate", fake::kNoText, static_cast<int>(countCalls("allocate")) + 1);
  std::string error = expectSevere([] { readConsoleField(); }, 41);
  EXPECT_EQ(firstLine(error), "rtpentry: severe (41): insufficient virtual memory\r\r\n");
}

}  // namespace
}  // namespace recordio
