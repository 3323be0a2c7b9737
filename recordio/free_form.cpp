#include "recordio/free_form.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "recordio/records.h"
#include "recordio/rendering.h"

namespace recordio {
namespace {

// Free-form output records hold at most this many columns, the leading blank
// included; integers take 12 columns.
constexpr std::size_t kLineWidth = 80;
constexpr std::size_t kIntegerWidth = 12;

// The longest value a free-form read accepts.
constexpr std::size_t kValueCapacity = 2049;

// --- Writing --------------------------------------------------------------

// The record being built in the unit's record area, from its first byte.
// Columns are filled strictly one after another, so the area never needs
// blanking in advance.
struct FreeFormOutput {
  Unit& unit;
  std::size_t length = 0;  // columns filled
  bool atRecordStart = true;

  // A text item that is split into records can leave one column more than
  // the line width (a blank and 80 characters); no room is left then.
  std::size_t room() const { return length < kLineWidth ? kLineWidth - length : 0; }
  char* end() const { return unit.area.bytes() + length; }
};

void putLeadingBlank(FreeFormOutput& out) {
  *out.end() = ' ';
  ++out.length;
  out.atRecordStart = false;
}

void copyCharacters(FreeFormOutput& out, std::string_view text) {
  std::memcpy(out.end(), text.data(), text.size());
  out.length += text.size();
}

// Hands the record to the unit and begins the next one.
void putAndBeginRecord(FreeFormOutput& out) {
  if (auto failure = putRecord(out.unit, out.length)) failStatement(out.unit, *failure);
  out.length = 0;
  out.atRecordStart = true;
}

void writeTextItem(FreeFormOutput& out, std::string_view text) {
  const bool holdsCharacters = out.length > 0;
  // 1. A text that fits gets the record's leading blank.
  if (out.atRecordStart && text.size() <= out.room()) putLeadingBlank(out);
  // 2. A text that does not fit behind earlier items starts a new record.
  if (text.size() > out.room() && holdsCharacters) putAndBeginRecord(out);
  // 3. Fill whole records with what does not fit.
  while (text.size() > out.room()) {
    if (out.atRecordStart) putLeadingBlank(out);
    const std::size_t part = out.room();
    copyCharacters(out, text.substr(0, part));
    text.remove_prefix(part);
    putAndBeginRecord(out);
  }
  // 4. The rest stays in the current record.
  if (out.atRecordStart) putLeadingBlank(out);
  copyCharacters(out, text);
}

// The field's own leading blanks take the place of the record's blank.
void writeIntegerItem(FreeFormOutput& out, std::int32_t value) {
  if (out.room() < kIntegerWidth) putAndBeginRecord(out);
  renderInteger(value, static_cast<int>(kIntegerWidth), 1, out.end());
  out.length += kIntegerWidth;
  out.atRecordStart = false;
}

// --- Reading --------------------------------------------------------------

bool isBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}
bool isQuote(char c) {
  return c == '\'' || c == '"';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool endsUndelimitedValue(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\0';
}

// What the input supplies for one target.
enum class Found { value, null, slash };

// The scan of one read statement. `record` is the unit's current record and
// is valid only until the next fetch; a value is copied into `value` as it is
// found.
struct InputScan {
  Unit& unit;
  std::string_view record;
  std::size_t position = 0;
  char* value = nullptr;  // kValueCapacity bytes, held for the statement
  std::size_t valueLength = 0;

  bool atRecordEnd() const { return position >= record.size(); }
  char current() const { return record[position]; }
};

// Gives the value buffer back before the diagnostic ends the run.
[[noreturn]] void failRead(InputScan& in, Diagnostic diagnostic) {
  platform::release(in.value);
  in.value = nullptr;
  failStatement(in.unit, diagnostic);
}

void fetchRecord(InputScan& in) {
  RecordFetch fetched = getRecord(in.unit);
  if (fetched.failure) failRead(in, *fetched.failure);
  in.record = fetched.record;
  in.position = 0;
}

// Skips blanks and tabs, passing over records that hold nothing else, until
// the scan stands on another character.
void skipToNextCharacter(InputScan& in) {
  for (;;) {
    while (!in.atRecordEnd() && isBlankOrTab(in.current())) ++in.position;
    if (!in.atRecordEnd()) return;
    fetchRecord(in);
  }
}

void appendToValue(InputScan& in, char c) {
  if (in.valueLength == kValueCapacity) failRead(in, Diagnostic::listDirectedSyntax);
  in.value[in.valueLength++] = c;
}

// The scan stands on the opening delimiter. The value may go on over record
// boundaries, which add nothing to it; a doubled delimiter stands for one.
Found readQuotedValue(InputScan& in) {
  const char delimiter = in.current();
  ++in.position;
  in.valueLength = 0;
  for (;;) {
    if (in.atRecordEnd()) {
      fetchRecord(in);  // the part found so far is already in the buffer
      continue;
    }
    const char c = in.current();
    ++in.position;
    if (c == delimiter) {
      if (in.atRecordEnd() || in.current() != delimiter) return Found::value;
      ++in.position;
    }
    appendToValue(in, c);
  }
}

Found readUndelimitedValue(InputScan& in) {
  std::size_t end = in.position;
  while (end < in.record.size() && !endsUndelimitedValue(in.record[end])) ++end;
  const std::size_t length = end - in.position;
  if (length > kValueCapacity) failRead(in, Diagnostic::listDirectedSyntax);
  std::memcpy(in.value, in.record.data() + in.position, length);
  in.valueLength = length;
  in.position = end;
  return Found::value;
}

// The scan stands on the character after "r*".
Found readRepeatedItem(InputScan& in) {
  if (in.atRecordEnd()) return Found::null;
  const char c = in.current();
  if (isBlankOrTab(c) || c == ',') return Found::null;
  if (c == '/') return Found::slash;
  if (isQuote(c)) return readQuotedValue(in);
  failRead(in, Diagnostic::listDirectedSyntax);
}

// Finds the next item and classifies it. `repeatCount` receives the r of a
// repeat form, 1 otherwise.
Found findItem(InputScan& in, std::uint32_t& repeatCount) {
  repeatCount = 1;
  const char first = in.current();
  if (first == '/') return Found::slash;
  if (first == ',') {
    ++in.position;
    return Found::null;
  }
  if (isQuote(first)) return readQuotedValue(in);
  if (isDigit(first)) {
    std::size_t end = in.position;
    std::uint64_t count = 0;
    for (; end < in.record.size() && isDigit(in.record[end]); ++end) {
      count = std::min<std::uint64_t>(count * 10 + static_cast<std::uint64_t>(in.record[end] - '0'),
                                      UINT32_MAX);
    }
    if (end < in.record.size() && in.record[end] == '*') {
      in.position = end + 1;
      repeatCount = std::max<std::uint32_t>(static_cast<std::uint32_t>(count), 1);
      return readRepeatedItem(in);
    }
  }
  return readUndelimitedValue(in);
}

// Number targets are not read free-form by this program; they keep their
// values like a null item, so that later targets still get later values.
void assignValue(const DataTarget& target, const InputScan& in) {
  if (target.kind != DataKind::text) return;
  const std::size_t copied = std::min(target.text.size(), in.valueLength);
  std::memcpy(target.text.data(), in.value, copied);
  std::memset(target.text.data() + copied, ' ', target.text.size() - copied);
}

}  // namespace

void writeFreeFormRecord(std::int32_t unit, std::initializer_list<DataItem> items) {
  Unit& target = beginStatement(unit, Direction::write);
  // A split text can fill one column beyond the line width; the CR LF
  // comes behind it.
  if (!target.area.reserve(kLineWidth + 1 + kRoomBehindRecord))
    failStatement(target, Diagnostic::outputOverflowsRecord);
  FreeFormOutput out{target, 0, true};
  for (const DataItem& item : items) {
    switch (item.kind) {
      case DataKind::text:
        writeTextItem(out, item.text);
        break;
      case DataKind::integer:
        writeIntegerItem(out, item.integer);
        break;
      case DataKind::real:
        break;  // the program writes no reals free-form
    }
  }
  if (out.length == 0) putLeadingBlank(out);
  if (auto failure = putRecord(target, out.length)) failStatement(target, *failure);
  releaseUnit(target);
}

void readFreeFormRecord(std::int32_t unit, std::initializer_list<DataTarget> targets) {
  Unit& source = beginStatement(unit, Direction::read);
  InputScan in{source, {}, 0, nullptr, 0};
  if (targets.size() != 0) {
    in.value = static_cast<char*>(platform::allocate(kValueCapacity));
    if (in.value == nullptr) failStatement(source, Diagnostic::insufficientMemory);
  }
  fetchRecord(in);

  Found repeated = Found::null;
  std::uint32_t repeatsLeft = 0;  // targets that still take the repeated item
  bool afterItem = false;         // a following comma only separates
  for (const DataTarget& target : targets) {
    Found found = repeated;
    if (repeatsLeft > 0) {
      --repeatsLeft;
    } else {
      skipToNextCharacter(in);
      if (afterItem && in.current() == ',') {
        ++in.position;
        skipToNextCharacter(in);
      }
      const bool commaItem = in.current() == ',';
      std::uint32_t repeatCount = 1;
      found = findItem(in, repeatCount);
      repeated = found;
      repeatsLeft = repeatCount - 1;
      afterItem = !commaItem;
    }
    if (found == Found::slash) break;
    if (found == Found::value) assignValue(target, in);
  }

  platform::release(in.value);
  releaseUnit(source);
}

}  // namespace recordio
