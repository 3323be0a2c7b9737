// File names as typed: trimming, reserved device names, absolute names.
#include "recordio/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake.h"
#include "tests/support/fake_session.h"

namespace {

using namespace recordio;

class FileNames : public testing_support::FakeSession {};

TEST_F(FileNames, ResolvesNamesAndReservedDevices) {
  struct Case {
    std::string typed;
    std::string name;
    DeviceKind device;
  };
  // The near misses matter as much as the hits: user is the console but user.txt a file, conin$
  // with an extension is a file too, and a directory in front makes nul an ordinary name. The
  // second row is 7 characters and 73 NULs, 80 bytes in all.
  const Case cases[] = {
      {"  mol.itp   ", "/work/mol.itp", DeviceKind::none},
      {std::string("mol.itp") + std::string(73, '\0'), "/work/mol.itp", DeviceKind::none},
      {"sub/../x/./mol.itp", "/work/x/mol.itp", DeviceKind::none},
      {"/abs/path.itp", "/abs/path.itp", DeviceKind::none},
      {"nul", "nul", DeviceKind::openedLikeFile},
      {"NuL.txt", "NuL", DeviceKind::openedLikeFile},
      {"con", "con", DeviceKind::console},
      {"con.itp", "con", DeviceKind::console},
      {"user", "CON", DeviceKind::console},
      {"user.txt", "/work/user.txt", DeviceKind::none},
      {"CONIN$", "CONIN$", DeviceKind::standardInput},
      {"conin$.itp", "/work/conin$.itp", DeviceKind::none},
      {"conout$", "conout$", DeviceKind::standardOutput},
      {"err", "err", DeviceKind::standardError},
      {"lpt1.x", "/work/lpt1.x", DeviceKind::none},
      {"dir/nul", "/work/dir/nul", DeviceKind::none},
      {"console", "/work/console", DeviceKind::none},
      {"", "", DeviceKind::none},
      {std::string(80, '\0'), "", DeviceKind::none},
  };
  for (const Case& c : cases) {
    ResolvedName resolved = resolveFileName(c.typed);
    // The string is built from the stated length, so a padding byte wrongly counted in it would
    // fail the comparison.
    EXPECT_EQ(std::string(resolved.text, resolved.length), c.name) << c.typed;
    EXPECT_EQ(resolved.device, c.device) << c.typed;
  }
}

class PrinterAndSerialNames : public FileNames, public ::testing::WithParamInterface<bool> {};

TEST_P(PrinterAndSerialNames, AreDevicesWhereThePlatformHasThem) {
  struct Case {
    std::string typed;
    std::string withoutDevices;  // an ordinary file name
    std::string withDevices;     // the device, with the extension dropped
  };
  // AUX and LINE are the first serial port, COM1.
  const Case cases[] = {
      // clang-format off
      {"aux.itp", "/work/aux.itp", "aux"},
      {"AUX",     "/work/AUX",     "AUX"},
      {"com1.x",  "/work/com1.x",  "com1"},
      {"COM4",    "/work/COM4",    "COM4"},
      {"prn.txt", "/work/prn.txt", "prn"},
      {"lpt1",    "/work/lpt1",    "lpt1"},
      {"line",    "/work/line",    "line"},
      // clang-format on
  };
  const bool devices = GetParam();
  // The devices have to exist before the first name is resolved. Without them the same names must
  // come out as files under /work.
  if (devices) {
    for (const char* name : {"COM1", "COM4", "PRN", "LPT1"}) platform::fake::addDevice(name);
  }
  for (const Case& c : cases) {
    ResolvedName resolved = resolveFileName(c.typed);
    EXPECT_EQ(std::string(resolved.name()), devices ? c.withDevices : c.withoutDevices) << c.typed;
    EXPECT_EQ(resolved.device, devices ? DeviceKind::openedLikeFile : DeviceKind::none) << c.typed;
  }
  // The null device and the console are devices everywhere.
  EXPECT_EQ(resolveFileName("nul.itp").device, DeviceKind::openedLikeFile);
  EXPECT_EQ(resolveFileName("con").device, DeviceKind::console);
}

// Bool() runs the suite once with false and once with true, and the suffix tells the two runs
// apart in the test names.
INSTANTIATE_TEST_SUITE_P(Platforms, PrinterAndSerialNames, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "withDevices" : "withoutDevices");
});

}  // namespace
