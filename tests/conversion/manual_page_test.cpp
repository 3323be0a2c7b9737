// The manual page against the program: every diagnostic that its
// DIAGNOSTICS section lists is met once by the real program, in the way the
// page describes, and comes with the number and unit that the page gives.
// The numbers are read from the page's source, so that a diagnostic added to
// the page or to the program without the other fails here.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using testing_support::firstLine;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::ScratchDirectory;

// The numbers of the page's DIAGNOSTICS section: the tag line of each entry
// (".B 9 \fRpermission ..." or ".BR 22 \", \" 41"), in the page's order.
std::vector<int> numbersOnThePage(const std::string& pageSource) {
  std::ifstream page(pageSource);
  std::vector<int> numbers;
  std::string line;
  bool inside = false, tagFollows = false;
  while (std::getline(page, line)) {
    if (line.starts_with(".SH")) inside = line == ".SH DIAGNOSTICS";
    if (!inside) continue;
    if (line == ".TP") {
      tagFollows = true;
      continue;
    }
    if (!tagFollows) continue;
    tagFollows = false;
    std::string tag = line.substr(0, line.find("\\fR"));
    std::istringstream words(tag.substr(tag.find(' ') + 1));
    for (std::string word; words >> word;)
      if (std::isdigit(static_cast<unsigned char>(word[0]))) numbers.push_back(std::stoi(word));
  }
  return numbers;
}

// The example topology, and one cut short after its 30th line.
std::string exampleTopology() {
  return testing_support::readFile(RTPENTRY_EXAMPLES_DIR "/ethanol.itp");
}
std::string cutTopology() {
  std::string itp = exampleTopology();
  std::size_t end = 0;
  for (int line = 0; line < 30; ++line) end = itp.find('\n', end) + 1;
  return itp.substr(0, end);
}

// In the child, before the program starts: permission bits refuse root
// nothing, so a run that needs a refusal runs as the user nobody.
void asAnotherUserThanRoot() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
}

// In the child: the process may open one more descriptor, for result.rtp,
// and then none.
void oneDescriptorLeft() {
  int lowest = dup(0);
  close(lowest);
  const rlimit limit{static_cast<rlim_t>(lowest + 1), static_cast<rlim_t>(lowest + 1)};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
}

// In the child: Ctrl+C at the question, sent by a helper process that holds
// standard input open (so that it never ends) and watches standard output,
// a file, for the prompt. The helper ends with the program, however long
// the program takes to end.
void interruptAtTheQuestion() {
  int input[2];
  if (pipe(input) != 0) _exit(126);
  const pid_t program = getpid();
  if (fork() == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != program) _exit(0);
    close(input[0]);
    // Standard output is open for writing only: the helper reads the file
    // through a descriptor of its own.
    const int output = open("/proc/self/fd/1", O_RDONLY);
    char seen[256] = {};
    // 10000 tries only bound a hang: the signal then comes anyway, and the
    // case fails on what the program says.
    for (int tries = 0; tries < 10000; ++tries) {
      ssize_t n = pread(output, seen, sizeof seen - 1, 0);
      if (n > 0 && std::string_view(seen, static_cast<std::size_t>(n)).find(" Input filename") !=
                       std::string_view::npos)
        break;
      usleep(1000);
    }
    kill(program, SIGINT);
    for (;;) pause();
  }
  dup2(input[0], 0);
  close(input[0]);
  close(input[1]);
}

// One way to meet a diagnostic, as the page describes it.
struct Case {
  const char* what;
  int number;
  const char* unitAndFile;  // as the diagnostic line names them; empty: not checked
  std::function<void(const ScratchDirectory&, RunOptions&)> prepare;
  // Empty when the case can run here; else why not.
  std::function<std::string()> cannotRunBecause = [] { return std::string(); };
};

std::string notWhereTheProgramRunsInAnEmulator() {
  const std::string program = RTPENTRY_BINARY;
  return program.ends_with("-emulated")
             ? "an emulator takes descriptors, address space and the loader for itself"
             : "";
}

