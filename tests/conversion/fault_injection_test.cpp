// A failure at every platform call of a whole session.
//
// The session is the program's own: the dialogue and the conversion of a
// real-size topology over the fake platform, ended by endRun as main ends
// it. It runs once without failures to learn its calls; then, for each call,
// once for each error that call can meet. Every run must end as that failure
// requires: the diagnostic the record layer names for it (number, unit,
// file, the platform's error line), the exit status, result.rtp holding
// exactly the records written before the failure, the console holding
// exactly its lines written before it, and nothing left allocated or open.
// A failure that changes nothing must leave the complete run; a read of the
// topology that reports its end must leave the run on the topology cut there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/dialogue.h"
#include "platform/fake.h"
#include "recordio/connection.h"
#include "recordio/diagnostics.h"
#include "recordio/records.h"
#include "recordio/run.h"

namespace {

namespace fake = platform::fake;
using platform::ErrorCode;
using recordio::Diagnostic;
using recordio::severeStatus;

const std::string kTopologyPath = "/work/mol.itp";
const std::string kResultPath = "/work/result.rtp";
const std::string kDialogue = "mol.itp\n\n";

// The real topologies, or the example when the shared test data is absent.
// Their block boundaries fall in different sections.
struct Topology {
  const char* name;
  std::string text;
};

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const std::vector<Topology>& topologies() {
  static const std::vector<Topology> all = [] {
    const std::filesystem::path shared =
        std::filesystem::path(RTPENTRY_SHARED_DIR) / "testdata/prodrg";
    std::vector<Topology> found;
    for (const char* name : {"josoga2-unk44", "surabhilata-unk34"}) {
      if (std::filesystem::exists(shared / name / "DRGGMX.ITP"))
        found.push_back({name, readText(shared / name / "DRGGMX.ITP")});
    }
    if (found.empty())
      found.push_back(
          {"ethanol", readText(std::filesystem::path(RTPENTRY_EXAMPLES_DIR) / "ethanol.itp")});
    return found;
  }();
  return all;
}

struct SessionEnd {
  std::optional<std::uint32_t> status;  // nothing: the session returned without ending the run
  std::string console;
  std::string error;
  std::optional<std::string> result;  // nothing: no result file
  std::string callLog;
  std::size_t allocations = 0;
  std::size_t openHandles = 0;
};

// One session as main runs it, after `arrange` has set up the failure.
SessionEnd runSession(const std::string& topology, const std::function<void()>& arrange) {
  recordio::resetUnitsForTesting();
  fake::reset();
  fake::addFile(kTopologyPath, topology);
  fake::setStandardInput(kDialogue);
  arrange();
  SessionEnd end;
  try {
    recordio::beginRun();
    conversion::runConsoleDialogue();
    recordio::endRun(0);
  } catch (const fake::ExitCalled& exit) {
    end.status = exit.status;
  }
  end.console = fake::standardOutput();
  end.error = fake::standardError();
  if (fake::hasFile(kResultPath)) end.result = fake::fileContents(kResultPath);
  end.callLog = fake::callLog();
  end.allocations = fake::outstandingAllocations();
  end.openHandles = fake::openHandleCount();
  recordio::resetUnitsForTesting();
  fake::reset();
  return end;
}

// Lines of `text` with their CR LF.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    end = end == std::string::npos ? text.size() : end + 2;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

enum class Stream { console, result };

// What the session without failures did, call by call.
struct Reference {
  std::string topology;
  std::vector<std::string> operations;  // of call k at index k - 1
  std::vector<std::string> consoleLines;
  std::vector<std::string> resultRecords;
  std::vector<Stream> writeTargets;  // of the n-th writeFile at index n - 1

