// Texts in the user's language: the table format, the choice of language, translation and the
// re-translation of bound views on a change of language.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "loader_xwin/translation.h"
#include "platform/resources.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"
#include "support/ui_loop.h"
#include "xwindow/widget/src/xTextTranslate.h"

namespace {

// Fixture tables: "SN:" is the Chinese key without the blank; English has no "Starting".
const char kChinese[] = "Starting = 启动\nSN: = 序列号:\nVersion:  = 版本: \nSetting = 设置";
// "Empty" has no separator, so it parses into a key with an empty text. The translation cases
// below expect the key itself to be shown for it.
const char kEnglish[] = "Setting = Settings\nEnglish = English (English)\nEmpty";
// Each size leaves out the literal's terminating NUL, which would otherwise count as part of the
// last line's text.
const platform::resources::Entry kEntries[] = {
    {"IDR_INI_CHINESE", "INI", reinterpret_cast<const std::uint8_t*>(kChinese), sizeof kChinese - 1},
    {"IDR_INI_ENGLISH", "INI", reinterpret_cast<const std::uint8_t*>(kEnglish), sizeof kEnglish - 1},
};
const platform::resources::Table kTable{kEntries, 2};

// Sets (or unsets, for nullopt) the locale variables for a test and restores them afterwards.
class ScopedLocale {
 public:
  // A nullopt unsets the variable, while an empty string sets it to "". The locale cases need
  // both, because an empty LC_ALL must be skipped just like a missing one.
  ScopedLocale(std::optional<std::string> all, std::optional<std::string> messages, std::optional<std::string> lang) {
    const std::pair<const char*, std::optional<std::string>> wanted[] = {
        {"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}};
    for (const auto& [name, value] : wanted) {
      const char* old = std::getenv(name);
      // The old value is copied before the variable changes, since setenv or unsetenv may
      // invalidate the pointer that getenv returned.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  // Scopes may nest: an inner one saves what the outer one set, so destruction in reverse order
  // brings back the outer values first and the original ones last.
  ~ScopedLocale() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class TranslationTest : public testing::Test {
 protected:
  // gtest builds a new fixture for each test, so this also replaces a table that an earlier test
  // installed.
  TranslationTest() { platform::resources::useTable(kTable); }

  // A failed ASSERT here returns from this helper only; the calling test records the failure and
  // goes on.
  void writeUserIni(const std::string& text) {
    const std::string folder = GetAppDataPath() + "/config";
    ASSERT_TRUE(pathFileMkdir(folder));
    ASSERT_TRUE(writeFile(folder + "/user.ini", text.data(), static_cast<int>(text.size())));
  }

  testing_support::ScopedHome home_;
  testing_support::FakeLoaderApi api_;
  // Declared after api_ because it is built from it; it is then also destroyed first.
  testing_support::ScopedLoaderApi scopedApi_{api_};
};

TEST(LanguageTable, Format) {
  // The cut is at the first " = " and nothing is trimmed: "c =  d" keeps one blank in " d", and "x
  // = y = z" gives "y = z". A line without the separator, even a blank one, becomes a key with an
  // empty text. Of two equal keys the first stays, and the last line needs no line feed.
  const auto table = ParseLanguageTable("a = b\nc =  d\nnone\n\ne = first\ne = second\nx = y = z\nlast = no feed");
  const std::map<std::string, std::string> expected = {
      {"a", "b"}, {"c", " d"}, {"none", ""}, {"", ""}, {"e", "first"}, {"x", "y = z"}, {"last", "no feed"}};
  EXPECT_EQ(table, expected);
}

TEST(LanguageOfLocale, FirstNonEmptyVariableDecides) {
  struct Case {
    std::optional<std::string> all, messages, lang;
    int language;
  };
  // 1 is English and 2 is Chinese. The order is LC_ALL, LC_MESSAGES, LANG: the empty LC_ALL in the
  // fourth case passes the choice on to zh_TW, while en_GB in the fifth wins over two Chinese
  // values. A bare "zh" is enough for Chinese, and anything else, or nothing set, gives English.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 1},
      {std::nullopt, std::nullopt, "zh_CN.UTF-8", 2},
      {std::nullopt, std::nullopt, "en_US.UTF-8", 1},
      {"", "zh_TW.UTF-8", "en_US.UTF-8", 2},
      {"en_GB.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", 1},
      {"zh", std::nullopt, "C", 2},
      {std::nullopt, std::nullopt, "C", 1},
  };
  for (const Case& c : cases) {
    ScopedLocale locale(c.all, c.messages, c.lang);
    EXPECT_EQ(LanguageOfLocale(), c.language) << c.all.value_or("-") << " " << c.messages.value_or("-") << " "
                                              << c.lang.value_or("-");
  }
}

TEST_F(TranslationTest, ChooseLanguageReadsUserIniPieceByPiece) {
  // With a Chinese locale, a result of 1 below can come only from the file.
  ScopedLocale chinese(std::nullopt, std::nullopt, "zh_CN.UTF-8");
  EXPECT_EQ(ChooseLanguage(), 2) << "no file: the locale";
  writeUserIni("[Language]\r\nstrWebLanguage = English\r\n");
  EXPECT_EQ(ChooseLanguage(), 1);
  writeUserIni("; strWebLanguage = English (a comment still counts)\n");
  EXPECT_EQ(ChooseLanguage(), 1);
  // French is not a known value, so the choice falls back to the locale. Had the second line been
  // read, the result would be 1.
  writeUserIni("[Language]\nstrWebLanguage = French\nstrWebLanguage = English\n");
  EXPECT_EQ(ChooseLanguage(), 2) << "the first line naming the key decides";
  // The key split between two 126-byte pieces is not seen: the locale decides.
  writeUserIni(std::string(120, ' ') + "strWebLanguage = English\n");
  // The 14-character key starts at offset 120, so "strWeb" ends the first piece and "Language"
  // begins the second. A match would have given 1.
  EXPECT_EQ(ChooseLanguage(), 2);
  // The locale is now English, so the 2 below must come from the file, here written without blanks
  // around the equals sign.
  ScopedLocale english(std::nullopt, std::nullopt, "en_US.UTF-8");
  writeUserIni("strWebLanguage=Chinese_S\n");
  EXPECT_EQ(ChooseLanguage(), 2);
}

TEST_F(TranslationTest, TranslateTextInBothLanguages) {
  struct Case {
    const char* locale;
    const char* text;
    const char* shown;
  };
  // The "`?" mark makes the rest a key, and text without it is shown as it stands. Lookup is
  // exact: "SN: " misses the Chinese key "SN:" and falls back to the key, while "Version: "
  // matches with its blank. A missing or empty text also shows the key.
  const Case cases[] = {
      {"en_US", "...", "..."},
      {"en_US", "`?Setting", "Settings"},
      {"en_US", "`?Starting", "Starting"},
      {"en_US", "`?SN: ", "SN: "},
      {"en_US", "`?Empty", "Empty"},
      {"en_US", "Setting", "Setting"},
      {"zh_CN", "`?Starting", "启动"},
      {"zh_CN", "`?SN: ", "SN: "},
      {"zh_CN", "`?Version: ", "版本: "},
  };
  for (const Case& c : cases) {
    ScopedLocale locale(std::nullopt, std::nullopt, std::string(c.locale));
    // Must follow the locale change, because the language is chosen when the table is loaded.
    LoadLanguageTable();
    EXPECT_EQ(TranslateText(c.text), c.shown) << c.locale << " " << c.text;
  }
}

TEST_F(TranslationTest, AMissingTableShowsKeysAndIsLogged) {
  // The same entries with a count of 0, so no language resource can be found.
  const platform::resources::Table empty{kEntries, 0};
  platform::resources::useTable(empty);
  LoadLanguageTable();
  EXPECT_EQ(TranslateText("`?Setting"), "Setting");
  ASSERT_FALSE(api_.traces().empty());
  EXPECT_EQ(api_.traces().back().text, "Find Resource failed");
  EXPECT_EQ(api_.traces().back().level, 'E');
}

// Keeps the last text pushed to it, which shows both the translation at binding time and any later
// one.
class Label : public xTextTranslate {
 public:
  void setTranslatedText(const std::string& text) override { shown = text; }
  std::string shown;
};

class Page : public xKernel::xSlotHandler {
 public:
  int onLanguageChanged(xSignal*, int, void*, int, void*) {
    ++refreshes;
    return 0;
  }
  int refreshes = 0;
};

TEST_F(TranslationTest, AReloadRetranslatesEveryBoundViewAndEmitsOnce) {
  testing_support::UiLoop loop;
  ScopedLocale english(std::nullopt, std::nullopt, "en_US.UTF-8");
  InitLanguage();
  Label setting, starting, plain, cleared;
  EXPECT_TRUE(bindTextTranslate(&setting, "`?Setting"));
  EXPECT_TRUE(bindTextTranslate(&starting, "`?Starting"));
  EXPECT_TRUE(bindTextTranslate(&plain, "..."));
  EXPECT_TRUE(bindTextTranslate(&cleared, "`?Setting"));
  // An empty text removes the existing binding and reports false. The marker set next would be
  // overwritten by the reload if the binding were still there.
  EXPECT_FALSE(bindTextTranslate(&cleared, ""));
  cleared.shown = "untouched";
  EXPECT_EQ(setting.shown, "Settings");
  EXPECT_EQ(plain.shown, "...");
  {
    Label destroyed;
    bindTextTranslate(&destroyed, "`?Setting");
  }
  // Left are setting, starting and plain: cleared was unbound by the empty text, and destroyed
  // dropped its binding when its scope ended.
  EXPECT_EQ(CTextTranBindHelper::GetInstance().bindingCount(), 3u);

  Page page;
  ConnectLanguageChanged(&page, &Page::onLanguageChanged);
  writeUserIni("[Language]\r\nstrWebLanguage = Chinese_S\r\n");
  // The file now asks for Chinese and overrules the English locale that InitLanguage started with.
  ReloadLanguage();
  EXPECT_EQ(setting.shown, "设置");
  EXPECT_EQ(starting.shown, "启动");
  EXPECT_EQ(plain.shown, "...");
  EXPECT_EQ(cleared.shown, "untouched");
  EXPECT_EQ(page.refreshes, 1);

  DisconnectLanguageChanged(&page, &Page::onLanguageChanged);
  // Runs while the three labels are still alive, so the count of 0 comes from this call and not
  // from their destructors.
  UninitLanguage();
  EXPECT_EQ(CTextTranBindHelper::GetInstance().bindingCount(), 0u);
  EXPECT_FALSE(bindTextTranslate(&setting, "`?Setting")) << "no hooks after Uninit";
}

}  // namespace