std::vector<Case> cases() {
  return {
      {"the name typed is a directory", 9, "unit 10",
       [](const ScratchDirectory& dir, RunOptions& run) {
         std::filesystem::create_directory(dir.path() / "in");
         run.input = "in\n\n";
       }},
      {"result.rtp is a directory", 9, "unit 15",
       [](const ScratchDirectory& dir, RunOptions&) {
         std::filesystem::create_directory(dir.path() / "result.rtp");
       }},
      {"the working directory may not be written", 9, "unit 15",
       [](const ScratchDirectory& dir, RunOptions& run) {
         std::filesystem::permissions(dir.path(), std::filesystem::perms(0555));
         run.beforeExec = asAnotherUserThanRoot;
       }},
      {"the topology may not be read", 9, "unit 10",
       [](const ScratchDirectory& dir, RunOptions& run) {
         std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
         std::filesystem::permissions(dir.path() / "mol.itp", std::filesystem::perms::none);
         run.beforeExec = asAnotherUserThanRoot;
       }},
      {"a topology line too long for the memory there is", 22, "unit 10",
       [](const ScratchDirectory& dir, RunOptions& run) {
         std::string itp = exampleTopology();
         const std::size_t firstAtom = itp.find("\n     1 ", itp.find("[ atoms ]")) + 1;
         itp.insert(itp.find('\n', firstAtom), std::string(64 << 20, ' '));
         dir.write("mol.itp", itp);
         run.beforeExec = [] {
           const rlimit limit{48 << 20, 48 << 20};
           if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
         };
       },
       notWhereTheProgramRunsInAnEmulator},
      {"the topology is cut short", 24, "unit 10",
       [](const ScratchDirectory& dir, RunOptions&) { dir.write("mol.itp", cutTopology()); }},
      {"standard input ends before a name", 24, "unit -4, file CONIN$",
       [](const ScratchDirectory&, RunOptions& run) { run.input = ""; }},
      {"standard input ends before the last line (echo mol.itp | rtpentry)", 24,
       "unit -4, file CONIN$",
       [](const ScratchDirectory&, RunOptions& run) { run.input = "mol.itp\n"; }},
      {"closing result.rtp fails (the system's answer, EIO, from a preloaded close)", 28, "unit 15",
       [](const ScratchDirectory& dir, RunOptions& run) {
         const std::string result =
             (std::filesystem::canonical(dir.path()) / "result.rtp").string();
         run.beforeExec = [result] {
           setenv("LD_PRELOAD", RTPENTRY_CLOSE_FAILS_LIBRARY, 1);
           setenv("RTPENTRY_CLOSE_FAILS", result.c_str(), 1);
           // A sanitized program wants its runtime first among the libraries.
           setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
         };
       },
       [] {
         std::string emulated = notWhereTheProgramRunsInAnEmulator();
         if (!emulated.empty()) return emulated;
         return std::string(RTPENTRY_CLOSE_FAILS_LIBRARY).empty()
                    ? std::string("no library to make close fail in this build")
                    : std::string();
       }},
      {"the working directory was deleted", 29, "unit 15, file result.rtp",
       [](const ScratchDirectory& dir, RunOptions& run) {
         std::filesystem::create_directory(dir.path() / "gone");
         run.directory = dir.path() / "gone";
         run.input = "'" + (dir.path() / "mol.itp").string() + "'\n\n";
         run.beforeExec = [gone = run.directory.string()] {
           if (rmdir(gone.c_str()) != 0) _exit(126);
         };
       }},
      {"the name typed is result.rtp", 30, "unit 10",
       [](const ScratchDirectory& dir, RunOptions& run) {
         dir.write("result.rtp", "from an earlier run\n");
         run.input = "result.rtp\n\n";
       }},
      {"standard output goes into result.rtp (rtpentry > result.rtp)", 30, "unit 15",
       [](const ScratchDirectory& dir, RunOptions& run) {
         run.beforeExec = [result = (dir.path() / "result.rtp").string()] {
           const int file = open(result.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
           if (file < 0 || dup2(file, 1) < 0) _exit(126);
         };
       }},
      // Unit 10 as a rule; unit 15 now and then, when the start of the program
      // holds one more descriptor at that moment.
      {"no descriptor left for the topology", 30, "",
       [](const ScratchDirectory&, RunOptions& run) { run.beforeExec = oneDescriptorLeft; },
       notWhereTheProgramRunsInAnEmulator},
      {"an existing result.rtp may only be read", 38, "unit 15",
       [](const ScratchDirectory& dir, RunOptions& run) {
         std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
         dir.write("result.rtp", "kept\n");
         std::filesystem::permissions(dir.path() / "result.rtp", std::filesystem::perms(0444));
         run.beforeExec = asAnotherUserThanRoot;
       }},
      {"standard output is a full disk", 38, "unit -1, file CONOUT$",
       [](const ScratchDirectory&, RunOptions& run) {
         run.beforeExec = [] {
           int full = open("/dev/full", O_WRONLY);
           if (full < 0 || dup2(full, 1) < 0) _exit(126);
         };
       }},
      {"standard input is a directory", 39, "unit -4, file CONIN$",
       [](const ScratchDirectory&, RunOptions& run) {
         run.beforeExec = [] {
           int directory = open("/", O_RDONLY | O_DIRECTORY);
           if (directory < 0 || dup2(directory, 0) < 0) _exit(126);
         };
       }},
      {"memory runs out for the first unit", 41, "", nullptr, notWhereTheProgramRunsInAnEmulator},
      {"standard input is closed", 42, "unit -4, file CONIN$",
       [](const ScratchDirectory&, RunOptions& run) { run.beforeExec = [] { close(0); }; },
       notWhereTheProgramRunsInAnEmulator},
      {"the name typed is a socket", 42, "unit 10",
       [](const ScratchDirectory& dir, RunOptions& run) {
         int listening = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (dir.path() / "sock").string();
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(listening);
         run.input = "sock\n\n";
       }},
      {"a repeat form in the name", 59, "unit -4, file CONIN$",
       [](const ScratchDirectory&, RunOptions& run) { run.input = "3*a\n\n"; }},
      {"a letter in a charge", 64, "unit 10",
       [](const ScratchDirectory& dir, RunOptions&) {
         std::string itp = exampleTopology();
         const std::size_t charge = itp.find("0.000", itp.find("[ atoms ]"));
         itp[charge + 2] = 'x';
         dir.write("mol.itp", itp);
       }},
      {"Ctrl+C at the question", 200, "",
       [](const ScratchDirectory&, RunOptions& run) { run.beforeExec = interruptAtTheQuestion; }},
  };
}

// The diagnostic line's number, or nothing: "rtpentry: severe (24): ..."
std::optional<int> diagnosticNumber(const std::string& error) {
  for (std::istringstream lines(error); !lines.eof();) {
    std::string line;
    std::getline(lines, line);
    const std::size_t open = line.find(" (");
    if (line.starts_with("rtpentry: ") && open != std::string::npos &&
        line.find("): ") != std::string::npos)
      return std::atoi(line.c_str() + open + 2);
    // Without memory even for its line, a diagnostic is its number alone.
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' &&
        line.find_first_not_of("0123456789\r") == std::string::npos)
      return std::atoi(line.c_str());
  }
  return std::nullopt;
}

