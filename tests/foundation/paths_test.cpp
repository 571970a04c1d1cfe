// Path strings: joining, splitting, appending and the absolute form.
#include "foundation/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(PathJoin, TrimsSeparatorsAtTheSeamOnly) {
  struct Case {
    std::string a, b, expected;
  };
  // Separators ending the second part go too, while runs inside it stay: "a//" and "//b//c//" give
  // "a/b//c". After a lone separator the second part keeps its own: "/" and "/b" give "//b".
  const Case cases[] = {
      {"D:\\a", "b", "D:\\a/b"},
      {"D:\\a\\", "\\b\\", "D:\\a/b"},
      {"D:\\a", "", "D:\\a/"},
      {"D:\\a", "\\\\", "D:\\a/"},
      {"", "b", "b"},
      {"\\", "b", "\\b"},
      {"/", "/b", "//b"},
      {"D:\\a/", "b/c/", "D:\\a/b/c"},
      {"/home/u/", "/.config/", "/home/u/.config"},
      {"a//", "//b//c//", "a/b//c"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathJoin(c.a, c.b), c.expected) << c.a << " + " << c.b;
  EXPECT_EQ(pathJoin("/root", "app/", "/bin"), "/root/app/bin");
  EXPECT_EQ(pathJoin("/root/", "a", "b/", "/c.exe"), "/root/a/b/c.exe");
}

TEST(PathSplit, FolderAndLastComponent) {
  struct Case {
    std::string path, dir, base;
  };
  // A trailing separator is dropped first if another stands earlier, so "/home//u//" gives "/home"
  // and "u". Otherwise the last component is empty: "abc/" gives "abc" and "".
  const Case cases[] = {
      {"", "", ""},
      {"/", "/", ""},
      {"///", "///", ""},
      {"abc", "", "abc"},
      {"abc/", "abc", ""},
      {"/abc", "/", "abc"},  // a root stays a root
      {"\\abc", "\\", "abc"},
      {"//abc", "/", "abc"},
      {"D:\\a\\b", "D:\\a", "b"},
      {"D:\\a\\\\b\\", "D:\\a", "b"},
      {"D:\\x", "D:", "x"},
      {"D:\\", "D:", ""},
      {"/home/u/file.txt", "/home/u", "file.txt"},
      {"/home//u//", "/home", "u"},
      {"a/b", "a", "b"},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so an empty expected part passes only if pathSplit clears that output.
    std::string dir = "stale", base = "stale";
    pathSplit(c.path, dir, base);
    EXPECT_EQ(dir, c.dir) << "'" << c.path << "'";
    EXPECT_EQ(base, c.base) << "'" << c.path << "'";
    EXPECT_EQ(pathDirName(c.path), c.dir);
    EXPECT_EQ(pathBaseName(c.path), c.base);
  }
}

TEST(PathAppend, KeepsOneTrailingSeparator) {
  struct Case {
    std::string path, suffix, expected;
  };
  // The suffix goes before the trailing separators, of which the first is kept: "D:\dir\/" with
  // ".bak" gives "D:\dir.bak\". A path of separators alone leaves just the suffix.
  const Case cases[] = {
      {"D:\\dir\\", ".backup", "D:\\dir.backup\\"},
      {"D:\\dir", ".backup", "D:\\dir.backup"},
      {"D:\\dir\\/", ".bak", "D:\\dir.bak\\"},
      {"//", "x", "x"},
      {"", "x", "x"},
      {"/opt/app/", ".delete", "/opt/app.delete/"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathAppend(c.path, c.suffix), c.expected) << c.path;
}

TEST(PathReal, AbsoluteAndResolvedByName) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Relative cases depend on the folder the test runs in; at "/", adding "/x/y" would double the
  // slash.
  const std::string here(cwd);
  struct Case {
    std::string path, expected;
  };
  // ".." stops at the root, a trailing slash stays, and an empty path stays empty instead of
  // becoming the current folder.
  const Case cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c", "/a/b/c"},
      {"/..", "/"},
      {"//", "/"},
      {"/a\\b", "/a/b"},
      {"/a/b/", "/a/b/"},
      {"x/y", here == "/" ? "/x/y" : here + "/x/y"},
      {".", here},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pathReal(c.path), c.expected) << "'" << c.path << "'";
}

}  // namespace
