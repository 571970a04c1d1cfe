// The version embedded in executables, and the parser's handling of files that are not ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/files.h"
#include "foundation/strings.h"
#include "platform/version.h"
#include "support/scoped_home.h"

namespace {

using testing_support::ScopedHome;

// Checks that getFileVersion reads a dotted version out of an executable and returns an empty
// string for files and paths that carry none. The first tests use files on disk: the running test
// binary, two stubs, a text file and bad paths. The later ones assemble ELF images in memory:
// ElfBuilder encodes notes and wraps them in a header and section table, and versionOf writes the
// image out and parses it back. Class and byte order are fixed per builder, so a note and its file
// must come from the same one.
TEST(FileVersion, BuiltExecutablesCarryTheirVersion) {
  EXPECT_EQ(getFileVersion("/proc/self/exe"), ZRB_PROJECT_VERSION);
  EXPECT_EQ(getFileVersion(VERSION_STUB_PATH), "1.0.35.2");
  EXPECT_EQ(getFileVersion(PLAIN_STUB_PATH), "");
}

TEST(FileVersion, NonExecutablesHaveNone) {
  ScopedHome home;
  const std::string text = home.path("text");
  // The literal is split because a hex escape swallows every hex digit after it, and E is one. The
  // 19 bytes carry the ELF magic but are shorter than either ELF header.
  ASSERT_TRUE(writeFile(text, "\x7f" "ELF but not really", 19));
  EXPECT_EQ(getFileVersion(text), "");
  EXPECT_EQ(getFileVersion(home.path("missing")), "");
  EXPECT_EQ(getFileVersion(home.root()), "");
  EXPECT_EQ(getFileVersion(""), "");
}

// Hand-built ELF files: a header, the note section's bytes, and a table of two section headers
// (the null one and the note). Field offsets are those of the ELF generic ABI.
class ElfBuilder {
 public:
  ElfBuilder(bool is64, bool bigEndian) : is64_(is64), big_(bigEndian) {}

  // One note with the given owner, type and descriptor words.
  std::vector<unsigned char> note(const std::string& owner, std::uint32_t type,
                                  const std::vector<std::uint32_t>& words) const {
    std::vector<unsigned char> out;
    // The owner length counts the terminating NUL but not the padding: "Zorbelle" declares 9 and
    // occupies 12.
    put(out, owner.size() + 1, 4);
    put(out, words.size() * 4, 4);
    put(out, type, 4);
    for (char c : owner) out.push_back(static_cast<unsigned char>(c));
    out.push_back(0);
    while (out.size() % 4) out.push_back(0);
    for (auto w : words) put(out, w, 4);
    return out;
  }

  // A non-zero declaredSize changes only the size written in the section header, so a section can
  // claim more bytes than the file holds.
  std::vector<unsigned char> file(const std::vector<unsigned char>& notes, std::uint64_t declaredSize = 0) const {
    const std::size_t headerSize = is64_ ? 64 : 52;
    const std::size_t entrySize = is64_ ? 64 : 40;
    const unsigned char ident[] = {0x7f, 'E', 'L', 'F', static_cast<unsigned char>(is64_ ? 2 : 1),
                                   static_cast<unsigned char>(big_ ? 2 : 1), 1};
    std::vector<unsigned char> out(headerSize, 0);
    std::copy(std::begin(ident), std::end(ident), out.begin());
    // The table follows the notes. In a 64-bit file, one four-word "Zorbelle" note takes 12 + 12 +
    // 16 = 40 bytes, so the table starts at 104 and the file ends at 232.
    const std::uint64_t tableOffset = headerSize + notes.size();
    if (is64_) {
      set(out, 0x28, tableOffset, 8);
      set(out, 0x3A, entrySize, 2);
      set(out, 0x3C, 2, 2);
    } else {
      set(out, 0x20, tableOffset, 4);
      set(out, 0x2E, entrySize, 2);
      set(out, 0x30, 2, 2);
    }
    out.insert(out.end(), notes.begin(), notes.end());
    out.resize(out.size() + entrySize, 0);  // the null section
    const std::size_t entry = out.size();
    out.resize(out.size() + entrySize, 0);
    set(out, entry + 4, 7, 4);  // a note section
    const std::uint64_t size = declaredSize ? declaredSize : notes.size();
    if (is64_) {
      set(out, entry + 0x18, headerSize, 8);
      set(out, entry + 0x20, size, 8);
    } else {
      set(out, entry + 0x10, headerSize, 4);
      set(out, entry + 0x14, size, 4);
    }
    return out;
  }

