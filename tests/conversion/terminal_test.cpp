// The program in a real terminal: a pseudo-terminal carries the typing and
// the screen, and the terminal's own keys raise the interrupts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/process.h"

namespace {

using testing_support::readFile;
using testing_support::ScratchDirectory;

const std::filesystem::path kFixtures = RTPENTRY_FIXTURES;

class Terminal {
 public:
  // With `errorFile`, standard error goes there instead of to the terminal.
  // In the background, the program runs in a process group of its own,
  // which the terminal refuses its reads, with SIGTTIN ignored: as a job
  // that a shell put in the background.
  enum class Group { foreground, background };
  explicit Terminal(const std::filesystem::path& directory, const std::string& errorFile = "",
                    Group group = Group::foreground) {
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(127);
      if (group == Group::background) {
        // The session leader stays in the foreground and passes the
        // program's exit status on.
        const pid_t job = fork();
        if (job > 0) {
          int status = 0;
          waitpid(job, &status, 0);
          _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        if (setpgid(0, 0) != 0) _exit(127);
        ::signal(SIGTTIN, SIG_IGN);
      }
      if (!errorFile.empty()) {
        int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) != 2) _exit(127);
      }
      execl(RTPENTRY_BINARY, RTPENTRY_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Reads the screen until `text` has appeared; false after ten seconds.
  bool waitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return screen_.find(text) != std::string::npos;
        screen_.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return true;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  void signal(int number) { kill(child_, number); }

  // Closes the terminal as closing its window does: the program loses its
  // terminal and the system sends it SIGHUP.
  void close() {
    ::close(master_);
    master_ = -1;
  }

  // The exit status after close(), or -1 when a signal ended the program;
  // -2 when it was still running ten seconds later.
  int exitStatusAfterClose() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(child_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -2;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The exit status, or -1 when a signal ended the program.
  int exitStatus() {
    waitFor("\x01never");  // drain the screen until the program has gone
    int status = 0;
    waitpid(child_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The screen without carriage returns: the terminal adds one to each
  // line end, the program writes its own.
  std::string lines() const {
    std::string text;
    for (char c : screen_)
      if (c != '\r') text += c;
    return text;
  }

 private:
  int master_ = -1;
  pid_t child_ = -1;
  bool exited_ = false;
  std::string screen_;
};

TEST(Terminal, ATypedNameIsConverted) {
  ScratchDirectory dir;
  dir.write("mol.itp", readFile(kFixtures / "edge.itp"));
  Terminal terminal(dir.path());
  ASSERT_TRUE(terminal.waitFor(" Input filename\r"));
  terminal.type("nosuch.itp\r");
  // The second prompt: the first is on the screen already.
  ASSERT_TRUE(terminal.waitFor("File not found,input again\r\r\n Input filename\r"));
  terminal.type("mol.itp\r");
  ASSERT_TRUE(terminal.waitFor(" Press any key to exit\r"));
  terminal.type("\r");
  EXPECT_EQ(terminal.exitStatus(), 0);
  EXPECT_EQ(terminal.lines(),
            " Convert prodrg .itp to rtp,programmed by Tarvolen,V1.0,2008.Aug.31\n"
            " Press Ctrl+C to exit\n"
            " \n"
            " Input filename\n"
            "nosuch.itp\n"  // the terminal's echo
            " \n"
            " File not found,input again\n"
            " Input filename\n"
            "mol.itp\n"
            " \n"
            " Molecular name is MO   \n"
            " Number of atoms is            4\n"
            " Result have been saved to result.rtp\n"
            " \n"
            " Press any key to exit\n"
            "\n");
  EXPECT_EQ(dir.read("result.rtp"), readFile(kFixtures / "edge.rtp"));
}

TEST(Terminal, InterruptKeysEndTheProgram) {
  struct Case {
    const char* key;
    const char* event;
    int status;
  };
  const Case cases[] = {
      {"\x03", "control-C", 0},      // Ctrl+C: SIGINT
      {"\x1c", "control-BREAK", 1},  // Ctrl+\: SIGQUIT
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    Terminal terminal(dir.path());
    ASSERT_TRUE(terminal.waitFor(" Input filename\r"));
    terminal.type(c.key);
    std::string line =
        std::string("rtpentry: error (200): program aborting due to ") + c.event + " event";
    EXPECT_TRUE(terminal.waitFor(line)) << terminal.lines();
    EXPECT_EQ(terminal.exitStatus(), c.status) << c.event;
    EXPECT_EQ(terminal.lines().find("Image"), std::string::npos);  // no traceback
    EXPECT_FALSE(dir.exists("result.rtp"));
  }
}

TEST(Terminal, ClosingTheTerminalDuringTheLastWait) {
  ScratchDirectory dir;
  dir.write("mol.itp", readFile(kFixtures / "edge.itp"));
  Terminal terminal(dir.path());
  ASSERT_TRUE(terminal.waitFor(" Input filename\r"));
  terminal.type("mol.itp\r");
  ASSERT_TRUE(terminal.waitFor(" Press any key to exit\r"));
  terminal.signal(SIGHUP);
  EXPECT_TRUE(
      terminal.waitFor("rtpentry: error (200): program aborting due to window-CLOSE event"));
  EXPECT_EQ(terminal.exitStatus(), 2);
  EXPECT_EQ(dir.read("result.rtp"), readFile(kFixtures / "edge.rtp"));
}

TEST(Terminal, ClosingTheTerminalIsWindowCloseAlone) {
  // The read of the closed terminal fails (EIO) while SIGHUP is on its way;
  // whichever the program meets first, the window-CLOSE line is all it says.
  // Repeated, since which comes first varies from run to run.
  ScratchDirectory dir;
  dir.write("mol.itp", readFile(kFixtures / "edge.itp"));
  const std::string errorFile = (dir.path() / "stderr").string();
  for (bool inTheLastWait : {false, true}) {
    for (int run = 0; run < 10; ++run) {
      SCOPED_TRACE(std::string(inTheLastWait ? "in the last wait" : "at the prompt") + ", run " +
                   std::to_string(run));
      std::filesystem::remove(dir.path() / "result.rtp");
      Terminal terminal(dir.path(), errorFile);
      ASSERT_TRUE(terminal.waitFor(" Input filename\r"));
      if (inTheLastWait) {
        terminal.type("mol.itp\r");
        ASSERT_TRUE(terminal.waitFor(" Press any key to exit\r"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(run % 3));
      terminal.close();
      EXPECT_EQ(terminal.exitStatusAfterClose(), 2);
      EXPECT_EQ(readFile(errorFile),
                "rtpentry: error (200): program aborting due to window-CLOSE event\r\r\n");
      if (inTheLastWait) {
        EXPECT_EQ(dir.read("result.rtp"), readFile(kFixtures / "edge.rtp"));
      }
    }
  }
}

TEST(Terminal, AReadRefusedToABackgroundJobIsAReadError) {
  // The terminal is still there: its refusal (EIO) is diagnostic 39 with
  // the system's text, not a closed window.
  ScratchDirectory dir;
  Terminal terminal(dir.path(), "", Terminal::Group::background);
  EXPECT_TRUE(terminal.waitFor("rtpentry: severe (39): error during read, unit -4, file CONIN$"))
      << terminal.lines();
  EXPECT_EQ(terminal.exitStatus(), 39);
  const std::string screen = terminal.lines();
  EXPECT_NE(screen.find(" Input filename\nrtpentry: Input/output error\n"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("window-CLOSE"), std::string::npos) << screen;
}

}  // namespace
