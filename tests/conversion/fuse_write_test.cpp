// result.rtp on a FUSE file system that stores part of a stalled write and
// answers the interrupted request with EINTR, 0 bytes reported, as a
// network file system can: Ctrl+C during that write must leave result.rtp
// with whole records only.
//
// The file system is served here, over /dev/fuse, by a few lines that know
// one directory and one file; it needs /dev/fuse and the right to mount
// (root), and the test is skipped where either is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fuse.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace {

using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::ScratchDirectory;

const std::filesystem::path kFixtures = RTPENTRY_FIXTURES;
constexpr std::uint64_t kRoot = FUSE_ROOT_ID;
constexpr std::uint64_t kFile = 2;

// A file system of one directory that can hold one file. The write number
// `tornWrite` stores half of its bytes, sends SIGINT to the writer as Ctrl+C
// would, and is answered EINTR once the kernel passes the interrupt on.
class TearingFileSystem {
 public:
  explicit TearingFileSystem(int device, int tornWrite) : device_(device), tornWrite_(tornWrite) {
    server_ = std::thread([this] { serve(); });
  }
  ~TearingFileSystem() {
    if (server_.joinable()) server_.join();
  }
  std::string contents() {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
  }
  bool tore() const { return tore_; }

 private:
  void reply(std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0) {
    fuse_out_header header{};
    header.len = static_cast<std::uint32_t>(sizeof header + size);
    header.error = -error;
    header.unique = unique;
    std::vector<char> bytes(sizeof header + size);
    std::memcpy(bytes.data(), &header, sizeof header);
    if (size) std::memcpy(bytes.data() + sizeof header, body, size);
    [[maybe_unused]] const ssize_t n = write(device_, bytes.data(), bytes.size());
  }

  fuse_attr attributes(std::uint64_t node) {
    fuse_attr attr{};
    attr.ino = node;
    attr.nlink = node == kRoot ? 2 : 1;
    attr.mode = node == kRoot ? S_IFDIR | 0755 : S_IFREG | 0644;
    attr.size = node == kRoot ? 0 : data_.size();
    attr.uid = getuid();
    attr.gid = getgid();
    attr.blksize = 4096;
    return attr;
  }

  fuse_entry_out entry() {
    fuse_entry_out out{};
    out.nodeid = kFile;
    out.attr = attributes(kFile);
    return out;
  }

