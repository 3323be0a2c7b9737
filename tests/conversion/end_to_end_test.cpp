// The program as a user meets it: the built binary run in a scratch
// directory with its dialogue fed from standard input.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using testing_support::firstLine;
using testing_support::InputKind;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::ScratchDirectory;

// The path comes from a macro set by the build. kEdge further down reads a file through it during
// static initialisation, which goes from top to bottom within a source file, so this definition
// must stay above kEdge.
const std::filesystem::path kFixtures = RTPENTRY_FIXTURES;
const std::filesystem::path kShared = RTPENTRY_SHARED_DIR;

// The whole of `input` is prepared before the program starts, so a dialogue must carry every
// answer in advance, including the line that ends the closing wait.
RunResult run(const ScratchDirectory& dir, const std::string& input,
              InputKind kind = InputKind::file) {
  RunOptions options;
  options.program = RTPENTRY_BINARY;
  options.directory = dir.path();
  options.input = input;
  options.inputKind = kind;
  return runProgram(options);
}

// Splits at CR LF and drops the pair. Text left after the last CR LF gets a marker, so a missing
// line end shows up as a failed comparison: "a\r\nb" gives "a" and "b<no CR LF>". A lone LF does
// not split and stays inside its line; empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The inverse of linesOf for text whose last line is ended: each line gets its CR LF back.
std::string consoleOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The third line holds one blank and is not empty. These lines take indices 0 to 2 of the output,
// so the first prompt is at index 3.
const std::vector<std::string> kGreeting = {
    " Convert prodrg .itp to rtp,programmed by Tarvolen,V1.0,2008.Aug.31",
    " Press Ctrl+C to exit",
    " ",
};

TEST(EndToEnd, ConsoleDialogueByteForByte) {
  ScratchDirectory dir;
  dir.write("mol.itp", readFile(kFixtures / "edge.itp"));
  // The first name does not exist and brings the question back, the second has blanks on both
  // sides that must not become part of the name, and the empty third line ends the closing wait.
  RunResult result = run(dir, "wrong.itp\n  mol.itp  \n\n");
  std::vector<std::string> expected = kGreeting;
  expected.insert(expected.end(), {
                                      " Input filename",
                                      " ",
                                      " File not found,input again",
                                      " Input filename",
                                      " ",
                                      " Molecular name is MO   ",
                                      " Number of atoms is            4",
                                      " Result have been saved to result.rtp",
                                      " ",
                                      " Press any key to exit",
                                  });
  EXPECT_EQ(result.output, consoleOf(expected));
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exitCode, 0);
}

TEST(EndToEnd, NamesAsTyped) {
  // A lone slash assigns nothing: the first time the name is still empty.
  // Blank lines are passed over; a name with a blank needs quotes.
  ScratchDirectory dir;
  dir.write("my mol.itp", readFile(kFixtures / "edge.itp"));
  // The slash leaves the name empty, which gives the "not found" at index 5 and the second prompt
  // at index 6. The empty line and the line of blanks are then skipped without a further prompt.
  // The quoted name is taken up to its closing quote, `rest` is ignored, and the final empty line
  // ends the wait.
  RunResult result = run(dir, "/\n\n   \n'my mol.itp' rest\n\n");
  std::vector<std::string> lines = linesOf(result.output);
  // Stops the test here when output is short, because the checks below index up to 8.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[3], " Input filename");
  EXPECT_EQ(lines[5], " File not found,input again");
  EXPECT_EQ(lines[6], " Input filename");
  EXPECT_EQ(lines[8], " Molecular name is MO   ");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(dir.read("result.rtp"), readFile(kFixtures / "edge.rtp"));
}

