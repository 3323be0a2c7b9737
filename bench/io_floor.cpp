// The system calls a conversion cannot do without, and nothing else: reads
// the topology in blocks of 8 KiB and writes each record of a finished result
// with a write call of its own, the two interleaved as a streaming pass
// interleaves them.
//
//   io_floor INPUT.itp RESULT.rtp OUTPUT
//
// INPUT is read to its end and dropped. RESULT (rtpentry's result for INPUT)
// is mapped, not read, so that its bytes cost no read calls; its records
// (each up to and including its LF) go to OUTPUT, created or emptied, in the
// proportion of INPUT read so far. OUTPUT ends up a copy of RESULT.
//   a 1 MB INPUT and a 400 KB RESULT -> 124 reads (the last finds the end),
//     each followed by about 3.3 KB of RESULT's records, one write per record
//   an empty RESULT -> reads only, OUTPUT empty
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 8192;

[[noreturn]] void fail(const char* what, const char* path) {
  std::fprintf(stderr, "io_floor: %s %s: %s\n", what, path, std::strerror(errno));
  std::_Exit(1);
}

std::uint64_t fileSize(int descriptor, const char* path) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) fail("cannot stat", path);
  return static_cast<std::uint64_t>(info.st_size);
}

// Writes one record with one request (a short write goes on, as the
// program's writes do).
void writeRecord(int descriptor, const char* bytes, std::size_t size, const char* path) {
  while (size > 0) {
    const ssize_t n = ::write(descriptor, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT.itp RESULT.rtp OUTPUT\n", argv[0]);
    return 2;
  }
  const char* inputPath = argv[1];
  const char* resultPath = argv[2];
  const char* outputPath = argv[3];

  const int input = ::open(inputPath, O_RDONLY);
  if (input < 0) fail("cannot open", inputPath);
  const int result = ::open(resultPath, O_RDONLY);
  if (result < 0) fail("cannot open", resultPath);
  const int output = ::open(outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output < 0) fail("cannot create", outputPath);

  const std::uint64_t inputSize = fileSize(input, inputPath);
  const std::uint64_t resultSize = fileSize(result, resultPath);
  const char* records = nullptr;
  if (resultSize > 0) {
    void* mapped =
        ::mmap(nullptr, static_cast<std::size_t>(resultSize), PROT_READ, MAP_PRIVATE, result, 0);
    if (mapped == MAP_FAILED) fail("cannot map", resultPath);
    ::madvise(mapped, static_cast<std::size_t>(resultSize), MADV_SEQUENTIAL);
    records = static_cast<const char*>(mapped);
  }

  char block[kBlockSize];
  std::uint64_t inputRead = 0;
  std::uint64_t resultWritten = 0;
  bool inputLeft = true;
  while (resultWritten < resultSize || inputLeft) {
    if (inputLeft) {
      const ssize_t n = ::read(input, block, sizeof block);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("cannot read", inputPath);
      }
      inputRead += static_cast<std::uint64_t>(n);
      inputLeft = n > 0;
    }
    // Records up to the share of RESULT that matches the share of INPUT read;
    // once INPUT is exhausted, the rest.
    const std::uint64_t due = !inputLeft || inputSize == 0
                                  ? resultSize
                                  : static_cast<std::uint64_t>(static_cast<double>(resultSize) *
                                                               (static_cast<double>(inputRead) /
                                                                static_cast<double>(inputSize)));
    while (resultWritten < due) {
      const char* start = records + resultWritten;
      const std::size_t left = static_cast<std::size_t>(resultSize - resultWritten);
      const void* lf = std::memchr(start, '\n', left);
      const std::size_t length =
          lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : left;
      writeRecord(output, start, length, outputPath);
      resultWritten += length;
    }
  }
  if (::close(output) != 0) fail("cannot close", outputPath);
  return 0;
}
