// File names as typed: trimming, reserved device names, absolute names.
#include "recordio/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recordio/fake_session.h"

namespace {

using namespace recordio;

class FileNames : public testing_support::FakeSession {};

TEST_F(FileNames, ResolvesNamesAndReservedDevices) {
  struct Case {
    std::string typed;
    std::string name;
    DeviceKind device;
  };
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
      {"com1.x", "com1", DeviceKind::openedLikeFile},
      {"dir/nul", "/work/dir/nul", DeviceKind::none},
      {"console", "/work/console", DeviceKind::none},
      {"", "", DeviceKind::none},
      {std::string(80, '\0'), "", DeviceKind::none},
  };
  for (const Case& c : cases) {
    ResolvedName resolved = resolveFileName(c.typed);
    EXPECT_EQ(std::string(resolved.text, resolved.length), c.name) << c.typed;
    EXPECT_EQ(resolved.device, c.device) << c.typed;
  }
}

}  // namespace
