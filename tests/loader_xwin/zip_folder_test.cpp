// The zip-folder helper, read back by python3's zipfile: entry order (folder first, siblings by
// byte), names, the UTF-8 flag, DOS dates, attributes, empty files and folders, and the entries a
// walk must never follow or open (links, FIFOs).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "loader_xwin/zip_folder.h"
#include "report_fixtures.h"
#include "support/scoped_home.h"

namespace {

using report_test::readZipEntries;
using report_test::ZipEntry;

// Each test builds its tree under home_ from relative paths, zips it with compress and, where an
// archive is expected, reads it back. A failed ASSERT in write or mkdir leaves only that helper,
// so the test itself carries on.
class ZipFolderTest : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& text) {
    ASSERT_TRUE(writeFile(home_.path(relative), text.data(), static_cast<int>(text.size()))) << relative;
  }
  void mkdir(const std::string& relative) { ASSERT_TRUE(pathFileMkdir(home_.path(relative))) << relative; }

  // Zips on another thread, so a walk that blocks fails the test instead of hanging it.
  bool compress(const std::string& folder, const std::string& archive, bool utf8Names) {
    auto result = std::async(std::launch::async, [=] { return compressFolderToZip(folder, archive, utf8Names); });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the zip helper blocked";
      // The future from std::async waits for its task when destroyed, so returning here would hang
      // on the blocked walk. _Exit ends the whole test program without running destructors.
      std::_Exit(1);
    }
    return result.get();
  }

  testing_support::ScopedHome home_;
};

TEST_F(ZipFolderTest, TreeBecomesEntriesFolderFirstSiblingsByByteLinksAndFifosSkipped) {
  // This folder lies beside X, so its content could reach the archive only through the two links
  // below.
  mkdir("outside");
  write("outside/secret.txt", "not for the archive");
  mkdir("X/b");
  mkdir("X/c");
  // The files are made in a different order from the one expected in the archive, so creation
  // order alone would not pass.
  write("X/c/d.txt", "deep");
  write("X/a_empty.txt", "");
  write("X/Zeta.txt", "zeta contents");
  write("X/\xC3\xA9t\xC3\xA9.txt", "accent");
  ASSERT_EQ(0, ::symlink(home_.path("outside/secret.txt").c_str(), home_.path("X/link.txt").c_str()));
  ASSERT_EQ(0, ::symlink(home_.path("outside").c_str(), home_.path("X/linkdir").c_str()));
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here; a walk
  // that did so would run into the limit in compress.
  ASSERT_EQ(0, ::mkfifo(home_.path("X/pipe").c_str(), 0600));
  // A known local time, to check the DOS date.
  struct tm when {};
  // tm_year counts from 1900 and tm_mon from 0, so 2 is March. The second is even because DOS
  // times store seconds in steps of two; a 9 could not be read back exactly.
  when.tm_year = 2021 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 4;
  when.tm_hour = 5;
  when.tm_min = 6;
  when.tm_sec = 8;
  when.tm_isdst = -1;
  const timeval times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
  ASSERT_EQ(0, ::utimes(home_.path("X/Zeta.txt").c_str(), times));

  ASSERT_TRUE(compress(home_.path("X"), home_.path("X.zip"), true));

  const std::vector<ZipEntry> entries = readZipEntries(home_.path("X.zip"));
  std::vector<std::string> names;
  for (const ZipEntry& entry : entries) names.push_back(entry.name);
  // Z (0x5A) sorts before a (0x61), and the accented name, starting with 0xC3, comes after c
  // (0x63). A folder's content follows it directly, ahead of its next sibling.
  EXPECT_EQ((std::vector<std::string>{"X/", "X/Zeta.txt", "X/a_empty.txt", "X/b/", "X/c/", "X/c/d.txt",
                                      "X/\xC3\xA9t\xC3\xA9.txt"}),
            names);
  struct Expected {
    long size;
    unsigned long attributes;
  };
  // Matched by position with the names above: folders have size 0 and the DOS directory bit 0x10,
  // files their byte count and the archive bit 0x20. "zeta contents", for example, is 13 bytes.
  const std::vector<Expected> expected = {{0, 0x10}, {13, 0x20}, {0, 0x20}, {0, 0x10}, {0, 0x10}, {4, 0x20}, {6, 0x20}};
  ASSERT_EQ(expected.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_TRUE(entries[i].utf8Flag);
    EXPECT_TRUE(entries[i].dataOk);
    EXPECT_EQ(expected[i].size, entries[i].size);
    EXPECT_EQ(expected[i].attributes, entries[i].externalAttributes);
  }
  EXPECT_EQ("2021-3-4-5-6-8", entries[1].date);
}

TEST_F(ZipFolderTest, WithoutUtf8NamesNoEntryCarriesTheFlag) {
  mkdir("Y/sub");
  write("Y/sub/file.txt", "text");
  // The trailing slash must not change the root name: with Y/ and Y/sub/ first, the file is the
  // entry at index 2.
  ASSERT_TRUE(compress(home_.path("Y") + "/", home_.path("Y.zip"), false));
  const std::vector<ZipEntry> entries = readZipEntries(home_.path("Y.zip"));
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ("Y/sub/file.txt", entries[2].name);
  for (const ZipEntry& entry : entries) EXPECT_FALSE(entry.utf8Flag) << entry.name;
}

TEST_F(ZipFolderTest, MissingFolderOrArchiveFolderFails) {
  mkdir("Z");
  EXPECT_FALSE(compress(home_.path("missing"), home_.path("missing.zip"), true));
  // A failed run must leave no archive behind either.
  EXPECT_FALSE(pathFileExist(home_.path("missing.zip")));
  EXPECT_FALSE(compress(home_.path("Z"), home_.path("no/such/folder/Z.zip"), true));
  // A link to a folder is not a folder to zip.
  ASSERT_EQ(0, ::symlink(home_.path("Z").c_str(), home_.path("Zlink").c_str()));
  EXPECT_FALSE(compress(home_.path("Zlink"), home_.path("Zlink.zip"), true));
}

TEST(CodePageTest, Utf8AndSystemCodePagesConvertOthersFail) {
  const std::u16string wide = u"caf\u00e9 \u4e2d";
  EXPECT_EQ("caf\xC3\xA9 \xE4\xB8\xAD", wideToCodePage(wide, 65001));
  EXPECT_EQ("caf\xC3\xA9 \xE4\xB8\xAD", wideToCodePage(wide, 0));
  EXPECT_EQ(wide, codePageToWide("caf\xC3\xA9 \xE4\xB8\xAD", 65001));
  EXPECT_EQ(wide, codePageToWide("caf\xC3\xA9 \xE4\xB8\xAD", 0));
  // An unsupported page gives an empty string as its failure result. Even abc, which has the same
  // bytes in page 1252 and in UTF-8, is refused.
  EXPECT_EQ("", wideToCodePage(wide, 936));
  EXPECT_EQ(u"", codePageToWide("abc", 1252));
}

}  // namespace