 private:
  void put(std::vector<unsigned char>& out, std::uint64_t value, int width) const {
    out.resize(out.size() + width);
    set(out, out.size() - width, value, width);
  }
  // Overwrites bytes in place, so the vector must already reach at + width. For 0x0102 in two
  // bytes, big-endian shifts by 8 then 0 and stores 01 02; little-endian stores 02 01.
  void set(std::vector<unsigned char>& out, std::size_t at, std::uint64_t value, int width) const {
    for (int i = 0; i < width; ++i) {
      const int shift = big_ ? (width - 1 - i) * 8 : i * 8;
      out[at + i] = static_cast<unsigned char>(value >> shift);
    }
  }

  bool is64_;
  bool big_;
};

// Each call reuses one path, so the cases rely on writeFile replacing the previous image.
std::string versionOf(const ScopedHome& home, const std::vector<unsigned char>& bytes) {
  const std::string path = home.path("fixture.elf");
  EXPECT_TRUE(writeFile(path, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
  return getFileVersion(path);
}

TEST(FileVersion, ParsesEveryElfClassAndByteOrder) {
  ScopedHome home;
  for (bool is64 : {false, true}) {
    for (bool big : {false, true}) {
      ElfBuilder elf(is64, big);
      // A foreign note first: the walk must step over it.
      auto notes = elf.note("GNU", 3, {0xdeadbeef, 1, 2});
      // The foreign note takes 12 + 4 + 12 = 28 bytes, so this one starts at offset 28. 65535 is
      // the largest number accepted; the next test has 65536 refused.
      const auto ours = elf.note("Zorbelle", 1, {2, 5, 300, 65535});
      notes.insert(notes.end(), ours.begin(), ours.end());
      EXPECT_EQ(versionOf(home, elf.file(notes)), "2.5.300.65535") << "64-bit " << is64 << " big " << big;
    }
  }
}

TEST(FileVersion, RejectsMalformedNotes) {
  ScopedHome home;
  ElfBuilder elf(true, false);
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  auto truncated = elf.file(elf.note("Zorbelle", 1, {1, 2, 3, 4}));
  // Cuts into the second table entry: 222 bytes remain of the 232 that the header's table offset
  // and count call for.
  truncated.resize(truncated.size() - 10);
  auto shortDescriptor = elf.note("Zorbelle", 1, {1, 2, 3, 4});
  // Byte 4 is the low byte of the length only because this builder is little-endian; 16 becomes
  // 200 in a 40-byte section.
  shortDescriptor[4] = 200;  // descriptor length beyond the section
  const Case cases[] = {
      {"other owner", elf.file(elf.note("Zorbellf", 1, {1, 2, 3, 4}))},
      {"other type", elf.file(elf.note("Zorbelle", 2, {1, 2, 3, 4}))},
      {"three words", elf.file(elf.note("Zorbelle", 1, {1, 2, 3}))},
      {"number above 65535", elf.file(elf.note("Zorbelle", 1, {1, 65536, 3, 4}))},
      {"descriptor past the section", elf.file(shortDescriptor)},
      {"section past the end of the file", elf.file(elf.note("Zorbelle", 1, {1, 2, 3, 4}), 1u << 30)},
      {"section table cut off", truncated},
  };
  for (const auto& c : cases) EXPECT_EQ(versionOf(home, c.bytes), "") << c.name;
}

}  // namespace
