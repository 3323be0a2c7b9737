// Topologies cut short, as a download or copy that stopped leaves them,
// through the whole program over the fake platform.
//
// A cut topology must never pass for a whole one: every cut gives either
// the complete entry with status 0 (the cut fell behind everything the pass
// reads) or diagnostic 24 on unit 10, with result.rtp holding the entry's
// first records, each as the whole topology gives it. The line the cut fell
// in ends without LF: it is what is left of a record, and nothing is
// converted or written from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/dialogue.h"
#include "platform/fake.h"
#include "recordio/run.h"
#include "recordio/unit_table.h"
#include "tests/support/exit_status.h"

namespace {

namespace fake = platform::fake;

const std::string kTopologyPath = "/work/mol.itp";
const std::string kResultPath = "/work/result.rtp";
constexpr std::uint32_t kEndOfFileStatus = 0xC0000018;
const std::string kEndOfFileLine =
    "rtpentry: severe (24): end-of-file during read, unit 10, file /work/mol.itp\r\r\n";

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct SessionEnd {
  std::uint32_t status = 0;
  std::string firstErrorLine;  // with its CR CR LF
  std::string result;
};

// The program's session on `topology`, named at the prompt. `piece` > 0
// makes the topology a FIFO whose writer sends pieces of that size.
SessionEnd convert(const std::string& topology, std::size_t piece = 0) {
  recordio::resetUnitsForTesting();
  fake::reset();
  if (piece) {
    fake::addPipe(kTopologyPath, topology, piece);
  } else {
    fake::addFile(kTopologyPath, topology);
  }
  fake::setStandardInput("mol.itp\n\n");
  SessionEnd end;
  end.status = testing_support::exitStatusOf([] {
                 recordio::beginRun();
                 conversion::runConsoleDialogue();
                 recordio::endRun(0);
               }).value_or(0xFFFFFFFF);
  const std::string error = fake::standardError();
  end.firstErrorLine = error.substr(0, error.find('\n') + 1);
  if (fake::hasFile(kResultPath)) end.result = fake::fileContents(kResultPath);
  recordio::resetUnitsForTesting();
  fake::reset();
  return end;
}

// The records of a result, each with its CR LF; a last one without it is
// kept as it is.
std::vector<std::string> recordsOf(const std::string& result) {
  std::vector<std::string> records;
  for (std::size_t start = 0; start < result.size();) {
    std::size_t end = result.find("\r\n", start);
    end = end == std::string::npos ? result.size() : end + 2;
    records.push_back(result.substr(start, end - start));
    start = end;
  }
  return records;
}

// Empty when the session on the topology cut after `length` bytes ended as
// a cut must end (see the top of the file): its result a prefix of the
// whole one, made of whole records. Otherwise what is wrong.
std::string faultOfCut(const std::string& topology, std::size_t length,
                       const std::vector<std::string>& full) {
  const SessionEnd end = convert(topology.substr(0, length));
  const std::vector<std::string> records = recordsOf(end.result);
  if (end.status == 0) {
    return records == full ? ""
                           : "status 0 with " + std::to_string(records.size()) + " of " +
                                 std::to_string(full.size()) + " records";
  }
  if (end.status != kEndOfFileStatus || end.firstErrorLine != kEndOfFileLine)
    return "status " + std::to_string(end.status) + ", " + end.firstErrorLine;
  if (!end.result.empty() && !end.result.ends_with("\r\n")) return "a torn last record";
  if (records.size() > full.size()) return "more records than the whole entry";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i] != full[i])
      return "record " + std::to_string(i + 1) + " is \"" + records[i] + "\", expected \"" +
             full[i] + "\"";
  }
  return "";
}

// The example and every .itp of the shared real topologies, each as it is
// (LF) and with CR LF line ends.
struct Topology {
  std::string name;
  std::filesystem::path path;
  bool crLf = false;

  std::string text() const {
    const std::string lf = readText(path);
    if (!crLf) return lf;
    std::string converted;
    for (char c : lf) {
      if (c == '\n') converted += '\r';
      converted += c;
    }
    return converted;
  }
};

void PrintTo(const Topology& topology, std::ostream* out) {
  *out << topology.name;
}

std::vector<Topology> topologies() {
  std::vector<Topology> found = {
      {"ethanol", std::filesystem::path(RTPENTRY_EXAMPLES_DIR) / "ethanol.itp"}};
  const std::filesystem::path shared =
      std::filesystem::path(RTPENTRY_SHARED_DIR) / "testdata/prodrg";
  std::vector<std::filesystem::path> real;
  if (std::filesystem::is_directory(shared)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(shared)) {
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (entry.is_regular_file() && extension == ".itp") real.push_back(entry.path());
    }
  }
  std::sort(real.begin(), real.end());
  for (const auto& path : real) {
    // The folder names the molecule: "josoga2-unk44" gives "josoga2".
    std::string name = path.parent_path().filename().string();
    found.push_back({name.substr(0, name.find('-')), path});
  }
  const std::size_t lf = found.size();
  for (std::size_t i = 0; i < lf; ++i) {
    Topology withCrLf = found[i];
    withCrLf.name += "CrLf";
    withCrLf.crLf = true;
    found.push_back(withCrLf);
  }
  return found;
}

