// The process-wide property store: encodings, defaults and concurrent use.
#include "foundation/properties.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The defaults 77 and true differ from every expected result for unreadable text, so the table
// also shows that a default stands in for a missing key only, not for a value that fails to parse.
TEST(Properties, TypedReadsOfStoredText) {
  struct Case {
    const char* stored;
    int asInt;
    bool asBool;
  };
  // The flag is true exactly where the integer reads as 1: "+1" and "1.9" both give 1 and so true,
  // while "2" and "-1" are nonzero yet false. Eleven nines exceed the int range and read as its
  // maximum.
  const Case cases[] = {
      {"1", 1, true},     {"2", 2, false},      {"0", 0, false},   {"true", 0, false},
      {"", 0, false},     {"12abc", 12, false}, {"abc", 0, false}, {" -5", -5, false},
      {"+1", 1, true},    {"1.9", 1, true},     {"-1", -1, false}, {"99999999999", 2147483647, false},
  };
  for (const auto& c : cases) {
    setPropertyString("typed", c.stored);
    EXPECT_EQ(getPropertyInt("typed", 77), c.asInt) << "'" << c.stored << "'";
    EXPECT_EQ(getPropertyBool("typed", true), c.asBool) << "'" << c.stored << "'";
    EXPECT_EQ(getPropertyString("typed", "default"), c.stored);
  }
}

TEST(Properties, WritersStoreDecimalTextAndFlags) {
  setPropertyInt("mainport", 64305);
  EXPECT_EQ(getPropertyString("mainport", ""), "64305");
  setPropertyInt("host_tls", -1);
  EXPECT_EQ(getPropertyString("host_tls", ""), "-1");
  EXPECT_FALSE(getPropertyBool("host_tls", true));
  setPropertyBool("use_zrb20", true);
  EXPECT_EQ(getPropertyString("use_zrb20", ""), "1");
  setPropertyBool("use_zrb20", false);
  EXPECT_EQ(getPropertyString("use_zrb20", ""), "0");
  setPropertyInt("flag", 1);
  EXPECT_TRUE(getPropertyBool("flag", false));
  setPropertyInt("flag", 2);
  EXPECT_FALSE(getPropertyBool("flag", true));
}

// The store is shared by the whole process and keeps what earlier tests set, so "never-set" must
// stay a key that no test writes.
TEST(Properties, MissingKeysGiveDefaultsPresentEmptyKeysDoNot) {
  EXPECT_EQ(getPropertyString("never-set", "fallback"), "fallback");
  EXPECT_EQ(getPropertyInt("never-set", 3000), 3000);
  EXPECT_TRUE(getPropertyBool("never-set", true));
  setPropertyString("tmp_path", "");
  EXPECT_EQ(getPropertyString("tmp_path", "fallback"), "");
  EXPECT_EQ(getPropertyInt("tmp_path", 9), 0);
}

TEST(Properties, KeysAreCaseSensitive) {
  setPropertyInt("mainport", 1);
  setPropertyInt("MainPort", 2);
  EXPECT_EQ(getPropertyInt("mainport", 0), 1);
  EXPECT_EQ(getPropertyInt("MainPort", 0), 2);
  EXPECT_EQ(getPropertyInt("MAINPORT", 5), 5);
}

TEST(Properties, ConcurrentWritersAndReadersSeeWholeValues) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        // Thread 0 stores a hundred 'a', thread 1 a hundred 'b' and so on, so a read that mixed
        // two writes would show a second letter or another length. The thread has already written
        // once, so the key is present when it reads.
        setPropertyString("shared", std::string(100, static_cast<char>('a' + t)));
        setPropertyInt("own" + std::to_string(t), i);
        const std::string seen = getPropertyString("shared", "");
        ASSERT_EQ(seen.size(), 100u);
        ASSERT_EQ(seen.find_first_not_of(seen[0]), std::string::npos);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each thread has a key of its own whose last write is 1999; a lost key would show as -1.
  for (int t = 0; t < 4; ++t) EXPECT_EQ(getPropertyInt("own" + std::to_string(t), -1), 1999);
}

}  // namespace