  void serve() {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = read(device_, buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == ENOENT)) continue;
      if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return;  // unmounted
      fuse_in_header in;
      std::memcpy(&in, buffer.data(), sizeof in);
      const char* body = buffer.data() + sizeof in;
      std::lock_guard<std::mutex> lock(mutex_);
      handle(in, body);
    }
  }

  void handle(const fuse_in_header& in, const char* body) {
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        out.max_write = 1 << 17;
        out.time_gran = 1;
        return reply(in.unique, 0, &out, sizeof out);
      }
      case FUSE_LOOKUP: {
        if (!exists_ || std::strcmp(body, "result.rtp") != 0) return reply(in.unique, ENOENT);
        const fuse_entry_out out = entry();
        return reply(in.unique, 0, &out, sizeof out);
      }
      case FUSE_GETATTR: {
        fuse_attr_out out{};
        out.attr = attributes(in.nodeid);
        return reply(in.unique, 0, &out, sizeof out);
      }
      case FUSE_SETATTR: {
        fuse_setattr_in change;
        std::memcpy(&change, body, sizeof change);
        if (change.valid & FATTR_SIZE) data_.resize(change.size);
        fuse_attr_out out{};
        out.attr = attributes(in.nodeid);
        return reply(in.unique, 0, &out, sizeof out);
      }
      case FUSE_CREATE: {
        if (std::strcmp(body + sizeof(fuse_create_in), "result.rtp") != 0)
          return reply(in.unique, EACCES);
        exists_ = true;
        struct {
          fuse_entry_out entry;
          fuse_open_out open;
        } out{entry(), {1, FOPEN_DIRECT_IO, 0}};
        return reply(in.unique, 0, &out, sizeof out);
      }
      case FUSE_OPEN: {
        const fuse_open_out out{1, FOPEN_DIRECT_IO, 0};
        return reply(in.unique, 0, &out, sizeof out);
      }
      case FUSE_WRITE: {
        fuse_write_in request;
        std::memcpy(&request, body, sizeof request);
        const char* bytes = body + sizeof request;
        const bool tear = ++writes_ == tornWrite_;
        const std::size_t stored = tear ? request.size / 2 : request.size;
        if (data_.size() < request.offset + stored) data_.resize(request.offset + stored);
        data_.replace(request.offset, stored, bytes, stored);
        if (tear) {
          // The write stalls here; the interrupt comes back as FUSE_INTERRUPT.
          tornUnique_ = in.unique;
          tore_ = true;
          kill(static_cast<pid_t>(in.pid), SIGINT);
          return;
        }
        const fuse_write_out out{request.size, 0};
        return reply(in.unique, 0, &out, sizeof out);
      }
      case FUSE_INTERRUPT: {
        fuse_interrupt_in interrupt;
        std::memcpy(&interrupt, body, sizeof interrupt);
        if (interrupt.unique == tornUnique_) {
          tornUnique_ = 0;
          reply(interrupt.unique, EINTR);
        }
        return;  // an interrupt gets no answer of its own
      }
      case FUSE_FLUSH:
      case FUSE_RELEASE:
        return reply(in.unique, 0);
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
        return;
      default:
        return reply(in.unique, ENOSYS);
    }
  }

  int device_;
  int tornWrite_;
  std::thread server_;
  std::mutex mutex_;
  std::string data_;
  bool exists_ = false;
  int writes_ = 0;
  std::uint64_t tornUnique_ = 0;
  std::atomic<bool> tore_ = false;
};

TEST(ResultOnFuse, AWriteStoredInPartAndInterruptedIsCutBack) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  ScratchDirectory topology, mountPoint;
  topology.write("mol.itp", readFile(kFixtures / "edge.itp"));
  const std::string expected = readFile(kFixtures / "edge.rtp");

  // Each record of result.rtp is one write: the third is torn.
  for (int tornWrite : {1, 3}) {
    SCOPED_TRACE("write " + std::to_string(tornWrite) + " torn");
    const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    ASSERT_GE(device, 0) << std::strerror(errno);
    const std::string options = "fd=" + std::to_string(device) +
                                ",rootmode=40000,user_id=" + std::to_string(getuid()) +
                                ",group_id=" + std::to_string(getgid());
    if (mount("rtpentry-test", mountPoint.path().c_str(), "fuse", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
      close(device);
      GTEST_SKIP() << "no FUSE mount can be made here: " << std::strerror(errno);
    }
    RunResult result;
    std::string stored;
    bool tore = false;
    {
      TearingFileSystem files(device, tornWrite);
      RunOptions run;
      run.program = RTPENTRY_BINARY;
      run.directory = mountPoint.path();
      run.input = "'" + (topology.path() / "mol.itp").string() + "'\n\n";
      run.timeout = std::chrono::seconds(20);
      result = runProgram(run);
      stored = files.contents();
      tore = files.tore();
      umount2(mountPoint.path().c_str(), MNT_DETACH);
      close(device);
    }
    ASSERT_TRUE(tore) << "the write was never torn";
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(testing_support::firstLine(result.error),
              "rtpentry: error (200): program aborting due to control-C event\r\r");
    // Whole records of the entry, and none after the torn one.
    std::size_t end = 0;
    for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(tornWrite); ++i)
      end = expected.find("\r\n", end) + 2;
    EXPECT_EQ(stored, expected.substr(0, end));
  }
}

}  // namespace