  // The call number of the n-th call of `operation`, 0 when there is none.
  std::size_t callOf(const std::string& operation, int n) const {
    for (std::size_t k = 0; k < operations.size(); ++k)
      if (operations[k] == operation && --n == 0) return k + 1;
    return 0;
  }
  // How many calls of the operation of call k were made up to call k.
  int occurrenceOf(std::size_t call) const {
    int n = 0;
    for (std::size_t k = 1; k <= call; ++k) n += operations[k - 1] == operations[call - 1];
    return n;
  }
};

// The order in which the program writes its lines: the console up to the
// molecule name, the molecule name, the result up to the atoms, the atom
// count, the rest of the result, the closing console lines.
std::vector<Stream> writeOrder(const Reference& r) {
  std::size_t nameLine = 0;
  while (nameLine < r.consoleLines.size() &&
         !r.consoleLines[nameLine].starts_with(" Molecular name is "))
    ++nameLine;
  std::size_t bondsTitle = 0;
  while (bondsTitle < r.resultRecords.size() && r.resultRecords[bondsTitle] != "  [ bonds ]\r\n")
    ++bondsTitle;
  std::vector<Stream> order(nameLine + 1, Stream::console);
  order.insert(order.end(), bondsTitle, Stream::result);
  order.push_back(Stream::console);
  order.insert(order.end(), r.resultRecords.size() - bondsTitle, Stream::result);
  order.insert(order.end(), r.consoleLines.size() - nameLine - 2, Stream::console);
  return order;
}

Reference referenceOf(const std::string& topology) {
  Reference made;
  made.topology = topology;
  SessionEnd end = runSession(topology, [] {});
  std::istringstream log(end.callLog);
  for (std::string operation; std::getline(log, operation);) made.operations.push_back(operation);
  made.consoleLines = linesOf(end.console);
  made.resultRecords = linesOf(end.result.value_or(""));
  made.writeTargets = writeOrder(made);
  return made;
}

const Reference& reference(std::size_t topology) {
  static const std::vector<Reference> all = [] {
    std::vector<Reference> made;
    for (const Topology& t : topologies()) made.push_back(referenceOf(t.text));
    return made;
  }();
  return all[topology];
}

// --- What each failure must leave ------------------------------------------

struct Expected {
  std::uint32_t status = 0;
  std::string errorHead;  // the platform's error line and the diagnostic line; empty for none
  std::string console;
  std::optional<std::string> result;
};

// The diagnostic line as the error stream shows it, written out here rather
// than by the record layer's formatter: CR CR LF, the stream's text mode.
std::string diagnosticLine(Diagnostic diagnostic, std::int32_t unit, const std::string& file) {
  const std::string subject = ", unit " + std::to_string(unit) + ", file " + file + "\r\r\n";
  const auto severe = [](const char* numberAndText) {
    return std::string("rtpentry: severe (") + numberAndText;
  };
  switch (diagnostic) {
    case Diagnostic::permissionDenied:
      return severe("9): permission to access file denied") + subject;
    case Diagnostic::cannotOverwrite:
      return severe("10): cannot overwrite existing file") + subject;
    case Diagnostic::inputRecordTooLong:
      return severe("22): input record too long") + subject;
    case Diagnostic::endOfFile:
      return severe("24): end-of-file during read") + subject;
    case Diagnostic::closeError:
      return severe("28): CLOSE error") + subject;
    case Diagnostic::fileNotFound:
      return severe("29): file not found") + subject;
    case Diagnostic::openFailure:
      return severe("30): open failure") + subject;
    case Diagnostic::writeError:
      return severe("38): error during write") + subject;
    case Diagnostic::readError:
      return severe("39): error during read") + subject;
    case Diagnostic::recursiveIo:
      return severe("40): recursive I/O operation") + subject;
    case Diagnostic::insufficientMemory:
      return severe("41): insufficient virtual memory\r\r\n");
    case Diagnostic::noSuchDevice:
      return severe("42): no such device") + subject;
    case Diagnostic::fileNameError:
      return severe("43): file name specification error") + subject;
    case Diagnostic::keywordValueError:
      return severe("45): keyword value error in OPEN statement") + subject;
    case Diagnostic::listDirectedSyntax:
      return severe("59): list-directed I/O syntax error") + subject;
    case Diagnostic::inputConversion:
      return severe("64): input conversion error") + subject;
    case Diagnostic::outputOverflowsRecord:
      return severe("66): output statement overflows record") + subject;
    case Diagnostic::programAborting:
      break;
  }
  ADD_FAILURE() << "no line for diagnostic " << recordio::numberOf(diagnostic);
  return {};
}

std::string systemErrorLine(ErrorCode error) {
  char area[512];
  const std::string text(area, platform::errorText(error, area, sizeof area));
  return "rtpentry: " +
         (text.empty() ? "FormatMessage failed for sysmem message number " + std::to_string(error)
                       : text) +
         "\r\r\n";
}

// The run went on to its normal end.
Expected completed(const Reference& r) {
  Expected e;
  for (const std::string& line : r.consoleLines) e.console += line;
  e.result.emplace();
  for (const std::string& record : r.resultRecords) *e.result += record;
  return e;
}

// The run ended at call k with diagnostic `number`; every line written
// before call k is there, none after.
Expected endedAt(const Reference& r, std::size_t call, Diagnostic diagnostic, std::int32_t unit,
                 const std::string& file, ErrorCode systemError = 0) {
  Expected e;
  e.status = severeStatus(diagnostic);
  e.errorHead =
      (systemError ? systemErrorLine(systemError) : "") + diagnosticLine(diagnostic, unit, file);
  std::size_t console = 0, result = 0;
  for (std::size_t k = 1; k < call; ++k) {
    if (r.operations[k - 1] != "writeFile") continue;
    if (r.writeTargets[console + result] == Stream::console) {
      e.console += r.consoleLines[console++];
    } else {
      result++;
    }
  }
  // The open of unit 15 creates the file.
  if (call > r.callOf("openFile", 1)) {
    e.result.emplace();
    for (std::size_t i = 0; i < result; ++i) *e.result += r.resultRecords[i];
  }
  return e;
}

// The bytes of the topology that the reads of unit 10 before call k
// delivered. Each read asks for the room of the 8192-byte record area behind
// the unfinished line kept from the read before.
std::size_t deliveredBefore(const Reference& r, std::size_t call) {
  std::size_t delivered = 0, kept = 0;
  for (std::size_t k = r.callOf("openFile", 2); k < call; ++k) {
    if (r.operations[k - 1] != "readFile") continue;
    delivered += std::min(recordio::kBlockSize - kept, r.topology.size() - delivered);
    const std::size_t lastLineFeed =
        delivered == 0 ? std::string::npos : r.topology.rfind('\n', delivered - 1);
    kept = delivered - (lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1);
  }
  return delivered;
}

// A read of unit 10 that reports the end of the file makes the topology end
// there: the run goes as on a topology cut after the bytes read so far (an
// unfinished line before the end is its last record), and the error that
// the read reported comes with the diagnostic.
Expected endOfTopologyAt(const Reference& r, std::size_t call) {
  const SessionEnd cut = runSession(r.topology.substr(0, deliveredBefore(r, call)), [] {});
  Expected e;
  e.status = cut.status.value_or(0);
  e.errorHead = systemErrorLine(fake::kHandleEof) + cut.error.substr(0, cut.error.find('\n') + 1);
  e.console = cut.console;
  e.result = cut.result;
  return e;
}

bool isAccessDenied(ErrorCode error) {
  return error == fake::kAccessDenied || error == fake::kWriteProtect;
}

// The errors that call k can meet, and a single run for a call that reports
// none (its failure is the fake's own, fake.h).
std::vector<ErrorCode> errorsOf(const std::string& operation) {
  if (operation == "openFile")
    return {fake::kFileNotFound,     fake::kPathNotFound, fake::kTooManyOpenFiles,
            fake::kAccessDenied,     fake::kWriteProtect, fake::kInvalidDrive,
            fake::kSharingViolation, fake::kFileExists,   fake::kInvalidName,
            fake::kDiskFull,         fake::kNoText};
  if (operation == "readFile")
    return {fake::kHandleEof, fake::kBrokenPipe, fake::kAborted, fake::kAccessDenied,
            fake::kNoText};
  if (operation == "writeFile")
    return {fake::kDiskFull, fake::kWriteFault, fake::kBrokenPipe, fake::kNoText};
  if (operation == "truncateAtPosition" || operation == "closeFile")
    return {fake::kAccessDenied, fake::kWriteFault, fake::kDiskFull, fake::kNoText};
  return {fake::kWriteFault};
}

Expected expectedEnd(const Reference& r, std::size_t call, ErrorCode error) {
  const std::string& operation = r.operations[call - 1];
  const int n = r.occurrenceOf(call);
  // Unit 15 is opened first, unit 10 second; closed in the same order.
  const bool onResult = n == 1;
  const std::int32_t unit = onResult ? 15 : 10;
  const std::string file = onResult ? kResultPath : kTopologyPath;

  if (operation == "openFile") {
    if (isAccessDenied(error) && onResult) {
      // The read-only attempt succeeds, creating the result file, which then
      // refuses its cut. The topology is opened for reading alone: a refusal
      // of that is the end, as any other below.
      Expected e = endedAt(r, call, Diagnostic::writeError, 15, kResultPath, fake::kAccessDenied);
      e.result = "";
      return e;
    }
    // What the user reads for each failed open: a missing file or folder
    // 29, a refused access 9, a bad drive 42, an existing file 10, a bad
    // name 43 and no descriptor left 30, each without the system's text; anything else (a
    // file held by another, a full disk) 30 after the system's own words.
    struct OpenEnd {
      ErrorCode error;
      Diagnostic diagnostic;
    };
    static constexpr OpenEnd kOpenEnds[] = {
        {fake::kFileNotFound, Diagnostic::fileNotFound},
        {fake::kPathNotFound, Diagnostic::fileNotFound},
        {fake::kAccessDenied, Diagnostic::permissionDenied},
        {fake::kWriteProtect, Diagnostic::permissionDenied},
        {fake::kInvalidDrive, Diagnostic::noSuchDevice},
        {fake::kFileExists, Diagnostic::cannotOverwrite},
        {fake::kInvalidName, Diagnostic::fileNameError},
        {fake::kTooManyOpenFiles, Diagnostic::openFailure},
    };
    for (const OpenEnd& end : kOpenEnds)
      if (end.error == error) return endedAt(r, call, end.diagnostic, unit, file, 0);
    return endedAt(r, call, Diagnostic::openFailure, unit, file, error);
  }
  if (operation == "readFile") {
    const bool onTopology = call > r.callOf("openFile", 2) && call < r.callOf("closeFile", 1);
    if (error == fake::kAborted) return completed(r);  // read again after the yield
    if (!onTopology) {
      const Diagnostic diagnostic = error == fake::kHandleEof || error == fake::kBrokenPipe
                                        ? Diagnostic::endOfFile
                                        : Diagnostic::readError;
      return endedAt(r, call, diagnostic, -4, "CONIN$", error);
    }
    if (error == fake::kHandleEof) return endOfTopologyAt(r, call);
    return endedAt(r, call, Diagnostic::readError, 10, kTopologyPath, error);
  }
  if (operation == "writeFile") {
    if (r.writeTargets[static_cast<std::size_t>(n - 1)] == Stream::console)
      return endedAt(r, call, Diagnostic::writeError, -1, "CONOUT$", error);
    return endedAt(r, call, Diagnostic::writeError, 15, kResultPath, error);
  }
  // The cut of replace, then the cut after the first write; both unit 15.
  if (operation == "truncateAtPosition")
    return endedAt(r, call, Diagnostic::writeError, 15, kResultPath, error);
  if (operation == "closeFile") return endedAt(r, call, Diagnostic::closeError, unit, file, error);
  if (operation == "allocate") return endedAt(r, call, Diagnostic::insufficientMemory, 0, "");
  if (operation == "standardHandle") {
    // Connecting a console unit without a standard handle opens the console
    // device, which the fake does not have. Every other query that fails
    // must change nothing: the unit still knows its stream.
    const bool connects = call + 2 <= r.operations.size() &&
                          r.operations[call] == "classifyHandle" &&
                          r.operations[call + 1] == "allocate";
    if (!connects) return completed(r);
    const bool output = r.occurrenceOf(call) == 1;  // the banner connects unit -1 first
    return endedAt(r, call, Diagnostic::noSuchDevice, output ? -1 : -4,
                   output ? "CONOUT$" : "CONIN$");
  }
  if (operation == "attributesExist") {
    // The typed name seems not to exist: the question is repeated and the
    // dialogue has no more names.
    Expected e = endedAt(r, call, Diagnostic::endOfFile, -4, "CONIN$");
    e.console += " File not found,input again\r\n Input filename\r\n";
    return e;
  }
  // classifyHandle, fullPath (the name stays as typed, relative to the
  // working directory), registerInterruptHandler: the run goes on.
  return completed(r);
}

// --- The test ---------------------------------------------------------------

// Where two texts part, line by line; empty when they are equal.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return {};
  const std::vector<std::string> a = linesOf(actual), e = linesOf(expected);
  std::size_t i = 0;
  while (i < a.size() && i < e.size() && a[i] == e[i]) ++i;
  return "line " + std::to_string(i + 1) + " of " + std::to_string(a.size()) + " (expected " +
         std::to_string(e.size()) + "): \"" + (i < a.size() ? a[i] : "<none>") + "\", expected \"" +
         (i < e.size() ? e[i] : "<none>") + "\"";
}

