// Absolute names made as text: joining, "." and "..", and the length limit.
#include "platform/full_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::resolvePath;

struct Case {
  const char* directory;
  const char* name;
  const char* expected;
};

// Long enough for every case; the limit has tests of its own.
constexpr std::size_t kRoom = 256;

TEST(ResolvePath, JoinsAndResolvesAsText) {
  const Case cases[] = {
      // Joined to the directory, or taken as it is when absolute.
      {"/work", "mol.itp", "/work/mol.itp"},
      {"/work", "in/mol.itp", "/work/in/mol.itp"},
      {"/work", "/tmp/mol.itp", "/tmp/mol.itp"},
      {"/", "mol.itp", "/mol.itp"},
      // Empty parts and "." vanish, also at either end.
      {"/work", "./mol.itp", "/work/mol.itp"},
      {"/work", "in//mol.itp", "/work/in/mol.itp"},
      {"/work", "in/./", "/work/in"},
      {"/work/", "mol.itp", "/work/mol.itp"},
      {"/work", "//tmp///x/", "/tmp/x"},
      {"/work", ".", "/work"},
      {"/work", "", "/work"},
      // ".." takes back the part before it, of the name or the directory...
      {"/work/in", "../mol.itp", "/work/mol.itp"},
      {"/work", "in/../out/./../mol.itp", "/work/mol.itp"},
      {"/a/b/c", "../../x", "/a/x"},
      // ...and stops at the root.
      {"/work", "../../../mol.itp", "/mol.itp"},
      {"/work", "..", "/"},
      {"/", "..", "/"},
      {"/work", "/", "/"},
      // Only "." and ".." are special; the disk is never asked.
      {"/work", "...", "/work/..."},
      {"/work", "..x/.y", "/work/..x/.y"},
      {"/work", "no such dir/../mol itp", "/work/mol itp"},
      {"/work", "a\\b", "/work/a\\b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolvePath(c.directory, c.name, kRoom), c.expected)
        << "directory \"" << c.directory << "\", name \"" << c.name << "\"";
}

TEST(ResolvePath, EmptyWhenLongerThanTheLimit) {
  // "/work/mol.itp" has 13 characters.
  EXPECT_EQ(resolvePath("/work", "mol.itp", 13), "/work/mol.itp");
  EXPECT_EQ(resolvePath("/work", "mol.itp", 12), "");
  // The limit applies to the result, not to what was typed.
  EXPECT_EQ(resolvePath("/work", "x/../mol.itp", 13), "/work/mol.itp");
  EXPECT_EQ(resolvePath("/work", "/", 1), "/");
  EXPECT_EQ(resolvePath("/work", "/", 0), "");

  std::string directory(301, 'd');
  directory[0] = '/';
  EXPECT_EQ(resolvePath(directory, "m", 303), directory + "/m");
  EXPECT_EQ(resolvePath(directory, "m", 302), "");
  EXPECT_EQ(resolvePath(directory, "../m", 2), "/m");
}

}  // namespace