// The run of the program in which memory runs out at its first unit: the
// lowest address-space limit under which it starts, then page by page up
// to the first run that ends with 41 (or converts: no limit that leaves it short).
RunResult runWithTooLittleMemory(RunOptions run) {
  auto runUnder = [&](rlim_t bytes) {
    run.beforeExec = [bytes] {
      const rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    };
    return runProgram(run);
  };
  // The program cannot even be loaded (127) below the limit it needs.
  rlim_t low = 1 << 20, high = 256 << 20;
  while (high - low > 4096) {
    const rlim_t middle = (low + high) / 2 / 4096 * 4096;
    (runUnder(middle).exitCode == 127 ? low : high) = middle;
  }
  RunResult result;
  for (rlim_t bytes = high; bytes < high + (1 << 20); bytes += 4096) {
    result = runUnder(bytes);
    if (result.exitCode == 41 || result.exitCode == 0) break;
    if (result.error.find("Sanitizer") != std::string::npos)
      break;  // sanitized: never room for its own
  }
  return result;
}

TEST(ManualPage, EveryListedDiagnosticComesAsThePageSays) {
  const std::vector<Case> table = cases();
  std::set<int> listed;
  for (int number : numbersOnThePage(RTPENTRY_MANUAL_PAGE)) listed.insert(number);
  ASSERT_FALSE(listed.empty()) << "no diagnostics found in " RTPENTRY_MANUAL_PAGE;

  std::vector<std::string> notRun;
  for (const Case& c : table) {
    SCOPED_TRACE(std::string(c.what) + ": diagnostic " + std::to_string(c.number));
    EXPECT_TRUE(listed.count(c.number)) << "the page does not list it";
    if (std::string reason = c.cannotRunBecause(); !reason.empty()) {
      notRun.push_back(std::string(c.what) + ": " + reason);
      continue;
    }
    ScratchDirectory dir;
    dir.write("mol.itp", exampleTopology());
    RunOptions run;
    run.program = RTPENTRY_BINARY;
    run.directory = dir.path();
    run.input = "mol.itp\n\n";
    if (c.prepare) c.prepare(dir, run);
    const RunResult result = c.number == 41 ? runWithTooLittleMemory(run) : runProgram(run);
    // The two diagnostics of memory run out: a sanitized program's own
    // memory does not fit under the limits that provoke them.
    const bool memory = c.number == 22 || c.number == 41;
    if (memory && result.error.find("Sanitizer") != std::string::npos) {
      notRun.push_back(std::string(c.what) + ": a sanitized program needs more room");
      continue;
    }
    EXPECT_EQ(result.termSignal, 0) << result.error;
    EXPECT_EQ(diagnosticNumber(result.error), c.number) << result.error;
    // Ctrl+C keeps exit status 0; every other diagnostic's status is its number.
    EXPECT_EQ(result.exitCode, c.number == 200 ? 0 : c.number) << result.error;
    if (*c.unitAndFile) {
      EXPECT_NE(result.error.find(c.unitAndFile), std::string::npos) << result.error;
    }
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  }
  for (const std::string& reason : notRun) std::cout << "not run here: " << reason << "\n";

  std::set<int> inTheTable;
  for (const Case& c : table) inTheTable.insert(c.number);
  EXPECT_EQ(inTheTable, listed)
      << "each diagnostic the page lists has its case here, and only those";
}

