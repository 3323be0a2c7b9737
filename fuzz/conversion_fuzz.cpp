// The whole program over the fake platform on an arbitrary input topology:
// the dialogue names it, the conversion runs, the run ends as main ends it.
//
// Whatever the input, the run ends (normally or with a diagnostic), leaves
// nothing allocated or open, and result.rtp is made of whole CR LF records
// in the order and layouts of a residue entry, with every section's title
// when the run ended normally.
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/dialogue.h"
#include "fuzz/fuzz_session.h"

namespace {

namespace fake = platform::fake;

// Where the result stands, record by record.
enum class Section { start, header, atoms, bonds, angles, impropers, dihedrals };

// Checks that `record` may follow in `section` and moves on.
void follow(Section& section, std::string_view record) {
  auto title = [&](std::string_view text, Section from, Section to) {
    if (record != text) return false;
    FUZZ_CHECK(section == from);
    section = to;
    return true;
  };
  if (section == Section::start) {
    FUZZ_CHECK(record.size() == 10 && record.starts_with(" [ ") && record.ends_with(" ]"));
    section = Section::header;
    return;
  }
  if (title("  [ atoms ]", Section::header, Section::atoms) ||
      title("  [ bonds ]", Section::atoms, Section::bonds) ||
      title("  [ angles ]", Section::bonds, Section::angles) ||
      title("  [ impropers ]", Section::angles, Section::impropers) ||
      title("  [ dihedrals ]", Section::impropers, Section::dihedrals))
    return;
  // Data records have the length of their layout; impropers may follow
  // the dihedrals' title.
  switch (section) {
    case Section::atoms:
      FUZZ_CHECK(record.size() == 29);
      return;
    case Section::bonds:
      FUZZ_CHECK(record.size() == 33);
      return;
    case Section::angles:
      FUZZ_CHECK(record.size() == 39);
      return;
    case Section::impropers:
      FUZZ_CHECK(record.size() == 40);
      return;
    case Section::dihedrals:
      FUZZ_CHECK(record.size() == 40 || record.size() == 50);
      return;
    default:
      FUZZ_CHECK(section != Section::header);  // data before the atoms' title
  }
}

// Splits `text` into records at CR LF; every LF must end one.
Section checkRecords(const std::string& text) {
  Section section = Section::start;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    FUZZ_CHECK(lf != std::string::npos && lf > start && text[lf - 1] == '\r');
    follow(section, std::string_view(text).substr(start, lf - 1 - start));
    start = lf + 1;
  }
  return section;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::startSession();
  fake::addFile("/work/mol.itp", std::string(fuzzing::textOf(data, size)));
  fake::setStandardInput("mol.itp\n\n");
  auto status = testing_support::exitStatusOf([] {
    recordio::beginRun();
    conversion::runConsoleDialogue();
  });
  status = fuzzing::finishSession(status);

  const std::string result = fake::fileContents("/work/result.rtp");
  const Section reached = checkRecords(result);
  const std::string console = fake::standardOutput();
  if (status == 0) {
    // The dihedrals' title is missing only when the record that ends the
    // section is an improper and no proper dihedral came before it.
    FUZZ_CHECK(reached == Section::dihedrals || reached == Section::impropers);
    FUZZ_CHECK(console.ends_with(" Press any key to exit\r\n"));
    FUZZ_CHECK(fake::standardError().empty());
  } else {
    // Only the input topology can fail: it ended early or held a number
    // that cannot be read.
    FUZZ_CHECK(status == recordio::severeStatus(recordio::Diagnostic::endOfFile) ||
               status == recordio::severeStatus(recordio::Diagnostic::inputConversion));
    FUZZ_CHECK(fake::standardError().find(", unit 10, file /work/mol.itp\r\r\n") !=
               std::string::npos);
  }
  return 0;
}
