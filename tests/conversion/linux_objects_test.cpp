// The program among the objects of a Linux system: a pipe or FIFO as the
// input topology, standard streams that already write result.rtp, the
// names that are devices here and files that have them, names that are
// devices on other systems, result.rtp on a device, standard output
// appended to a file that may only be appended to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/process.h"

namespace {

using testing_support::firstLine;
using testing_support::InputKind;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::ScratchDirectory;

const std::filesystem::path kFixtures = RTPENTRY_FIXTURES;
const std::string kEdge = readFile(kFixtures / "edge.itp");
const std::string kEdgeResult = readFile(kFixtures / "edge.rtp");
// The topology cut short inside its atoms: its reader must meet the end.
const std::string kEdgeCutShort = kEdge.substr(0, kEdge.find("     4  "));

const std::string kConsoleUpToTheOpen =
    " Convert prodrg .itp to rtp,programmed by Tarvolen,V1.0,2008.Aug.31\r\n"
    " Press Ctrl+C to exit\r\n"
    " \r\n"
    " Input filename\r\n"
    " \r\n";

RunOptions optionsFor(const ScratchDirectory& dir, const std::string& dialogue) {
  RunOptions options;
  options.program = RTPENTRY_BINARY;
  options.directory = dir.path();
  options.input = dialogue;
  options.timeout = std::chrono::seconds(10);
  return options;
}

// Writes `bytes` to `fd` in pieces of `piece` bytes with a pause after
// each, so that every read of the other end returns one piece, then closes
// `fd`. A reader that has gone away ends the writing (SIGPIPE is blocked
// here).
std::thread feedInPieces(int fd, std::string bytes, std::size_t piece) {
  return std::thread([fd, bytes = std::move(bytes), piece] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      std::size_t size = std::min(piece, bytes.size() - at);
      if (write(fd, bytes.data() + at, size) != static_cast<ssize_t>(size)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(fd);
  });
}

// Opens the FIFO for writing once its reader has opened it, within ten
// seconds; -1 when no reader came.
int openWhenRead(const std::string& fifo) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

enum class Stream { fifo, inheritedPipe, standardInput };

// The whole topology comes in pieces of 50 bytes, and converts; the one cut
// short comes at once, and its reader must meet its end.
struct StreamCase {
  const char* name;
  Stream stream;
  bool cutShort;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.name;
}

class StreamsAsTheTopology : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamsAsTheTopology, AreReadToTheirEnd) {
  const StreamCase& c = GetParam();
  ScratchDirectory dir;
  const std::string topology = c.cutShort ? kEdgeCutShort : kEdge;
  const std::size_t piece = c.cutShort ? topology.size() : 50;
  std::string typedName, shownName;
  RunOptions options = optionsFor(dir, "");
  std::thread writer;
  int ownReadEnd = -1;
  switch (c.stream) {
    case Stream::fifo: {
      const std::string fifo = (dir.path() / "mol.fifo").string();
      ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
      typedName = "mol.fifo";
      shownName = fifo;
      writer = std::thread([fifo, topology, piece] {
        int fd = openWhenRead(fifo);
        if (fd >= 0) feedInPieces(fd, topology, piece).join();
      });
      break;
    }
    case Stream::inheritedPipe: {
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      typedName = "'/dev/fd/3'";  // quoted: a slash ends an unquoted name
      shownName = "/dev/fd/3";
      const int readEnd = ends[0];
      options.beforeExec = [readEnd] {
        // dup2 onto itself would keep close-on-exec.
        if (readEnd == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(readEnd, 3) != 3) _exit(200);
      };
      writer = feedInPieces(ends[1], topology, piece);
      ownReadEnd = readEnd;
      break;
    }
    case Stream::standardInput:
      // The topology follows the typed name on the same pipe.
      typedName = "'/dev/stdin'";
      shownName = "/dev/stdin";
      options.inputKind = InputKind::pipe;
      break;
  }
  options.input = typedName + "\n" + (c.stream == Stream::standardInput ? topology : "\n");
  const RunResult result = runProgram(options);
  if (writer.joinable()) writer.join();
  if (ownReadEnd >= 0) close(ownReadEnd);