TEST(EndToEnd, ResultEntriesOfHandMadeTopologies) {
  for (const char* name : {"edge", "zero_bond"}) {
    SCOPED_TRACE(name);
    ScratchDirectory dir;
    dir.write("mol.itp", readFile(kFixtures / (std::string(name) + ".itp")));
    // The comparison covers the complete file, so neither a leftover tail nor appending to the old
    // content would pass.
    dir.write("result.rtp", "an earlier result that must go\r\n");
    RunResult result = run(dir, "mol.itp\n\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(dir.read("result.rtp"), readFile(kFixtures / (std::string(name) + ".rtp")));
  }
}

TEST(EndToEnd, TheExampleConverts) {
  ScratchDirectory dir;
  std::filesystem::copy(kFixtures / ".." / ".." / ".." / "examples" / "ethanol.itp",
                        dir.path() / "ethanol.itp");
  RunResult result = run(dir, "ethanol.itp\n\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.error, "");
  // linesOf marks an unended last line, so this comparison checks the CR LF at the end of the file
  // as well as the columns.
  EXPECT_EQ(linesOf(dir.read("result.rtp")),
            (std::vector<std::string>{
                " [ EOH   ]",
                "  [ atoms ]",
                "  CAA   CH3     0.00000     1",
                "  CAB   CH2     0.26600     2",
                "  OAC    OA    -0.67400     2",
                "  HAD     H     0.40800     2",
                "  [ bonds ]",
                " CAB   CAA     0.1530   7150000.0",
                " CAB   OAC     0.1430   8180000.0",
                " OAC   HAD     0.1000  15700000.0",
                "  [ angles ]",
                "  CAA   CAB   OAC      111.0      530.0",
                "  CAB   OAC   HAD      109.5      450.0",
                "  [ impropers ]",
                "  [ dihedrals ]",
                "  CAA  CAB  OAC  HAD       0.000     1.3         3",
            }));
}

// Counts the data records of each section of a topology as its own text
// says: lines between a section title and the empty line that ends it.
std::map<std::string, int> sectionCounts(const std::string& itp) {
  std::map<std::string, int> counts;
  std::istringstream in(itp);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.starts_with("[ ")) {
      // The name runs from index 2 to the next blank: in "[ atoms ]" that blank is at index 7, and
      // 7 - 2 gives the five letters of "atoms".
      section = line.substr(2, line.find(' ', 2) - 2);
    } else if (line.empty()) {
      // Lines between this empty line and the next title belong to no section and are not counted.
      // getline splits at LF alone, so a topology with CR LF ends would never show an empty line
      // here.
      section.clear();
    } else if (!section.empty() && !line.starts_with(";")) {
      if (section == "dihedrals") {
        // The topology keeps both kinds of dihedral under the same title, while the result has a
        // section for each. The "; imp" remark on a record tells them apart.
        ++counts[line.find("; imp") != std::string::npos ? "impropers" : "dihedrals"];
      } else {
        ++counts[section];
      }
    }
  }
  return counts;
}

TEST(EndToEnd, RealTopologiesGiveEachSectionItsRecordsAtTheirWidths) {
  const std::vector<std::filesystem::path> topologies = {
      kShared / "testdata/prodrg/surabhilata-unk34/DRGGMX.ITP",
      kShared / "testdata/prodrg/josoga2-unk44/DRGGMX.ITP",
  };
  if (!std::filesystem::exists(topologies[0])) GTEST_SKIP() << "no shared test data";
  for (const auto& itp : topologies) {
    SCOPED_TRACE(itp.string());
    ScratchDirectory dir;
    std::string source = readFile(itp);
    dir.write("DRGGMX.ITP", source);
    RunResult result = run(dir, "DRGGMX.ITP\n\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.error, "");

    // Titles in order, each followed by its records of the fixed length.
    std::map<std::string, int> expected = sectionCounts(source);
    // Widths are without CR LF, which linesOf has removed.
    const std::map<std::string, std::size_t> widths = {
        {"atoms", 29}, {"bonds", 33}, {"angles", 39}, {"impropers", 40}, {"dihedrals", 50}};
    std::vector<std::string> lines = linesOf(dir.read("result.rtp"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], " [ UNK   ]");
    std::map<std::string, int> counted;
    std::vector<std::string> titles;
    std::string section;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].starts_with("  [ ")) {
        // Removes the four characters before the name and the two after it: "  [ atoms ]" has 11
        // characters, so 11 - 6 = 5 are taken from index 4.
        section = lines[i].substr(4, lines[i].size() - 6);
        titles.push_back(section);
        continue;
      }
      ++counted[section];
      // `at` throws for a title missing from the table, so an unknown section fails the test
      // instead of passing without a width.
      EXPECT_EQ(lines[i].size(), widths.at(section)) << lines[i];
      // Fortran output fills a field with asterisks when the number does not fit. Such a record
      // still has the right length, so the width check would not notice it.
      EXPECT_EQ(lines[i].find('*'), std::string::npos) << lines[i];
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"atoms", "bonds", "angles", "impropers", "dihedrals"}));
    // A section missing from either map reads as 0 here, so a title without records agrees with a
    // topology that has none of that kind.
    for (const char* s : {"atoms", "bonds", "angles", "impropers", "dihedrals"})
      EXPECT_EQ(counted[s], expected[s]) << s;
    EXPECT_EQ(expected.count("atoms"), 1u);
  }
}

