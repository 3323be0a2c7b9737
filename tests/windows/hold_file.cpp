// Test helper for Windows: holds a file open for reading as another run of
// the program holds its topology, with read sharing alone, until standard
// input ends.
//
//   hold_file PATH
//
// Writes "held" and a line end to standard output once the file is open,
// "refused" and the system's error number if it cannot be opened; exit
// status 0 when it was held, 2 otherwise.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold_file PATH\n");
    return 2;
  }
  HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::printf("refused %lu\n", GetLastError());
    std::fflush(stdout);
    return 2;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buffer[256];
  DWORD got = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  CloseHandle(held);
  return 0;
}