// What the page says of the line before 30: the system's text when another
// opener holds the file (here result.rtp, typed as the topology), none when
// the process has no descriptor left.
TEST(ManualPage, SystemLinesBeforeTheDiagnostic) {
  ScratchDirectory dir;
  dir.write("mol.itp", exampleTopology());
  dir.write("result.rtp", "from an earlier run\n");
  RunOptions run;
  run.program = RTPENTRY_BINARY;
  run.directory = dir.path();
  run.input = "result.rtp\n\n";
  EXPECT_EQ(firstLine(runProgram(run).error), "rtpentry: Resource temporarily unavailable\r\r");

  if (!notWhereTheProgramRunsInAnEmulator().empty()) return;
  run.input = "mol.itp\n\n";
  run.beforeExec = oneDescriptorLeft;
  EXPECT_TRUE(firstLine(runProgram(run).error).starts_with("rtpentry: severe (30): open failure"));
}

// The browser page tells a user what the manual says, in the words that
// web/diagnostics_from_manual.py takes from its source: for 30 on unit 15,
// the case that meets it, the program's own output sent into result.rtp.
TEST(ManualPage, TheAdviceFor30OnUnit15NamesOutputIntoResultRtp) {
  const std::filesystem::path manual = RTPENTRY_MANUAL_PAGE;
  const std::filesystem::path web = manual.parent_path().parent_path() / "web";
  const std::string command =
      "python3 -c 'import pathlib, sys; sys.path.insert(0, sys.argv[1]); "
      "import diagnostics_from_manual as page; "
      "print(page.table(pathlib.Path(sys.argv[2]).read_text())[\"30\"][\"text\"])' '" +
      web.string() + "' '" + manual.string() + "' 2>/dev/null";
  FILE* words = popen(command.c_str(), "r");
  ASSERT_NE(words, nullptr);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, words)) > 0;) text.append(buffer, n);
  if (pclose(words) != 0 && text.empty()) GTEST_SKIP() << "no python3 to read the page's words";

  const std::size_t unit15 = text.find("Unit 15: ");
  ASSERT_NE(unit15, std::string::npos) << text;
  const std::string advice = text.substr(unit15, text.find("Unit ", unit15 + 1) - unit15);
  EXPECT_NE(advice.find("rtpentry > result.rtp"), std::string::npos) << advice;
}

}  // namespace