class EveryCut : public ::testing::TestWithParam<Topology> {
 protected:
  // Checks the cuts after `first` to `last` bytes; the uncut topology is
  // the whole entry.
  void sweep(std::size_t first, std::size_t last) {
    const std::string topology = GetParam().text();
    ASSERT_FALSE(topology.empty()) << GetParam().path;
    const SessionEnd whole = convert(topology);
    ASSERT_EQ(whole.status, 0u) << whole.firstErrorLine;
    const std::vector<std::string> full = recordsOf(whole.result);
    int faults = 0;
    for (std::size_t length = first; length <= std::min(last, topology.size()); ++length) {
      const std::string fault = faultOfCut(topology, length, full);
      if (!fault.empty() && ++faults <= 5)
        ADD_FAILURE() << "cut after " << length << " of " << topology.size() << " bytes: " << fault;
    }
    EXPECT_EQ(faults, 0);
  }
};

// The last 400 bytes hold the dihedrals and the end of the angles. The
// sweep of every byte takes a second, ten under the sanitizers: it has the
// label long.
TEST_P(EveryCut, InTheLast400BytesEndsWholeOrWith24) {
  const std::size_t size = GetParam().text().size();
  sweep(size - std::min<std::size_t>(size, 400), size);
}

TEST_P(EveryCut, EndsWholeOrWith24) {
  sweep(0, GetParam().text().size());
}

INSTANTIATE_TEST_SUITE_P(Topologies, EveryCut, ::testing::ValuesIn(topologies()),
                         [](const auto& info) { return info.param.name; });

TEST(CutTopologies, TheRealTopologiesAreThere) {
  if (topologies().size() == 2) GTEST_SKIP() << "no shared test data: the example alone is cut";
}

// The end of the data, case by case, on the example, read from a file and
// from a FIFO: the ends that a whole file has stay as they were; a last
// line without LF that the pass reads, a data record or the empty line
// that ends the section, is a cut.
struct Ending {
  const char* name;
  std::string topology;
  std::uint32_t status;
  std::size_t records;  // of the whole entry, from its start
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

const std::string kExample = readText(std::filesystem::path(RTPENTRY_EXAMPLES_DIR) / "ethanol.itp");
// The example up to the LF of its one dihedral line, without the empty line
// that ends the section and the file.
const std::string kUpToTheDihedral = kExample.substr(0, kExample.size() - 1);
// Where the dihedral line starts.
const std::size_t kDihedralStart = kUpToTheDihedral.rfind('\n', kUpToTheDihedral.size() - 2) + 1;

// The example cut just before the LF that ends `line`.
std::string upTo(const std::string& line) {
  return kExample.substr(0, kExample.find(line) + line.size());
}

class DihedralsEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(DihedralsEnding, GivesItsStatusAndRecords) {
  const Ending& c = GetParam();
  const std::vector<std::string> full = recordsOf(convert(kExample).result);
  ASSERT_EQ(full.size(), 16u);
  const std::vector<std::string> expected(full.begin(),
                                          full.begin() + static_cast<std::ptrdiff_t>(c.records));
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(piece ? "a FIFO in pieces of " + std::to_string(piece) : "a file");
    const SessionEnd end = convert(c.topology, piece);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.firstErrorLine, c.status ? kEndOfFileLine : "");
    EXPECT_EQ(recordsOf(end.result), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Example, DihedralsEnding,
    ::testing::Values(
        // Whole files, as before.
        Ending{"anEmptyLastLine", kUpToTheDihedral + "\n", 0, 16},
        Ending{"anEmptyLastLineWithCrLf", kUpToTheDihedral + "\r\n", 0, 16},
        Ending{"aLineWithoutLfAfterTheSection", kUpToTheDihedral + "\n; more", 0, 16},
        // A record without LF at the end of the data is what a cut left of
        // it: nothing of it is converted or written, neither the dihedral
        // nor the dihedrals title it would have brought.
        Ending{"theDihedralWithoutLf", kUpToTheDihedral.substr(0, kUpToTheDihedral.size() - 1),
               kEndOfFileStatus, 14},
        // Elsewhere too: the bonds up to the one without LF.
        Ending{"aBondWithoutLf",
               upTo("   3   4   2    0.100  15700000.0    0.100  15700000.0 ;   OAC  HAD   "),
               kEndOfFileStatus, 9},
        // The cuts: what is left of the dihedral line before its first atom
        // field, or of the empty line's CR LF. Nothing of them is written.
        Ending{"cutAfterOneBlank", kExample.substr(0, kDihedralStart + 1), kEndOfFileStatus, 14},
        Ending{"cutBehindTheTag", kExample.substr(0, kExample.find("; dih") + 5), kEndOfFileStatus,
               14},
        Ending{"cutInsideTheLastCrLf", kUpToTheDihedral + "\r", kEndOfFileStatus, 16},
        // Blanks without LF cannot be told from a dihedral line cut after
        // its first blanks.
        Ending{"blanksWithoutLf", kUpToTheDihedral + "     ", kEndOfFileStatus, 16}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