  EXPECT_FALSE(result.timedOut) << "the program waits for ever";
  if (c.cutShort) {
    EXPECT_EQ(result.exitCode, 24);
    EXPECT_EQ(
        firstLine(result.error),
        "rtpentry: severe (24): end-of-file during read, unit 10, file " + shownName + "\r\r");
  } else {
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_NE(result.output.find(" Molecular name is MO   \r\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(dir.read("result.rtp"), kEdgeResult);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Linux, StreamsAsTheTopology,
    ::testing::Values(StreamCase{"fifoInPieces", Stream::fifo, false},
                      StreamCase{"fifoCutShort", Stream::fifo, true},
                      StreamCase{"inheritedPipeInPieces", Stream::inheritedPipe, false},
                      StreamCase{"inheritedPipeCutShort", Stream::inheritedPipe, true},
                      StreamCase{"standardInputCutShort", Stream::standardInput, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct HolderCase {
  const char* name;
  int stream;          // the standard stream that writes the file: 1 or 2
  const char* target;  // the file it writes, in the scratch directory
  std::function<void(const std::filesystem::path&)> link;  // how result.rtp reaches it
};

void PrintTo(const HolderCase& c, std::ostream* out) {
  *out << c.name;
}

class ResultFileHeldByAStandardStream : public ::testing::TestWithParam<HolderCase> {};

TEST_P(ResultFileHeldByAStandardStream, IsASharingConflictBeforeAnythingIsCut) {
  const HolderCase& c = GetParam();
  ScratchDirectory dir;
  dir.write("mol.itp", kEdge);
  std::filesystem::create_directory(dir.path() / "elsewhere");
  if (c.link) c.link(dir.path());
  RunOptions options = optionsFor(dir, "mol.itp\n\n");
  const std::string target = (dir.path() / c.target).string();
  const int stream = c.stream;
  // As the shell's "> result.rtp" or "2> result.rtp" does it.
  options.beforeExec = [target, stream] {
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, stream) != stream) _exit(200);
    close(fd);
  };
  const RunResult result = runProgram(options);
  ASSERT_LT(result.exitCode, 200) << "could not redirect the stream";
  EXPECT_EQ(result.exitCode, 30);

  const std::string written = readFile(target);
  const std::string diagnostics = stream == 2 ? written : result.error;
  EXPECT_EQ(firstLine(diagnostics), "rtpentry: Resource temporarily unavailable\r\r");
  EXPECT_NE(diagnostics.find("rtpentry: severe (30): open failure, unit 15, file " +
                             (dir.path() / "result.rtp").string() + "\r\r\n"),
            std::string::npos)
      << diagnostics;
  if (stream == 1) {
    EXPECT_EQ(written, kConsoleUpToTheOpen);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Linux, ResultFileHeldByAStandardStream,
    ::testing::Values(HolderCase{"standardOutput", 1, "result.rtp", nullptr},
                      HolderCase{"standardError", 2, "result.rtp", nullptr},
                      HolderCase{"standardOutputThroughAHardLink", 1, "elsewhere/out.txt",
                                 [](const std::filesystem::path& dir) {
                                   ScratchDirectory::writeAt((dir / "elsewhere/out.txt").string(),
                                                             "");
                                   std::filesystem::create_hard_link(dir / "elsewhere/out.txt",
                                                                     dir / "result.rtp");
                                 }},
                      HolderCase{"standardOutputThroughASymbolicLink", 1, "elsewhere/out.txt",
                                 [](const std::filesystem::path& dir) {
                                   std::filesystem::create_symlink("elsewhere/out.txt",
                                                                   dir / "result.rtp");
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceNames, SerialAndPrinterNamesAreOrdinaryFiles) {
  // Only the null device and the console keep a device meaning here.
  for (const char* name : {"aux.itp", "AUX", "prn.txt", "Prn", "com1.itp", "COM1", "com9.itp",
                           "lpt1", "LPT1.itp", "lpt9", "line", "line.itp"}) {
    SCOPED_TRACE(name);
    ScratchDirectory dir;
    dir.write(name, kEdge);
    const RunResult result = runProgram(optionsFor(dir, std::string(name) + "\n\n"));
    EXPECT_FALSE(result.timedOut) << "the program waits for ever";
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(dir.read("result.rtp"), kEdgeResult);
  }
}

TEST(DeviceNames, AFileOfTheNameIsThatFile) {
  // The names that are devices here, in any case and with or without the
  // extension that some of them take: a file of the name is read as the
  // topology, not the device.
  for (const char* name : {"nul", "NUL.itp", "nul.ITP", "con", "con.itp", "CON.ITP", "Con.txt",
                           "user", "conin$", "CONOUT$", "err"}) {
    SCOPED_TRACE(name);
    ScratchDirectory dir;
    dir.write(name, kEdge);
    const RunResult result = runProgram(optionsFor(dir, std::string(name) + "\n\n"));
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(dir.read("result.rtp"), kEdgeResult);
  }
}

TEST(DeviceNames, WithoutAFileTheNameIsTheDevice) {
  for (const char* name : {"nul", "NUL.itp"}) {
    SCOPED_TRACE(name);
    ScratchDirectory dir;
    const RunResult result = runProgram(optionsFor(dir, std::string(name) + "\n\n"));
    EXPECT_EQ(result.exitCode, 24);
    const std::string shown = std::string(name).substr(0, 3);  // the extension is dropped
    EXPECT_EQ(firstLine(result.error),
              "rtpentry: severe (24): end-of-file during read, unit 10, file " + shown + "\r\r");
  }
  // The console: the topology follows the name on standard input.
  for (const char* name : {"con.itp", "CON"}) {
    SCOPED_TRACE(name);
    ScratchDirectory dir;
    const RunResult result = runProgram(optionsFor(dir, std::string(name) + "\n" + kEdge + "\n"));
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(dir.read("result.rtp"), kEdgeResult);
  }
}

TEST(ResultOnADevice, TheFailedCutShowsItsOwnError) {
  // A device cannot be cut: the system says why, and the run ends with 38.
  for (const char* device : {"/dev/null", "/dev/full"}) {
    SCOPED_TRACE(device);
    ScratchDirectory dir;
    dir.write("mol.itp", kEdge);
    std::filesystem::create_symlink(device, dir.path() / "result.rtp");
    const RunResult result = runProgram(optionsFor(dir, "mol.itp\n\n"));
    EXPECT_EQ(result.exitCode, 38);
    EXPECT_EQ(firstLine(result.error), "rtpentry: Invalid argument\r\r");
    EXPECT_NE(result.error.find("rtpentry: severe (38): error during write, unit 15, file " +
                                (dir.path() / "result.rtp").string() + "\r\r\n"),
              std::string::npos)
        << result.error;
  }
}

// Sets or clears the append-only attribute (chattr +a); false where the
// file system or the caller may not.
bool setAppendOnly(const std::string& path, bool appendOnly) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = appendOnly ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

TEST(StandardOutput, AppendedToAnAppendOnlyFileConverts) {
  // "rtpentry >> log" on a file with the append-only attribute: the cut
  // after the first write has nothing to cut (the end of a file opened for
  // appending is at the position), and the file refuses any cut.
  ScratchDirectory dir;
  dir.write("mol.itp", kEdge);
  const std::string log = (dir.path() / "log").string();
  ScratchDirectory::writeAt(log, "earlier\n");
  if (!setAppendOnly(log, true))
    GTEST_SKIP() << "the file system here has no append-only attribute, or it is refused";
  RunOptions options = optionsFor(dir, "mol.itp\n\n");
  options.beforeExec = [log] {
    const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || dup2(fd, 1) != 1) _exit(200);
    close(fd);
  };
  const RunResult result = runProgram(options);
  const std::string written = readFile(log);
  EXPECT_TRUE(setAppendOnly(log, false));  // so that the directory can go
  ASSERT_LT(result.exitCode, 200) << "could not open the log";
  EXPECT_EQ(result.exitCode, 0) << result.error;
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(written.substr(0, 8 + kConsoleUpToTheOpen.size()), "earlier\n" + kConsoleUpToTheOpen);
  EXPECT_TRUE(written.ends_with(" Press any key to exit\r\n")) << written;
  EXPECT_EQ(dir.read("result.rtp"), kEdgeResult);
}

}  // namespace