struct Injection {
  std::size_t topology;
  std::size_t call;
};

void PrintTo(const Injection& injection, std::ostream* out) {
  *out << topologies()[injection.topology].name << ", call " << injection.call;
}

class EveryPlatformCall : public ::testing::TestWithParam<Injection> {};

TEST_P(EveryPlatformCall, EndsAsItsFailureRequires) {
  // Plain variables, not a structured binding: clang 14 cannot capture one.
  const std::size_t topology = GetParam().topology;
  const std::size_t call = GetParam().call;
  const Reference& r = reference(topology);
  for (ErrorCode error : errorsOf(r.operations[call - 1])) {
    SCOPED_TRACE("call " + std::to_string(call) + " " + r.operations[call - 1] + " fails with " +
                 std::to_string(error));
    const Expected expected = expectedEnd(r, call, error);
    const SessionEnd end =
        runSession(topologies()[topology].text, [&] { fake::failCall(call, error); });
    ASSERT_TRUE(end.status.has_value()) << "the session did not end the run";
    EXPECT_EQ(*end.status, expected.status);
    if (expected.errorHead.empty()) {
      EXPECT_EQ(end.error, "");
    } else {
      EXPECT_EQ(end.error.substr(0, expected.errorHead.size()), expected.errorHead);
      EXPECT_NE(end.error.find("Image", expected.errorHead.size()), std::string::npos)
          << "no traceback: " << end.error;
    }
    EXPECT_EQ(firstDifference(end.console, expected.console), "") << "console";
    EXPECT_EQ(end.result.has_value(), expected.result.has_value()) << "result.rtp present";
    if (end.result && expected.result) {
      EXPECT_EQ(firstDifference(*end.result, *expected.result), "") << "result.rtp";
    }
    EXPECT_EQ(end.allocations, 0u);
    EXPECT_EQ(end.openHandles, 0u);
  }
}