TEST(EndToEnd, StandardInputKeepsWhatFollowsTheDialogue) {
  for (InputKind kind : {InputKind::file, InputKind::pipe}) {
    ScratchDirectory dir;
    dir.write("mol.itp", readFile(kFixtures / "edge.itp"));
    // The dialogue uses up two lines, the name and the closing answer; the third must still be
    // there for another reader. Bytes read ahead from a file can be given back by seeking, but
    // those taken from a pipe cannot, so both kinds are run.
    RunResult result = run(dir, "mol.itp\nany last line\nfor the next reader\n", kind);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.leftover, "for the next reader\n");
  }
}

struct Failure {
  const char* name;
  std::string input;  // the dialogue
  // File name to content; the content "<dir>" makes a directory of that name instead of a file.
  std::map<std::string, std::string> files;
  std::string firstErrorLine;  // "%" stands for the scratch directory
  int exitCode;
  std::optional<std::string> result;  // result.rtp afterwards, nothing when absent
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of its own
// rendering of the structure.
void PrintTo(const Failure& failure, std::ostream* out) {
  *out << failure.name;
}

class Failures : public ::testing::TestWithParam<Failure> {};

// The first `lines` lines of the complete result, titles included. `lines` must not exceed the
// length of edge.rtp, since resize would add empty lines and the expected text would gain bare CR
// LFs.
std::string edgePrefix(int lines) {
  std::vector<std::string> all = linesOf(readFile(kFixtures / "edge.rtp"));
  all.resize(static_cast<std::size_t>(lines));
  return consoleOf(all);
}

// Keeps what stands before the first occurrence of `marker`, without the marker itself. If the
// marker does not occur, find gives npos and the text stays whole, so markers must follow the
// exact spacing of edge.itp.
std::string cut(const std::string& text, const std::string& marker) {
  return text.substr(0, text.find(marker));
}

TEST_P(Failures, EndWithTheirDiagnostic) {
  const Failure& c = GetParam();
  ScratchDirectory dir;
  for (const auto& [name, bytes] : c.files) {
    if (bytes == "<dir>") {
      std::filesystem::create_directory(dir.path() / name);
    } else {
      dir.write(name, bytes);
    }
  }
  RunResult result = run(dir, c.input);
  std::string expectedLine = c.firstErrorLine;
  // Replaces the first "%" alone, which is enough because a diagnostic line names one file.
  if (auto at = expectedLine.find('%'); at != std::string::npos)
    expectedLine.replace(at, 1, dir.path().string());
  EXPECT_EQ(firstLine(result.error), expectedLine);
  EXPECT_EQ(result.exitCode, c.exitCode);
  // An empty expected text and no expected text differ: the first says result.rtp was opened but
  // got no record, the second that it must not exist.
  if (c.result) {
    EXPECT_EQ(dir.read("result.rtp"), *c.result);
  } else {
    EXPECT_FALSE(dir.exists("result.rtp"));
  }
}

const std::string kEdge = readFile(kFixtures / "edge.itp");

// The expected result shows how far a run came: nothing if it ended at the name prompt, "" once
// the result was opened, then a growing prefix. In cutInTheAtoms the fourth atom is missing, so
// two titles and three atoms make 5 lines. The result is opened before the topology, which is why
// a directory given as topology still leaves an empty result, and why naming result.rtp itself
// loses its old content. The exit code equals the number in the diagnostic; theResultFileItself
// shows the system's line first, so its number is not in the compared line.
INSTANTIATE_TEST_SUITE_P(
    Dialogue, Failures,
    ::testing::Values(
        Failure{"endOfInputAtThePrompt",
                "",
                {},
                "rtpentry: severe (24): end-of-file during read, unit -4, file CONIN$\r\r",
                24,
                std::nullopt},
        Failure{"ctrlZAtThePrompt",
                "\x1A\r\n",
                {},
                "rtpentry: severe (24): end-of-file during read, unit -4, file CONIN$\r\r",
                24,
                std::nullopt},
        Failure{"endOfInputInTheLastWait",
                "mol.itp\n",
                {{"mol.itp", kEdge}},
                "rtpentry: severe (24): end-of-file during read, unit -4, file CONIN$\r\r",
                24,
                readFile(kFixtures / "edge.rtp")},
        Failure{"syntaxErrorInTheName",
                "3*x\n",
                {},
                "rtpentry: severe (59): list-directed I/O syntax error, unit -4, file CONIN$\r\r",
                59,
                std::nullopt},
        Failure{"aDirectory",
                "dir\n",
                {{"dir", "<dir>"}},
                "rtpentry: severe (9): permission to access file denied, unit 10, file %/dir\r\r",
                9,
                ""},
        Failure{"resultDirectory",
                "mol.itp\n",
                {{"mol.itp", kEdge}, {"result.rtp", "<dir>"}},
                "rtpentry: severe (9): permission to access file denied, unit 15, file "
                "%/result.rtp\r\r",
                9,
                ""},
        Failure{"theResultFileItself",
                "result.rtp\n",
                {{"result.rtp", "old\r\n"}},
                "rtpentry: Resource temporarily unavailable\r\r",
                30,
                ""},
        Failure{"cutInTheHeader",
                "mol.itp\n",
                {{"mol.itp", cut(kEdge, "[ moleculetype ]")}},
                "rtpentry: severe (24): end-of-file during read, unit 10, file %/mol.itp\r\r",
                24,
                ""},
        Failure{"cutInTheAtoms",
                "mol.itp\n",
                {{"mol.itp", cut(kEdge, "     4  ")}},
                "rtpentry: severe (24): end-of-file during read, unit 10, file %/mol.itp\r\r",
                24,
                edgePrefix(5)},
        Failure{"cutInTheBonds",
                "mol.itp\n",
                {{"mol.itp", cut(kEdge, "\n[ pairs ]")}},
                "rtpentry: severe (24): end-of-file during read, unit 10, file %/mol.itp\r\r",
                24,
                edgePrefix(7)},
        Failure{"cutInThePairs",
                "mol.itp\n",
                {{"mol.itp", cut(kEdge, "\n[ angles ]")}},
                "rtpentry: severe (24): end-of-file during read, unit 10, file %/mol.itp\r\r",
                24,
                edgePrefix(7)},
        Failure{"cutInTheAngles",
                "mol.itp\n",
                {{"mol.itp", cut(kEdge, "   1   2   3   2    -99.9")}},
                "rtpentry: severe (24): end-of-file during read, unit 10, file %/mol.itp\r\r",
                24,
                edgePrefix(9)},
        Failure{"cutInTheDihedrals",
                "mol.itp\n",
                {{"mol.itp", cut(kEdge, "   1   2   3   4   2    -180.")}},
                "rtpentry: severe (24): end-of-file during read, unit 10, file %/mol.itp\r\r",
                24,
                edgePrefix(14)},
        // The last line is what is left of the last dihedral record: its
        // first atom field is blank, but it is no empty line ending the
        // section.
        Failure{"cutInsideTheLastDihedralLine",
                "mol.itp\n",
                {{"mol.itp", cut(kEdge, "    N3   C1   O2  H10")}},
                "rtpentry: severe (24): end-of-file during read, unit 10, file %/mol.itp\r\r",
                24,
                edgePrefix(15)},
        Failure{"aLetterInACharge",
                "mol.itp\n",
                {{"mol.itp", cut(kEdge, "     2        OA") +
                                 "     2        OA     1  MOL      O2     2   -0.5x3\n"}},
                "rtpentry: severe (64): input conversion error, unit 10, file %/mol.itp\r\r",
                64,
                edgePrefix(3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EndToEnd, SevereDiagnosticBytesWithTraceback) {
  ScratchDirectory dir;
  RunResult result = run(dir, "");
  std::vector<std::string> lines;
  std::istringstream in(result.error);
  // Splits at LF, so the carriage returns stay in the lines and are compared too.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "rtpentry: severe (24): end-of-file during read, unit -4, file CONIN$\r\r");
  EXPECT_EQ(lines[1],
            "Image              PC        Routine            Line        Source             \r");
  // The diagnostic, the heading and at most 20 frames.
  EXPECT_LE(lines.size(), 22u);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& frame = lines[i];
    ASSERT_EQ(frame.size(), 19u + 10u + 19u + 12u + 7u + 1u) << frame;
    EXPECT_EQ(frame.substr(17, 2), "  ");
    // The PC is eight upper-case hexadecimal digits. Its value changes from run to run, so the
    // form alone is checked.
    EXPECT_EQ(frame.substr(19, 8).find_first_not_of("0123456789ABCDEF"), std::string::npos)
        << frame;
    EXPECT_EQ(frame.substr(27), "  Unknown               Unknown  Unknown\r");
  }
  // The blank line that follows the prompt in a successful dialogue is absent, because it is
  // written after a name has been read.
  EXPECT_EQ(result.output,
            consoleOf({kGreeting[0], kGreeting[1], kGreeting[2], " Input filename"}));
}

TEST(EndToEnd, AReadOnlyResultFileKeepsItsContent) {
  // Permission bits refuse root nothing: under root the directory becomes a
  // read-only mount of its own, which only the program's processes see. So
  // result.rtp is read back in the program's own view: the child waits for
  // the program it forks and copies result.rtp as it sees it to `seen`.
  ScratchDirectory dir;
  // Lies outside `dir`, so it stays writable and visible to the test while `dir` is covered by the
  // read-only mount.
  ScratchDirectory seen;
  std::string edge = readFile(kFixtures / "edge.itp");
  dir.write("mol.itp", edge);
  dir.write("result.rtp", "kept\r\n");
  RunOptions options;
  options.program = RTPENTRY_BINARY;
  options.directory = dir.path();
  options.input = "mol.itp\n\n";
  std::string path = dir.path().string();
  const std::string copy = (seen.path() / "result.rtp").string();
  // Puts one more process between runProgram and the program: the inner child returns and goes on
  // to exec, while the outer one waits, copies the file and passes the exit status on. It leaves
  // by _exit so that exit handlers and buffers inherited from the test process are not run or
  // flushed a second time. Codes from 200 up mean that the arrangement itself failed; 205 also
  // covers a program ended by a signal.
  auto readBackAfterTheRun = [path, copy] {
    const pid_t program = fork();
    if (program < 0) _exit(204);
    if (program == 0) return;  // on to exec the program
    int status = 0;
    if (waitpid(program, &status, 0) != program || !WIFEXITED(status)) _exit(205);
    testing_support::ScratchDirectory::writeAt(copy, readFile(path + "/result.rtp"));
    _exit(WEXITSTATUS(status));
  };
  if (geteuid() == 0) {
    options.beforeExec = [path, edge, readBackAfterTheRun] {
      if (unshare(CLONE_NEWNS) != 0) _exit(200);
      // Where the root mount is shared, a mount made in the new namespace would spread back to the
      // host; making the whole tree private prevents that.
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
      if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") != 0) _exit(201);
      // The fresh tmpfs hides the files written above, so both are written again, and this has to
      // happen before the remount makes the directory read-only.
      testing_support::ScratchDirectory::writeAt(path + "/mol.itp", edge);
      testing_support::ScratchDirectory::writeAt(path + "/result.rtp", "kept\r\n");
      if (mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(202);
      // A working directory entered before the mount still refers to the covered directory.
      // Entering by path again reaches the mounted one.
      if (chdir(path.c_str()) != 0) _exit(203);
      readBackAfterTheRun();
    };
  } else {
    // For an ordinary user the permission bits are enough: the file can be read but not written.
    std::filesystem::permissions(dir.path() / "result.rtp", std::filesystem::perms::owner_read);
    options.beforeExec = readBackAfterTheRun;
  }
  RunResult result = runProgram(options);
  // Separates a failed arrangement, codes 200 to 205, from the program's own exit status.
  ASSERT_LT(result.exitCode, 200) << "could not set up the read-only mount";
  // The status is that of a write error and not of a refused open: the file is opened for reading
  // when write access is denied, and the refusal surfaces when it is to be changed.
  EXPECT_EQ(result.exitCode, 38);
  // Write access was refused: that is what the system's text says.
  EXPECT_EQ(firstLine(result.error), "rtpentry: Permission denied\r\r");
  std::string lines = result.error;
  EXPECT_NE(lines.find("rtpentry: severe (38): error during write, unit 15, file " +
                       dir.path().string() + "/result.rtp\r\r\n"),
            std::string::npos)
      << lines;
  ASSERT_TRUE(seen.exists("result.rtp")) << "result.rtp was not read back after the run";
  EXPECT_EQ(seen.read("result.rtp"), "kept\r\n");
}

}  // namespace
