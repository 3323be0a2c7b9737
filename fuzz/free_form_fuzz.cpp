// The free-form value reader on arbitrary console input: readFreeFormRecord
// with text targets as the file-name dialogue uses it, then reads without
// targets until the input ends.
//
// Input: byte 0 chooses the kind of standard input (bits 0-1: terminal,
// file, pipe) and the number of targets (bits 2-3: 1 to 3, the first the
// 80-byte file-name field); bytes 1.. are standard input.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_session.h"
#include "recordio/data_item.h"
#include "recordio/free_form.h"

namespace {

using recordio::DataTarget;
namespace fake = platform::fake;

constexpr platform::HandleKind kKinds[] = {platform::HandleKind::character,
                                           platform::HandleKind::disk, platform::HandleKind::other};

// The longest value a free-form read takes; a longer one is a syntax error.
constexpr std::size_t kLongestValue = 2049;

bool endsUndelimitedValue(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\0';
}

// The value of a first record that starts, after blanks and tabs, with an
// undelimited value that is not a repeat count; nothing when it does not.
std::optional<std::string> plainFirstValue(std::string_view input) {
  const std::size_t lf = input.find('\n');
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view record = input.substr(0, lf);
  if (record.ends_with('\r')) record.remove_suffix(1);
  if (record == "\x1A") return std::nullopt;
  const std::size_t start = record.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  const char first = record[start];
  if (first == '\'' || first == '"' || first == ',' || first == '/' || first == '\0' ||
      (first >= '0' && first <= '9'))
    return std::nullopt;
  std::size_t end = start;
  while (end < record.size() && !endsUndelimitedValue(record[end])) ++end;
  if (end - start > kLongestValue) return std::nullopt;
  return std::string(record.substr(start, end - start));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzzing::startSession();
  const std::string_view input = fuzzing::textOf(data + 1, size - 1);
  fake::setStandardInput(std::string(input), kKinds[(data[0] & 3) % 3]);
  const int targets = 1 + ((data[0] >> 2) & 3) % 3;

  char fileName[80] = {};
  char second[5] = {'a', 'b', 'c', 'd', 'e'};
  char third[12] = {};
  bool firstStatementDone = false;
  auto status = testing_support::exitStatusOf([&] {
    auto name = DataTarget::ofText(std::span<char>(fileName));
    auto other = DataTarget::ofText(std::span<char>(second));
    auto last = DataTarget::ofText(std::span<char>(third));
    if (targets == 1) recordio::readFreeFormRecord(-4, {name});
    if (targets == 2) recordio::readFreeFormRecord(-4, {name, other});
    if (targets == 3) recordio::readFreeFormRecord(-4, {name, other, last});
    firstStatementDone = true;
    for (;;) recordio::readFreeFormRecord(-4);
  });
  status = fuzzing::finishSession(status);
  FUZZ_CHECK(status == recordio::severeStatus(recordio::Diagnostic::endOfFile) ||
             status == recordio::severeStatus(recordio::Diagnostic::listDirectedSyntax));

  // The first target takes its value before the later ones are looked for.
  if (const auto value = plainFirstValue(input)) {
    FUZZ_CHECK(firstStatementDone || targets > 1);
    std::string expected = value->substr(0, sizeof fileName);
    expected.resize(sizeof fileName, ' ');
    FUZZ_CHECK(std::string_view(fileName, sizeof fileName) == expected);
  }
  return 0;
}