std::vector<Injection> everyCall() {
  std::vector<Injection> all;
  for (std::size_t t = 0; t < topologies().size(); ++t)
    for (std::size_t k = 1; k <= reference(t).operations.size(); ++k) all.push_back({t, k});
  return all;
}

std::string nameOf(const ::testing::TestParamInfo<Injection>& info) {
  std::string name = topologies()[info.param.topology].name;
  name = name.substr(0, name.find('-'));
  std::string number = std::to_string(info.param.call);
  number.insert(0, 3 - std::min<std::size_t>(3, number.size()), '0');
  return name + "_" + number + "_" + reference(info.param.topology).operations[info.param.call - 1];
}

INSTANTIATE_TEST_SUITE_P(Session, EveryPlatformCall, ::testing::ValuesIn(everyCall()), nameOf);

TEST(FaultInjectionReference, TheSessionsAreWhole) {
  // The model of the write order fits each session, and each session
  // converted its whole topology.
  for (std::size_t t = 0; t < topologies().size(); ++t) {
    SCOPED_TRACE(topologies()[t].name);
    const Reference& r = reference(t);
    std::size_t writes = 0;
    for (const std::string& operation : r.operations) writes += operation == "writeFile";
    EXPECT_EQ(r.writeTargets.size(), writes);
    ASSERT_FALSE(r.resultRecords.empty());
    EXPECT_EQ(r.consoleLines.back(), " Press any key to exit\r\n");
    EXPECT_EQ(r.resultRecords.back().size(), 52u);  // a proper dihedral
    EXPECT_EQ(r.callOf("openFile", 3), 0u);
    EXPECT_EQ(r.callOf("closeFile", 3), 0u);
    EXPECT_EQ(r.callOf("truncateAtPosition", 3), 0u);
  }
}

}  // namespace
