// The end of the run on Windows, where the console handler runs on a
// thread of its own: the first end wins, and a write in progress finishes
// before the process ends.
//
//   end_of_run_test              runs each case in a child process
//   end_of_run_test CASE HANDLE  the child: CASE, writing to the pipe HANDLE
//
// Each child writes kSize bytes to a pipe with platform::writeFile while
// something else ends the process; the parent reads the pipe slowly, so
// that the write is still in progress when the end comes, and counts what
// arrives. Exit status 0 when every case passed, 1 when one failed, 77 when
// the system raises no console event here (no case then ran).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr std::size_t kSize = 8u << 20;
constexpr DWORD kReadPiece = 256u << 10;
constexpr DWORD kCannotRaise = 77;

HANDLE pipeOut = nullptr;
std::atomic<bool> writing{false};
std::atomic<bool> handlerEntered{false};

void writeAll() {
  static std::vector<char> bytes(kSize, 'w');
  writing = true;
  platform::writeFile(reinterpret_cast<platform::Handle>(pipeOut), bytes.data(), bytes.size());
}

// A console of the child's own, in which it raises Ctrl+C for itself.
bool openConsole() {
  FreeConsole();
  if (!AllocConsole()) return false;
  return SetConsoleCtrlHandler(nullptr, FALSE) != 0;  // Ctrl+C is not ignored
}

bool raiseControlC() {
  return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

DWORD WINAPI writer(LPVOID) {
  writeAll();
  return 0;
}

void startWriting() {
  HANDLE thread = CreateThread(nullptr, 0, writer, nullptr, 0, nullptr);
  if (!thread) std::exit(100);
  while (!writing) Sleep(1);
  Sleep(50);  // well inside the write: the reader takes about half a second
}

bool endAtOnce(platform::InterruptEvent) {
  platform::exitProcess(2);
}

// The interrupt has begun to end the run when the main thread ends it too.
bool endSlowly(platform::InterruptEvent) {
  handlerEntered = true;
  Sleep(300);
  platform::exitProcess(2);
}

int child(const std::string& name) {
  if (name == "exit-while-writing") {
    // The main thread ends the run while another thread writes.
    startWriting();
    platform::exitProcess(7);
  }
  if (name == "interrupt-while-writing") {
    platform::registerInterruptHandler(endAtOnce);
    if (!openConsole()) return kCannotRaise;
    startWriting();
    if (!raiseControlC()) return kCannotRaise;
    Sleep(INFINITE);  // the handler ends the process
  }
  if (name == "end-during-interrupt") {
    platform::registerInterruptHandler(endSlowly);
    if (!openConsole() || !raiseControlC()) return kCannotRaise;
    while (!handlerEntered) Sleep(1);
    writeAll();                // writes nothing: the end is claimed
    platform::exitProcess(7);  // the interrupt came first: its status counts
  }
  return 101;
}

struct Outcome {
  DWORD status = 0xFFFFFFFF;
  std::size_t received = 0;
};

bool runChild(const std::string& name, Outcome& outcome) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  char self[MAX_PATH];
  if (GetModuleFileNameA(nullptr, self, sizeof self) == 0) return false;
  std::string commandLine = "\"" + std::string(self) + "\" " + name + " " +
                            std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  CloseHandle(writeEnd);
  std::vector<char> buffer(kReadPiece);
  DWORD got = 0;
  while (ReadFile(readEnd, buffer.data(), kReadPiece, &got, nullptr) && got > 0) {
    outcome.received += got;
    Sleep(10);
  }
  CloseHandle(readEnd);
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 3);
    return false;
  }
  GetExitCodeProcess(process.hProcess, &outcome.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    pipeOut = reinterpret_cast<HANDLE>(std::strtoull(argv[2], nullptr, 10));
    return child(argv[1]);
  }
  struct Case {
    const char* name;
    DWORD status;       // the exit status of the end that came first
    std::size_t bytes;  // what reaches the pipe: the whole write, or nothing
  };
  const Case cases[] = {
      {"exit-while-writing", 7, kSize},
      {"interrupt-while-writing", 2, kSize},
      {"end-during-interrupt", 2, 0},
  };
  int passed = 0, failed = 0, skipped = 0;
  for (const Case& c : cases) {
    Outcome outcome;
    if (!runChild(c.name, outcome)) {
      std::printf("FAIL: %s: the child could not be run\n", c.name);
      ++failed;
      continue;
    }
    if (outcome.status == kCannotRaise) {
      std::printf("SKIP: %s: the system raises no console event here\n", c.name);
      ++skipped;
      continue;
    }
    bool ok = outcome.status == c.status && outcome.received == c.bytes;
    std::printf("%s: %s: exit status %lu (expected %lu), %zu bytes written (expected %zu)\n",
                ok ? "PASS" : "FAIL", c.name, outcome.status, c.status, outcome.received, c.bytes);
    ++(ok ? passed : failed);
  }
  std::printf("end_of_run_test: %d passed, %d failed, %d skipped\n", passed, failed, skipped);
  if (failed) return 1;
  return passed == 0 ? 77 : 0;
}
