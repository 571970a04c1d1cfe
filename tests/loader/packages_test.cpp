/*
 * Checks how a downloaded package is verified, decoded, unpacked and installed, and what is left
 * on disk when a step fails. The fixture gives every test that uses it a private home with a
 * "target" folder to unpack into and an "outside" folder beside it that must stay untouched. Tests
 * build small archives there, run one loader function and compare both its result and the
 * resulting tree. The steps are tested alone first, then joined in installPackage and
 * unpackPackage. The extraction hooks and the stop request outlive a single call, so the tests
 * that use them must put them back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "loader/loader_steps.h"
#include "loader/packages.h"
#include "loader/xz_decode.h"
#include "loader/zip_extract.h"
#include "support/replace_shapes.h"
#include "support/scoped_home.h"
#include "zip_builder.h"

namespace loader_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedHome;

// "123456789": CRC-32 0xCBF43926 (the standard check value), MD5 25f9e794323b453885f5181f1b624d0b.
constexpr char kCheckText[] = "123456789";
constexpr unsigned kCheckCrc = 0xCBF43926u;
constexpr char kCheckMd5[] = "25f9e794323b453885f5181f1b624d0b";
// "abc": MD5 900150983cd24fb0d6963f7d28e17f72 (RFC 1321 test suite).
constexpr char kAbcMd5[] = "900150983cd24fb0d6963f7d28e17f72";
// The empty input: MD5 d41d8cd98f00b204e9800998ecf8427e.
constexpr char kEmptyMd5[] = "d41d8cd98f00b204e9800998ecf8427e";

// Every path under `folder`, relative, sorted.
std::vector<std::string> listTree(const std::string& folder) {
  std::vector<std::string> names;
  // Folders are listed as well as files, so an empty result means that nothing at all was created.
  // The iterator does not descend into linked folders, so a link shows up as one name without the
  // contents behind it.
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(item.path(), folder).string());
  }
  // Directory order is unspecified; sorting lets the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// "outside" is a sibling of "target", so "../outside/..." in an archive or manifest would reach it
// if the name were followed. Both folders start empty for each test.
class Packages : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path("target"));
    fs::create_directories(home.path("outside"));
  }
  std::string path(const std::string& relative) const { return home.path(relative); }
  std::string target() const { return home.path("target"); }

  ScopedHome home;
};

// --- Manifests -------------------------------------------------------------------------------

std::string archiveManifest(const std::string& entry) {
  // The tested entry comes second, after one with other values, so the lookup has to go by name
  // and cannot just take the first.
  return R"({"version":"1.2.3.4","platform":{"archive":[{"name":"mac.data","crc32":1,"md5":"00","size":1},)" + entry +
         "]}}";
}

struct VerifyCase {
  const char* label;
  std::string manifest;
  std::string name;
  bool expected;
};

// The first two rows pass and show that the md5 ignores case. Among the others, those with a
// usable archive list spoil one value or the name, so no single check can be dropped unnoticed. A
// crc32 of 0, a crc32 given as text and a size of 0 count as missing values.
TEST_F(Packages, VerifyPackageNeedsSizeCrcAndMd5OfTheNamedEntry) {
  const std::string file = path("win.data");
  writeBytes(file, kCheckText);
  // In decimal this is 3421780262, above the largest signed 32-bit number, 2147483647, so the
  // manifest value has to be read as unsigned or wider.
  const std::string crc = std::to_string(kCheckCrc);
  const std::string upperMd5 = "25F9E794323B453885F5181F1B624D0B";
  const std::vector<VerifyCase> cases = {
      {"matches", archiveManifest(R"({"name":"win.data","crc32":)" + crc + R"(,"md5":")" + kCheckMd5 + R"(","size":9})"),
       "win.data", true},
      {"upper-case md5", archiveManifest(R"({"name":"win.data","crc32":)" + crc + R"(,"md5":")" + upperMd5 + R"(","size":9})"),
       "win.data", true},
      {"no crc32", archiveManifest(R"({"name":"win.data","md5":")" + std::string(kCheckMd5) + R"(","size":9})"),
       "win.data", false},
      {"crc32 0", archiveManifest(R"({"name":"win.data","crc32":0,"md5":")" + std::string(kCheckMd5) + R"(","size":9})"),
       "win.data", false},
      {"crc32 as text", archiveManifest(R"({"name":"win.data","crc32":")" + crc + R"(","md5":")" + kCheckMd5 + R"(","size":9})"),
       "win.data", false},
      {"no md5", archiveManifest(R"({"name":"win.data","crc32":)" + crc + R"(,"size":9})"), "win.data", false},
      {"size 0", archiveManifest(R"({"name":"win.data","crc32":)" + crc + R"(,"md5":")" + kCheckMd5 + R"(","size":0})"),
       "win.data", false},
      {"wrong size", archiveManifest(R"({"name":"win.data","crc32":)" + crc + R"(,"md5":")" + kCheckMd5 + R"(","size":10})"),
       "win.data", false},
      {"wrong crc", archiveManifest(R"({"name":"win.data","crc32":1234,"md5":")" + std::string(kCheckMd5) + R"(","size":9})"),
       "win.data", false},
      {"wrong md5", archiveManifest(R"({"name":"win.data","crc32":)" + crc + R"(,"md5":")" + kAbcMd5 + R"(","size":9})"),
       "win.data", false},
      {"name differs in case", archiveManifest(R"({"name":"Win.data","crc32":)" + crc + R"(,"md5":")" + kCheckMd5 + R"(","size":9})"),
       "win.data", false},
      {"no such entry", archiveManifest(R"({"name":"win.data","crc32":)" + crc + R"(,"md5":")" + kCheckMd5 + R"(","size":9})"),
       "linux.data", false},
      {"not json", "{\"platform\":", "win.data", false},
      {"platform is a list", R"({"platform":[1,2]})", "win.data", false},
      {"archive is an object", R"({"platform":{"archive":{"name":"win.data"}}})", "win.data", false},
  };
  for (const VerifyCase& c : cases) {
    EXPECT_EQ(verifyPackage(file, c.manifest, c.name), c.expected) << c.label;
  }
  // This manifest has just been accepted for the real file, so the two refusals below come from
  // the path alone.
  const std::string good = cases[0].manifest;
  EXPECT_FALSE(verifyPackage(path("missing.data"), good, "win.data"));
  EXPECT_FALSE(verifyPackage(path("outside"), good, "win.data")) << "a folder is never hashed";
}

std::string winManifest(const std::string& entries) { return R"({"platform":{"win":[)" + entries + "]}}"; }

// The name is pasted into the JSON without escaping, so callers escape it themselves:
// "sub\\\\b.txt" in the source is sub\\b.txt in the JSON and sub\b.txt once parsed.
std::string winEntry(const std::string& name, long size, const std::string& md5) {
  return R"({"name":")" + name + R"(","size":)" + std::to_string(size) + R"(,"md5":")" + md5 + R"("})";
}

// The result is 2 when all listed files match, 1 when the manifest is usable but some file is
// missing or differs, and 0 when the manifest cannot be used or lists nothing. 0 outranks 1: a
// name that leaves the folder gives 0 even when an earlier file already differed, so the check may
// not end at the first difference.
TEST_F(Packages, CheckInstalledFilesTable) {
  fs::create_directories(path("target/sub"));
  writeBytes(path("target/a.txt"), kCheckText);
  writeBytes(path("target/sub/b.txt"), "abc");
  // Opening a FIFO for reading blocks until a writer comes, so the file type has to be known
  // before any read. Its row lists size 0 and the md5 of empty input, so that only the type can
  // make it differ.
  ASSERT_EQ(::mkfifo(path("target/pipe").c_str(), 0600), 0);
  // The rows that point here carry the true size and md5 of this file. If such a name were
  // followed it would match and give 2, so the 0 can come only from refusing the name.
  writeBytes(path("outside/secret"), "abc");
  const std::string a = winEntry("a.txt", 9, kCheckMd5);
  const std::string b = winEntry("sub/b.txt", 3, kAbcMd5);
  const struct {
    const char* label;
    std::string manifest;
    int expected;
  } cases[] = {
      {"all match", winManifest(a + "," + b), 2},
      // Checks nothing: taken as a match, it would pass an empty or a foreign folder.
      {"empty list", winManifest(""), 0},
      {"upper-case md5", winManifest(winEntry("a.txt", 9, "25F9E794323B453885F5181F1B624D0B")), 2},
      {"backslash separates", winManifest(winEntry("sub\\\\b.txt", 3, kAbcMd5)), 2},
      {"wrong md5", winManifest(a + "," + winEntry("sub/b.txt", 3, kCheckMd5)), 1},
      {"wrong size", winManifest(winEntry("a.txt", 8, kCheckMd5)), 1},
      {"missing file", winManifest(a + "," + winEntry("gone.txt", 3, kAbcMd5)), 1},
      {"a FIFO is not read", winManifest(winEntry("pipe", 0, kEmptyMd5)), 1},
      {"a folder is not read", winManifest(winEntry("sub", 0, kEmptyMd5)), 1},
      {"name not text", winManifest(R"({"name":5,"size":3,"md5":"x"})"), 0},
      {"size not a number", winManifest(R"({"name":"a.txt","size":"9","md5":"x"})"), 0},
      {"no md5", winManifest(R"({"name":"a.txt","size":9})"), 0},
      {"no win list", R"({"platform":{"archive":[]}})", 0},
      {"win is an object", R"({"platform":{"win":{}}})", 0},
      {"not json", "not json", 0},
      {"parent escape, even after a differing file",
       winManifest(winEntry("gone.txt", 3, kAbcMd5) + "," + winEntry("../outside/secret", 3, kAbcMd5)), 0},
      {"absolute", winManifest(winEntry(path("outside/secret"), 3, kAbcMd5)), 0},
      {"drive prefix", winManifest(winEntry("C:secret", 3, kAbcMd5)), 0},
      {"backslash escape", winManifest(winEntry("..\\\\outside\\\\secret", 3, kAbcMd5)), 0},
      {"empty component", winManifest(winEntry("sub//b.txt", 3, kAbcMd5)), 0},
      {"a folder name", winManifest(winEntry("sub/", 0, kEmptyMd5)), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkInstalledFiles(c.manifest, target()), c.expected) << c.label;
  }
}

// A listed file of the listed size that cannot be read (met as a user: the permission overrides of
// root dropped) has no digest, which matches no md5: not even an empty one.
TEST_F(Packages, AnUnreadableFileMatchesNoDigest) {
  writeBytes(path("target/a.txt"), kCheckText);
  // The file keeps its listed size of 9, so the size check passes and only the reading fails.
  ASSERT_EQ(::chmod(path("target/a.txt").c_str(), 0), 0);
  testing_support::WithoutPermissionOverride asAUser;
  for (const std::string& md5 : {std::string(), std::string(kCheckMd5)}) {
    SCOPED_TRACE("md5 \"" + md5 + "\"");
    EXPECT_FALSE(checkFileMd5Size(path("target/a.txt"), md5, 9));
    // 1 and not 0: the manifest is in order, and the file counts as one that differs.
    EXPECT_EQ(checkInstalledFiles(winManifest(winEntry("a.txt", 9, md5)), target()), 1);
  }
}

TEST(Manifest, ReadManifestVersion) {
  // A recognisable start value shows that a failed read leaves the caller's string alone. The
  // version must be text inside an object: a number, a list and broken JSON are all refused.
  std::string version = "unchanged";
  EXPECT_TRUE(readManifestVersion(R"({"version":"2.0.1.7"})", version));
  EXPECT_EQ(version, "2.0.1.7");
  version = "unchanged";
  EXPECT_FALSE(readManifestVersion(R"({"version":2})", version));
  EXPECT_FALSE(readManifestVersion(R"(["version"])", version));
  EXPECT_FALSE(readManifestVersion("{", version));
  EXPECT_EQ(version, "unchanged");
}

// --- xz ------------------------------------------------------------------------------------------

TEST_F(Packages, XzDecodesConcatenatedStreams) {
  // An xz file may hold several complete streams in a row, so the decoder has to go on after the
  // end of the first one. Stopping there would report success with only "first part|".
  writeBytes(path("two.xz"), xzCompress("first part|") + xzCompress("second part"));
  ASSERT_TRUE(xzDecodeFile(path("two.xz"), path("two.out")));
  EXPECT_EQ(readBytes(path("two.out")), "first part|second part");
}

// Output may already have been written when the fault appears: the truncated file breaks off
// midway, and the one with trailing garbage decodes completely before the extra bytes turn out to
// be no further stream. Whatever was written by then has to go. Empty input is a failure too, not
// an empty result.
TEST_F(Packages, XzFailureLeavesNoOutput) {
  const std::string whole = xzCompress(std::string(100000, 'x') + "tail");
  const struct {
    const char* label;
    std::string input;
  } cases[] = {
      {"not xz", "PK\x03\x04 not an xz file"},
      {"truncated", whole.substr(0, whole.size() / 2)},
      {"trailing garbage", whole + "garbage!"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    writeBytes(path("in.xz"), c.input);
    // Each round uses the same output name, so a file left behind by one would be seen at once.
    EXPECT_FALSE(xzDecodeFile(path("in.xz"), path("out"))) << c.label;
    EXPECT_FALSE(fs::exists(path("out"))) << c.label;
  }
  EXPECT_FALSE(xzDecodeFile(path("missing.xz"), path("out")));
  EXPECT_FALSE(fs::exists(path("out")));
}

// The decoder refuses an output path that is a link, neither following nor replacing it. Zip
// extraction differs: it puts the new file in the link's place.
TEST_F(Packages, XzOutputIsNeverWrittenThroughALink) {
  writeBytes(path("in.xz"), xzCompress("payload"));
  writeBytes(path("outside/victim"), "keep");
  fs::create_symlink(path("outside/victim"), path("link"));
  EXPECT_FALSE(xzDecodeFile(path("in.xz"), path("link")));
  EXPECT_EQ(readBytes(path("outside/victim")), "keep");
}

TEST_F(Packages, XzBombStopsAtTheOutputLimit) {
  // 16 MiB of zeros shrink to a few KiB; the limit of 1 MiB stops the decoder early.
  writeBytes(path("bomb.xz"), xzCompress(std::string(16 << 20, '\0')));
  // Guards the premise of the test: 16777216 bytes have shrunk to under 65536, so a limit on the
  // input size would not have caught this file.
  ASSERT_LT(fs::file_size(path("bomb.xz")), 64u << 10);
  xz_decode::Limits limits;
  limits.maxOutputBytes = 1 << 20;
  EXPECT_EQ(xz_decode::decodeFile(path("bomb.xz"), path("out"), limits), xz_decode::Result::outputLimit);
  EXPECT_FALSE(fs::exists(path("out")));

  // Now the limit equals the decoded size, 16777216 bytes. It is inclusive, so the decoder may
  // fail only when a byte beyond it would be produced.
  limits.maxOutputBytes = 16 << 20;
  EXPECT_EQ(xz_decode::decodeFile(path("bomb.xz"), path("out"), limits), xz_decode::Result::ok)
      << "exactly the limit is allowed";
  EXPECT_EQ(fs::file_size(path("out")), 16u << 20);
}

TEST_F(Packages, XzStreamNeedingTooMuchMemoryIsRefused) {
  // Preset 6 uses an 8 MiB dictionary, so the decoder needs more than 1 MiB.
  writeBytes(path("big-dict.xz"), xzCompress("small", 6));
  xz_decode::Limits limits;
  limits.memoryBytes = 1 << 20;
  EXPECT_EQ(xz_decode::decodeFile(path("big-dict.xz"), path("out"), limits), xz_decode::Result::memoryLimit);
  EXPECT_FALSE(fs::exists(path("out")));
  // The same file decodes under the default limits, which shows that the refusal came from the
  // memory limit and not from the data.
  EXPECT_EQ(xz_decode::decodeFile(path("big-dict.xz"), path("out")), xz_decode::Result::ok);
}

// --- zip extraction ------------------------------------------------------------------------------

TEST_F(Packages, EmptyArchiveFailsUnzipArchiveButNotUnzipToFolder) {
  writeZip(path("empty.zip"), {});
  // The two entry points judge the same archive differently: without entries unzipArchive returns
  // the error -100, while unzipToFolder has simply nothing to do and returns 0.
  EXPECT_EQ(unzipArchive(path("empty.zip"), target()), -100);
  EXPECT_EQ(unzipToFolder(path("empty.zip"), target()), 0);
  EXPECT_TRUE(listTree(target()).empty());
}

// The folder variant first tries the name as given and then the name with ".zip" added. "old" is
// found as old.zip; "nothing" exists in neither form and gives -1.
TEST_F(Packages, UnzipToFolderRetriesWithZipExtension) {
  writeZip(path("old.zip"), {{"readme.txt", "hello"}});
  EXPECT_EQ(unzipToFolder(path("old"), target()), 0);
  EXPECT_EQ(readBytes(path("target/readme.txt")), "hello");
  EXPECT_EQ(unzipToFolder(path("nothing"), target()), -1);
  EXPECT_NE(unzipArchive(path("old"), target()), 0) << "only the extraction tool retries";
}

TEST_F(Packages, MissingFoldersAreCreatedAndLongPathsKeptIntact) {
  // 24 components of 200 bytes: more than PATH_MAX (4096) in all, each within NAME_MAX.
  std::string deep;
  // Each round adds 199 letters and a slash, so the folders alone come to 24 * 200 = 4800 bytes. A
  // new letter per level, from 'a' to 'x', makes a skipped or repeated level show up in the walk
  // below.
  for (int i = 0; i < 24; ++i) deep += std::string(199, static_cast<char>('a' + i)) + "/";
  deep += "leaf.txt";
  writeZip(path("deep.zip"), {{"one/two/three.txt", "3"}, {"empty/folder/", ""}, {deep, "deep data"}});
  ASSERT_EQ(unzipArchive(path("deep.zip"), target()), 0);
  EXPECT_EQ(readBytes(path("target/one/two/three.txt")), "3");
  EXPECT_TRUE(fs::is_directory(path("target/empty/folder")));
  struct stat info {};
  ASSERT_EQ(::stat(path("target/one").c_str(), &info), 0);
  // Folders created on the way are open to the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Walk down component by component: the whole path is too long for one system call.
  int folder = ::open(target().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < 24 && folder >= 0; ++i) {
    const int next = ::openat(folder, std::string(199, static_cast<char>('a' + i)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    // The next folder is opened relative to the current one before that is closed. If an open
    // fails, folder becomes -1, the loop ends and the ASSERT below reports it.
    folder = next;
  }
  ASSERT_GE(folder, 0);
  const int leaf = ::openat(folder, "leaf.txt", O_RDONLY | O_CLOEXEC);
  ::close(folder);
  ASSERT_GE(leaf, 0);
  char buffer[32] = {};
  const ssize_t n = ::read(leaf, buffer, sizeof buffer);
  ::close(leaf);
  // A failed read returns -1, which must not be turned into a huge unsigned length; it becomes an
  // empty string that fails the comparison.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "deep data");
}

// Of the stored mode only the owner's part survives: 0755 becomes 0700 and 0644 becomes 0600. An
// entry without a Unix mode gets 0600, so it is not executable.
TEST_F(Packages, UnixModeGivesTheOwnerBitsOnly) {
  writeZip(path("modes.zip"), {{"run.sh", "#!/bin/sh\n", S_IFREG | 0755}, {"data.txt", "d", S_IFREG | 0644},
                               {"plain.txt", "p"}});
  ASSERT_EQ(unzipArchive(path("modes.zip"), target()), 0);
  const auto mode = [&](const char* name) {
    struct stat info {};
    EXPECT_EQ(::stat(path(std::string("target/") + name).c_str(), &info), 0);
    // The mask keeps the set-user-ID, set-group-ID and sticky bits, so the comparisons would also
    // notice one of those.
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode("run.sh"), 0700u);
  EXPECT_EQ(mode("data.txt"), 0600u);
  EXPECT_EQ(mode("plain.txt"), 0600u);
}

struct MaliciousCase {
  const char* label;
  ZipEntry entry;
};

TEST_F(Packages, MaliciousArchivesWriteNothing) {
  // Not every row would leave the target: "./evil.txt" and "a//evil.txt" would land inside it but
  // are refused all the same, because names must be plain components. The 300-byte names exceed
  // the usual 255-byte limit for one component. Links and FIFOs are recognised by the file type in
  // the entry's mode.
  const MaliciousCase cases[] = {
      {"parent", {"../outside/evil.txt", "x"}},
      {"parent inside", {"a/../../outside/evil.txt", "x"}},
      {"absolute", {path("outside/evil.txt"), "x"}},
      {"backslash parent", {"..\\outside\\evil.txt", "x"}},
      {"backslash absolute", {"\\outside\\evil.txt", "x"}},
      {"drive prefix", {"C:evil.txt", "x"}},
      {"drive root", {"C:/evil.txt", "x"}},
      {"empty component", {"a//evil.txt", "x"}},
      {"dot component", {"./evil.txt", "x"}},
      {"300-byte component", {std::string(300, 'n') + "/evil.txt", "x"}},
      {"300-byte name", {std::string(300, 'n'), "x"}},
      {"symbolic link", {"evil-link", "../outside", S_IFLNK | 0777}},
      {"FIFO", {"evil-fifo", "", S_IFIFO | 0600}},
  };
  for (const MaliciousCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The bad entry stands between two good ones. Since good.txt must not appear either, all
    // entries have to be checked before the first one is written.
    writeZip(path("bad.zip"), {{"good.txt", "fine"}, c.entry, {"after.txt", "fine"}});
    EXPECT_EQ(unzipArchive(path("bad.zip"), target()), -107);
    EXPECT_EQ(unzipToFolder(path("bad.zip"), target()), -107);
    EXPECT_TRUE(listTree(target()).empty()) << "nothing is written when one entry is unsafe";
    EXPECT_TRUE(listTree(path("outside")).empty());
    // The parent of the target is where a single step up would have put the file.
    EXPECT_FALSE(fs::exists(path("evil.txt")));
  }
}

TEST_F(Packages, LinksInTheTargetAreNeverFollowed) {
  writeBytes(path("outside/victim"), "keep");
  // The archive needs a folder "sub", and this name is already taken by a link to a real folder.
  // Accepting it as the folder would put evil.txt into "outside"; instead the extraction ends with
  // -106.
  fs::create_symlink(path("outside"), path("target/sub"));
  fs::create_symlink(path("outside/victim"), path("target/victim"));

  writeZip(path("through-folder.zip"), {{"sub/evil.txt", "x"}});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(unzipArchive(path("through-folder.zip"), target()), -106);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error -106 saving entries to disk " + target() + "\n");
  EXPECT_THAT(said, testing::HasSubstr("Failed to create directory: " + target() + "/sub Error: "));
  // The number after "Error: " must not be 0, so the error code has to be kept before another call
  // can overwrite it.
  EXPECT_THAT(said, testing::ContainsRegex("Error: [1-9][0-9]*\n"));
  EXPECT_EQ(listTree(path("outside")), std::vector<std::string>{"victim"});

  // A link in a file's place is replaced by the file; its target stays as it was.
  writeZip(path("over-link.zip"), {{"victim", "new"}});
  EXPECT_EQ(unzipArchive(path("over-link.zip"), target()), 0);
  EXPECT_FALSE(fs::is_symlink(path("target/victim")));
  EXPECT_EQ(readBytes(path("target/victim")), "new");
  EXPECT_EQ(readBytes(path("outside/victim")), "keep");
}

TEST_F(Packages, DamagedEntryLeavesTheOldFileAndNoTemporaryFile) {
  writeBytes(path("target/app.bin"), "old version");
  // The entry is stored uncompressed, since its text has to be found in the archive's bytes below.
  writeZip(path("damaged.zip"), {{"app.bin", "new version, stored", 0, 0}});
  std::string bytes = readBytes(path("damaged.zip"));
  const std::size_t at = bytes.find("stored");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'S';  // the stored data no longer matches its CRC-32
  writeBytes(path("damaged.zip"), bytes);

  // A CRC-32 can be compared only after the last byte of the entry. The data therefore goes to a
  // temporary file first and takes the old file's place only once it has proved whole; here it
  // does not, and the result is -105.
  EXPECT_EQ(unzipArchive(path("damaged.zip"), target()), -105);
  EXPECT_EQ(readBytes(path("target/app.bin")), "old version");
  EXPECT_EQ(listTree(target()), std::vector<std::string>{"app.bin"});
}

// Closing the archive fails after its entries were read: unzipArchive reports the close and
// returns its error, whatever the extraction gave; the extraction tool keeps the extraction's.
TEST_F(Packages, AFailedCloseIsUnzipArchivesResult) {
  struct Case {
    const char* label;
    std::vector<ZipEntry> entries;
    int toolResult;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"extracted", {{"a.txt", "first"}, {"b/c.txt", "second"}}, 0, {"a.txt", "b", "b/c.txt"}},
      {"refused", {{"a.txt", "first"}, {"../evil.txt", "x"}}, -107, {}},
  };
  // Makes each close report a failure while the extraction itself runs normally. The hook before
  // it is kept and set again after the loop, or later extractions would go on failing.
  const auto previous = zip_extract_seam::setCloseHook([](int) { return zip_extract::kCloseFailed; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh target for each round, because the first case leaves files that the second expects
    // not to find.
    fs::remove_all(target());
    fs::create_directories(target());
    writeZip(path("archive.zip"), c.entries);
    testing::internal::CaptureStdout();
    EXPECT_EQ(unzipArchive(path("archive.zip"), target()), -1);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::EndsWith("Error -1 closing archive for reading\n"));
    // The files of the first case stay although the result is -1: a failed close does not undo the
    // extraction.
    EXPECT_EQ(listTree(target()), c.written);
    // The same failing close does not change this result: it stays 0 for the good archive and -107
    // for the refused one.
    EXPECT_EQ(unzipToFolder(path("archive.zip"), target()), c.toolResult);
  }
  zip_extract_seam::setCloseHook(previous);

  // A close that works says nothing.
  writeZip(path("fine.zip"), {{"a.txt", "first"}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(unzipArchive(path("fine.zip"), target()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The program ends while an archive is being extracted: the extraction stops before its next file,
// and what it wrote is whole.
TEST_F(Packages, AnExtractionStopsBeforeItsNextFileOnceTheProgramEnds) {
  writeZip(path("client.zip"), {{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}});
  // The hook is told how many files have been written so far. At 1 it asks for the stop, so a.txt
  // is complete while b.txt and c.txt are never begun.
  const auto previous = zip_extract_seam::setEntryHook([](int filesWritten) {
    if (filesWritten == 1) zip_extract::stopExtractions();
  });
  EXPECT_EQ(unzipArchive(path("client.zip"), target()), zip_extract::kStopped);
  zip_extract_seam::setEntryHook(previous);
  EXPECT_EQ(listTree(target()), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(readBytes(path("target/a.txt")), "first");
  EXPECT_FALSE(extractArchive(path("client.zip"), target())) << "later extractions stop too";
  EXPECT_EQ(listTree(target()), std::vector<std::string>{"a.txt"});
  // The stop request stays in force until it is taken back here; otherwise later tests in the same
  // process could extract nothing.
  zip_extract_seam::resumeExtractions();
}

// --- Packages ------------------------------------------------------------------------------------

TEST_F(Packages, InstallPackageReplacesListedFilesAndLeavesOthers) {
  // The zip lists two files. Of these app.exe exists in the target already and lib/core.dll does
  // not, so the test covers replacing, adding and leaving alone in one go.
  std::string zip;
  writeZip(path("app.zip"), {{"app.exe", "new exe"}, {"lib/core.dll", "new core"}});
  zip = readBytes(path("app.zip"));
  fs::create_directories(path("target/lib"));
  writeBytes(path("target/app.exe"), "old exe");
  writeBytes(path("target/lib/old.dll"), "old library");
  writeBytes(path("target/launcher"), "launcher");
  writeBytes(path("target/config"), "[Launcher]\nexecute=app.exe\n");

  // A package is either an xz file with a zip inside or the zip itself; both forms have to give
  // the same installation.
  const struct {
    const char* label;
    std::string package;
  } forms[] = {{"xz package", xzCompress(zip)}, {"plain zip package", zip}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.label);
    // Written anew in each round, because a successful installation removes the package.
    writeBytes(path("win.data"), form.package);
    ASSERT_TRUE(installPackage("", path("win.data"), path("tmp"), target()));
    EXPECT_FALSE(fs::exists(path("win.data"))) << "the package is removed after success";
    EXPECT_EQ(readBytes(path("target/app.exe")), "new exe");
    EXPECT_EQ(readBytes(path("target/lib/core.dll")), "new core");
    EXPECT_EQ(readBytes(path("target/lib/old.dll")), "old library");
    EXPECT_EQ(readBytes(path("target/launcher")), "launcher");
    EXPECT_EQ(readBytes(path("target/config")), "[Launcher]\nexecute=app.exe\n");
    EXPECT_TRUE(listTree(path("tmp")).empty()) << "the temporary archive is removed";
    // The six are app.exe, config, launcher, lib, lib/core.dll and lib/old.dll; the folder counts
    // too.
    EXPECT_EQ(listTree(target()).size(), 6u) << "no temporary files are left";
  }
}

TEST_F(Packages, InstallPackageFailureKeepsPackageAndInstallation) {
  writeBytes(path("target/app.exe"), "old exe");
  // The two cases fail at different steps. The first is neither format from the start. The second
  // decodes as xz and only then proves not to be a zip, so by that time there is decoded data in
  // the temporary folder to clean up.
  const struct {
    const char* label;
    std::string package;
  } cases[] = {
      {"garbage", "neither xz nor zip"},
      {"xz of garbage", xzCompress("neither xz nor zip")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    writeBytes(path("win.data"), c.package);
    EXPECT_FALSE(installPackage("", path("win.data"), path("tmp"), target()));
    EXPECT_TRUE(fs::exists(path("win.data")));
    EXPECT_EQ(readBytes(path("target/app.exe")), "old exe");
    EXPECT_TRUE(listTree(path("tmp")).empty());
  }
  // A target that is a file cannot be installed into.
  writeBytes(path("file"), "x");
  EXPECT_FALSE(installPackage("", path("win.data"), path("tmp"), path("file")));
}

// The tool names its packages relative to the current folder ("work" here).
class UnpackTool : public Packages {
 protected:
  void SetUp() override {
    Packages::SetUp();
    fs::create_directories(path("work"));
    // The current folder belongs to the whole process, so it is remembered here and restored in
    // TearDown, which runs before the fixture and its home are destroyed.
    saved_ = fs::current_path();
    fs::current_path(path("work"));
  }
  void TearDown() override { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST_F(UnpackTool, EmptyPackageUnpacksBothDefaultsFromTheCurrentFolder) {
  writeZip(path("work/win.zip"), {{"win/app.exe", "windows"}});
  writeBytes(path("work/win.data"), xzCompress(readBytes(path("work/win.zip"))));
  writeZip(path("work/mac.data"), {{"mac/app", "mac"}});  // a plain zip package

  // An empty package name stands for win.data and mac.data in the current folder. One is xz around
  // a zip and the other a plain zip, so the form is found out for each package separately.
  EXPECT_TRUE(unpackPackage("", path("out")));
  EXPECT_EQ(readBytes(path("out/win/app.exe")), "windows");
  EXPECT_EQ(readBytes(path("out/mac/app")), "mac");
  // The decoded zip gets this name inside the output folder and has to be gone once its contents
  // are extracted.
  EXPECT_FALSE(fs::exists(path("out/zbzipfile_tmp.zip")));

  // The default folder of the tool is ".".
  EXPECT_TRUE(loaderSteps().unpackPackage("win.data", "."));
  EXPECT_EQ(readBytes(path("work/win/app.exe")), "windows");
  EXPECT_FALSE(fs::exists(path("work/zbzipfile_tmp.zip")));
}

TEST_F(UnpackTool, FailuresLeaveNoTemporaryArchive) {
  writeBytes(path("work/broken.data"), xzCompress("not a zip"));
  // The xz layer is intact and only its content is no zip, so the failure comes after the
  // temporary archive could be written.
  EXPECT_FALSE(unpackPackage("broken.data", path("out")));
  EXPECT_TRUE(fs::is_directory(path("out"))) << "the missing folder was created";
  EXPECT_FALSE(fs::exists(path("out/zbzipfile_tmp.zip")));

  EXPECT_FALSE(unpackPackage("missing.data", path("out")));
  EXPECT_FALSE(unpackPackage("", path("out"))) << "neither default package exists";
  writeBytes(path("file"), "x");
  writeZip(path("work/win.data"), {{"a", "a"}});
  EXPECT_FALSE(unpackPackage("win.data", path("file"))) << "the folder is a file";
  // win.data exists by now but mac.data does not, and one missing default is enough for false. The
  // package that is there gets unpacked all the same, as the next check shows, so a false result
  // does not mean that nothing was written.
  EXPECT_FALSE(unpackPackage("", path("out"))) << "only one default package exists";
  EXPECT_EQ(readBytes(path("out/a")), "a");
}

TEST_F(Packages, ExtractArchiveCreatesTheFolder) {
  writeZip(path("client.zip"), {{"client/run.exe", "run"}});
  // Neither "new" nor "folder" exists, so the missing parent has to be created as well.
  EXPECT_TRUE(loaderSteps().extractArchive(path("client.zip"), path("new/folder")));
  EXPECT_EQ(readBytes(path("new/folder/client/run.exe")), "run");
  EXPECT_FALSE(extractArchive(path("missing.zip"), path("other")));
  // The folder must not appear when the archive is missing, so the archive has to be opened before
  // the folder is created.
  EXPECT_FALSE(fs::exists(path("other")));
}

TEST_F(Packages, LaunchTargetBecomesRunnableButNeverThroughALink) {
  fs::create_directories(path("app"));
  writeBytes(path("app/run.exe"), "#!/bin/sh\n");
  // Starts as 0600, so the execute bit can come only from markLaunchTarget; the owner then has all
  // rights and others still none.
  fs::permissions(path("app/run.exe"), fs::perms::owner_read | fs::perms::owner_write);
  writeBytes(path("elsewhere"), "x");
  fs::permissions(path("elsewhere"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(path("elsewhere"), path("app/link.exe"));

  EXPECT_TRUE(markLaunchTarget(path("app/run.exe")));
  EXPECT_EQ(fs::status(path("app/run.exe")).permissions(), fs::perms::owner_all);
  // Changing permissions by path normally follows a link and would make "elsewhere" executable.
  // The link is refused instead, and the file behind it keeps 0600.
  EXPECT_FALSE(markLaunchTarget(path("app/link.exe")));
  EXPECT_EQ(fs::status(path("elsewhere")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Only an existing regular file can become a launch target; a folder is refused just like a
  // missing name.
  EXPECT_FALSE(markLaunchTarget(path("app")));
  EXPECT_FALSE(markLaunchTarget(path("app/missing.exe")));
}

}  // namespace
}  // namespace loader_test
