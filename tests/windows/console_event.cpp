// Test helper for Windows: runs a console program in a console of its own
// and, once the program shows a given prompt, raises a console event in that
// console, as a user's Ctrl+C or Ctrl+Break would. Works without a display
// (under Wine too), since the console needs no window.
//
//   console_event EVENT PROMPT PROGRAM [DELAY]
//
// EVENT is ctrl-c, ctrl-break or none; it is raised DELAY milliseconds
// (200 when not given) after PROMPT has been seen. ctrl-c-disabled raises
// Ctrl+C in a program started with Ctrl+C disabled, as a parent that called
// SetConsoleCtrlHandler(NULL, TRUE) leaves its children. The program's standard input is a
// pipe that first carries whatever our own standard input holds and then
// stays open, so that a read beyond it waits until the event ends the
// program; with none the pipe is closed once PROMPT has been seen, and the
// program meets end of file. Its standard output is copied to ours, its
// standard error is ours. Our last line on standard output is "exit status " and
// the program's full 32-bit exit status in 8 hexadecimal digits. Our own
// exit status is 0 when all this happened, 3 when the system refuses to
// raise the event, 2 when something else failed first.
//
// Examples:
//   console_event ctrl-c " Input filename" rtpentry.exe
//     -> the dialogue up to the prompt, then "exit status 00000000"
//   console_event ctrl-break " Press any key to exit" rtpentry.exe <dialogue
//     -> ... "exit status 00000001"
//   console_event ctrl-c " Input filename" rtpentry.exe 500 <dialogue
//     -> Ctrl+C half a second into the conversion the dialogue starts
//   console_event none " Input filename" rtpentry.exe
//     -> ... "exit status C0000018"
//   console_event ctrl-c-disabled " Input filename" rtpentry.exe 500 <dialogue
//     -> the whole run, as if no Ctrl+C had come: "exit status 00000000"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "console_event: %s failed, error %lu\n", what, GetLastError());
  return 2;
}

void copyOut(const char* bytes, DWORD size) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, size, &written, nullptr);
}

// Our own process shares the console and receives the event too: it must
// not end us.
BOOL WINAPI ignoreEvent(DWORD) {
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: console_event ctrl-c|ctrl-c-disabled|ctrl-break|none PROMPT PROGRAM "
                 "[DELAY]\n");
    return 2;
  }
  std::string event = argv[1];
  std::string prompt = argv[2];
  std::string program = argv[3];
  DWORD delay = argc == 5 ? static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)) : 200;

  // The dialogue for the program, read before our console changes.
  std::string dialogue;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
    dialogue.append(buffer, got);

  // A console of our own, into which the event can be sent. The standard
  // handles we were given stay ours.
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  if (!AllocConsole()) return fail("AllocConsole");
  SetStdHandle(STD_OUTPUT_HANDLE, output);
  SetStdHandle(STD_ERROR_HANDLE, error);
  SetConsoleCtrlHandler(ignoreEvent, TRUE);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inputRead, inputWrite, outputRead, outputWrite;
  if (!CreatePipe(&inputRead, &inputWrite, &inherit, 0)) return fail("CreatePipe");
  if (!CreatePipe(&outputRead, &outputWrite, &inherit, 0)) return fail("CreatePipe");
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  startup.hStdError = error;
  PROCESS_INFORMATION child{};
  // Inherited by the program: Ctrl+C is disabled there from its start.
  if (event == "ctrl-c-disabled" && !SetConsoleCtrlHandler(nullptr, TRUE))
    return fail("SetConsoleCtrlHandler");
  std::string commandLine = "\"" + program + "\"";
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &child))
    return fail("CreateProcess");
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  DWORD written = 0;
  if (!dialogue.empty() && !WriteFile(inputWrite, dialogue.data(),
                                      static_cast<DWORD>(dialogue.size()), &written, nullptr))
    return fail("WriteFile");

  // Copy the program's output until the prompt has been seen.
  std::string seen;
  while (seen.find(prompt) == std::string::npos) {
    if (!ReadFile(outputRead, buffer, sizeof buffer, &got, nullptr) || got == 0) {
      std::fprintf(stderr, "console_event: the program ended before its prompt\n");
      return 2;
    }
    copyOut(buffer, got);
    seen.append(buffer, got);
  }
  // The prompt is written before the read starts; by default give the read
  // a moment to begin, so that the event finds the program waiting in it.
  Sleep(delay);

  if (event == "ctrl-c" || event == "ctrl-c-disabled" || event == "ctrl-break") {
    DWORD type = event == "ctrl-break" ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
    if (!GenerateConsoleCtrlEvent(type, 0)) {
      // Wine raises only Ctrl+C.
      DWORD refusal = GetLastError();
      TerminateProcess(child.hProcess, 3);
      std::fprintf(stderr, "console_event: the system refuses to raise %s, error %lu\n",
                   event.c_str(), refusal);
      return 3;
    }
  } else {
    CloseHandle(inputWrite);
    inputWrite = nullptr;
  }

  while (ReadFile(outputRead, buffer, sizeof buffer, &got, nullptr) && got > 0)
    copyOut(buffer, got);
  if (WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 3);
    std::fprintf(stderr, "console_event: the program did not end\n");
    return 2;
  }
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  char line[32];
  int length = std::snprintf(line, sizeof line, "exit status %08lX\r\n", status);
  copyOut(line, static_cast<DWORD>(length));
  if (inputWrite) CloseHandle(inputWrite);
  return 0;
}
