// A topology whose name is a device name ("con.itp", "NUL.itp"), through
// the whole program over the fake platform, under each platform's rule:
// where files may have such names (POSIX, the browser) the user's file of
// the name is the topology; where the system keeps the names for its
// devices (Windows) the name is the device whether or not such a file
// seems to exist.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "conversion/dialogue.h"
#include "platform/fake.h"
#include "recordio/run.h"
#include "recordio/unit_table.h"
#include "tests/support/exit_status.h"
#include "tests/support/fake_session.h"

namespace {

namespace fake = platform::fake;

constexpr std::uint32_t kEndOfFileStatus = 0xC0000018;

std::string exampleTopology() {
  std::ifstream in(RTPENTRY_EXAMPLES_DIR "/ethanol.itp", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Case {
  const char* typed;
  const char* file;  // the file in the working directory
  bool alwaysDevices;
  std::uint32_t status;
  const char* diagnostic;  // empty: none
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.typed << (c.alwaysDevices ? " where names are always devices" : " where files win");
}

class DeviceNameOrFile : public testing_support::FakeSession,
                         public ::testing::WithParamInterface<Case> {};

TEST_P(DeviceNameOrFile, OpensWhatThePlatformMeans) {
  const Case& c = GetParam();
  const std::string topology = exampleTopology();
  fake::addFile(std::string("/work/") + c.file, topology);
  fake::setReservedNamesAlwaysDevices(c.alwaysDevices);
  // As the console, standard input has the empty line after the name, and
  // then its end.
  fake::setStandardInput(std::string(c.typed) + "\n\n");
  const std::uint32_t status = testing_support::exitStatusOf([] {
                                 recordio::beginRun();
                                 conversion::runConsoleDialogue();
                                 recordio::endRun(0);
                               }).value_or(0xFFFFFFFF);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(testing_support::diagnosticLine(), c.diagnostic);
  const std::string result = fake::fileContents("/work/result.rtp");
  if (c.status == 0) {
    EXPECT_TRUE(result.starts_with(" [ EOH   ]\r\n")) << result;
  } else {
    EXPECT_EQ(result, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DeviceNameOrFile,
    ::testing::Values(Case{"con.itp", "con.itp", false, 0, ""},
                      Case{"CON.ITP", "CON.ITP", false, 0, ""}, Case{"nul", "nul", false, 0, ""},
                      // No file of the typed name: "CON.itp" is not "con.itp" here.
                      Case{"CON.itp", "con.itp", false, kEndOfFileStatus,
                           "rtpentry: severe (24): end-of-file during read, unit 10, file CON\r\r"},
                      Case{
                          "con.itp", "con.itp", true, kEndOfFileStatus,
                          "rtpentry: severe (24): end-of-file during read, unit 10, file con\r\r"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
