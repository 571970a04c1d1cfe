// The two language tables compiled from res/: their form, their keys and English texts, the
// conversions of their texts, and a row for every text that res/ and the window's sources mark.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/strings.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/translation.h"
#include "marked_texts.h"
#include "platform/resources.h"
#include "support/fake_clock.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"

namespace {

using marked_texts::MarkedText;

// The language tables embedded as resources are checked for their form, their keys, their texts
// and their coverage. languageTables fetches both, keeps the raw text and parses the rows; kRows
// is the list they are compared with, so a row added to the tables needs one at the same place
// there. The marked_texts functions collect the texts that layouts and sources mark and report
// those without a row; they are tried on a small sample folder before they are used on the real
// ones. The last test goes through the launcher's entry and the translator itself.
struct Row {
  const char* key;
  const char* english;  // null: the key itself
};

// Every key of both tables in their order, with the English text where it is not the key. The
// last two are the share methods' tool tips.
const Row kRows[] = {
    {"Connecting to the host...", nullptr},
    {"Please follow the instruction below", nullptr},
    {"Starting", nullptr},
    {"Software loading, please wait", nullptr},
    {"ErrorCode: ", nullptr},
    {"Firmware update failed. Please retry or re-plug the Zorbelle.", nullptr},
    {"Load failed. Please retry or re-plug the Zorbelle.", nullptr},
    {"The host has no available software. Please contact your administrator or click Help Center to get assistance from Quorvane support.",
     "No available software. Please contact your administrator or click Help Center to get assistance from Quorvane support."},
    {"Please ask your administrator to upgrade the Zorbelle firmware on the conference endpoint's web page first.", nullptr},
    {"The firmware version is different from the host, and the upgrade will take 1 min. Do you want to update?",
     "The firmware version is different from the host, and the upgrade may take three minutes to complete. Do you want to upgrade?"},
    {"Update", nullptr},
    {"The firmware versions between the Zorbelle and the host are mismatched.", nullptr},
    {"Yes", nullptr},
    {"Quorvane Zorbelle", nullptr},
    {"Connection to host failed", nullptr},
    {"Please enable the host's Wireless AP, or", nullptr},
    {"confirm that the wireless adapter is inserted.", nullptr},
    {"Please enable the host's Wireless AP, or confirm that the wireless adapter is inserted.",
     "1. Please enable the host's Wireless AP, or confirm that the wireless adapter is inserted"},
    {"Please enable the host's Wireless AP.",
     "1. Please enable the host's Wireless AP"},
    {"Try to plug the Zorbelle into the host to re-pair.",
     "2. Try to plug the Zorbelle into the host to re-pair"},
    {"Try using another Zorbelle or computer.",
     "3. Try using another Zorbelle or computer"},
    {"Firmware updating. It will take about 1 min. Please do not remove the Zorbelle.",
     "Firmware updating, this may take three minutes to complete, please do not remove the Zorbelle."},
    {"Re-Update", nullptr},
    {"Re-Download", nullptr},
    {"Tips", nullptr},
    {"No Zorbelle plugged", nullptr},
    {"Version: ", nullptr},
    {"Continue", nullptr},
    {"Help Center", nullptr},
    {"Please re-plug the Zorbelle.",
     "1. Please re-plug the Zorbelle"},
    {"Please enable the host's Wireless AP,and check connectable by mobile device",
     "1. Please enable the host's Wireless AP,and check connectable by mobile device"},
    {"Please try to replace the wireless projector or computer if Multiple insertion and removal will not work",
     "2. Please try to replace the wireless projector or computer if re-plug not work"},
    {"Disk is full. Please release the space and click \"Re-Download\" button", nullptr},
    {"is full. Please release the space and click \"Re-Download\" button",
     " disk is full. Please release the space and click \"Re-Download\" button"},
    {"Load failed. Please contact your administrator or click Help Center to get assistance from Quorvane support.", nullptr},
    {"Feedback", nullptr},
    {"Thank for you feedback!", nullptr},
    {"Problem discribe",
     "Problem Description"},
    {"Problem discribe (required)",
     "Problem Description (required)"},
    {"Procedural issues",
     "Software Bug"},
    {"Product suggetion",
     "Suggestions"},
    {"Upload picture to help us located problem(optional)",
     "Upload picture to help us located problem"},
    {"Upload the log to help up solve the problem faster",
     "Upload system logs to help us better define the problem."},
    {"Uploading", nullptr},
    {"None", nullptr},
    {"Contact Information", nullptr},
    {"Mail/QQ/WeChat/Phone/(optional,we can contact you)",
     "E-mail/Mobile (optional, we can contact you)"},
    {"Please enter the time of problem and detail description(optional)",
     "Please enter when the problem happened and detailed descriptions"},
    {"Please enter you suggestion or the problem you have meeted",
     "Please enter your suggestion or the problem you have met"},
    {"Please enter your comments on our products (required)",
     "Please enter your suggestions on our products (required)"},
    {"Change Directory", nullptr},
    {"Submit", nullptr},
    {"Please check \"Log File Export\" to help us solve the problem faster", nullptr},
    {"Please enter improvement suggestions", nullptr},
    {"Log file export", nullptr},
    {"The chooser needs the program zenity, which is not installed.",
     "The file chooser needs the program \"zenity\", which is not installed."},
    {"Log upload succeeded, export failed", nullptr},
    {"Log upload failed, The export is successful, you can view your exported file", nullptr},
    {"Thank for you feedback! you can view your exported file", nullptr},
    {"Feedback failed, please try to resubmit!", nullptr},
    {"View", nullptr},
    {"Cancel", nullptr},
    {"Image (*.png;*.jpg;*.bmp)", nullptr},
    {"Open File", nullptr},
    {"Connection to host failed(ErrorCode:%.7x)",
     "Connection to host failed (ErrorCode:%.7x)"},
    {"Firmware update failed(ErrorCode:%.7x), reconnecting",
     "Firmware update failed (ErrorCode:%.7x), reconnecting"},
    {"Load failed(ErrorCode:%.7x), reconnecting",
     "Load failed (ErrorCode:%.7x), reconnecting"},
    {"Connection to host failed(ErrorCode:%.7x), reconnecting",
     "Connection to host failed (ErrorCode:%.7x)"},
    {"Drviers updating now, this will take a while.",
     "Drivers updating now, this will take a while."},
    {"The software will restart several times. Please don't plug off Zorbelle.",
     "The software might restart several times. Please don't plug off Quorvane zorbette."},
    {"Setting",
     "Settings"},
    {"Setting Window",
     "Settings"},
    {"Language", nullptr},
    {"Chinese_S",
     "简体中文 (Chinese Simplified)"},
    {"English",
     "English (English)"},
    {"One-click share method",
     "Sharing method"},
    {"Duplicate Screen", nullptr},
    {"Extend Display",
     "Extended Screen"},
    {"No sharing screen frame",
     "Hide borders when duplicating the screen"},
    {"Click on the closing button of the main panel",
     "When closing the main panel"},
    {"Do not exit app, hide into the taskbar",
     "Minimize to the system tray"},
    {"Exit app",
     "Exit program"},
    {"Ask when closing", nullptr},
    {"Send diagnostic data automatically", nullptr},
    {"The diagnostic data will be automatically sent to help improve the zrb20 experience.",
     "Uploading logs can help us better locate and solve problems for you"},
    {"Reset", nullptr},
    {"Do you want to exit the screen projection program and reset it?", nullptr},
    {"Device is resetting, please wait......", nullptr},
    {"Reset the device successfully!", nullptr},
    {"Reset the device failed!", nullptr},
    {"Help", nullptr},
    {"Sharing mode of homepage one-click sharing function",
     "Sharing mode of sharing function"},
    {"Copyright © Quorvane. All rights reserved.", nullptr},
    {"2.If multiple insertions fail, try restarting the computer and sharing again", nullptr},
    {"It is not supported by the device firmware version, please contact your administrator or click Help Center to get assistance from Quorvane support.", nullptr},
    {"SN:", nullptr},
    {"Feedback uploaded successfully,but local file export failed.",
     "Due to insufficient disk space, local log export failed!"},
    {"conenct fail usb-type tip",
     "USB status error, failed to detect the Quorvane Zub. Please unplug and replug the zub or try a different USB port.If the issue persists, please contact the admin to check the PC's node"},
    {"conenct fail net-type tip",
     "Please insert Quorvane Zub into the host and pair it again before use"},
    {"Projection to display the computer screen", nullptr},
    {"Projection screen displays the extended desktop of the computer", nullptr},
};

// The marked "SN: " keeps its blank and so shows itself in both languages.
const std::set<std::string> kExcepted = {"SN: "};

// Holds a table twice. The parsed map sorts its keys and has room for one row per key, so order
// and repeated keys can be checked only on the raw text.
struct Table {
  const char* name;
  std::string text;
  std::map<std::string, std::string> rows;
};

// The order is fixed: English is at index 0 and Chinese at 1, and tests below pick a table by that
// index.
std::vector<Table> languageTables() {
  std::vector<Table> tables;
  for (const char* name : {"IDR_INI_ENGLISH", "IDR_INI_CHINESE"}) {
    const platform::resources::Entry* entry = platform::resources::find(resourceTable_res(), name, "INI");
    // The resource is bytes with a size, so the string is built from both and does not rely on a
    // closing zero. A missing entry gives an empty text.
    std::string text = entry ? std::string(reinterpret_cast<const char*>(entry->data), entry->size) : "";
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns a vector. Both tables are returned even if one is missing.
    EXPECT_NE(entry, nullptr) << name;
    tables.push_back({name, text, ParseLanguageTable(text)});
  }
  return tables;
}

// Splits at line feeds without keeping them. "a\nb\n" gives "a" and "b", an empty line in the
// middle is kept as an empty string, and an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Only a last line without a line feed is left over here; after a final line feed start equals
  // the size and no empty line is added.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool hasCjk(const std::string& text) {
  for (char16_t unit : utf8ToWide(text)) {
    // This is the Unicode block of the common Chinese characters. Chinese punctuation lies outside
    // it, so a text with nothing but such marks does not count as translated.
    if (unit >= 0x4E00 && unit <= 0x9FFF) return true;
  }
  return false;
}

TEST(LanguageTables, AreUtf8LinesOfKeyAndTextEachKeyOnce) {
  for (const Table& table : languageTables()) {
    SCOPED_TRACE(table.name);
    // Stops the test on an empty table, as back() on an empty string is undefined.
    ASSERT_FALSE(table.text.empty());
    EXPECT_EQ(table.text.back(), '\n');
    EXPECT_EQ(table.text.find('\r'), std::string::npos);
    // Bytes that are not valid UTF-8 would not survive the way to UTF-16 and back unchanged.
    EXPECT_EQ(wideToUtf8(utf8ToWide(table.text)), table.text) << "not UTF-8, or a byte-order mark";
    std::set<std::string> keys;
    for (const std::string& line : linesOf(table.text)) {
      // The first " = " divides the line, so a text may contain another one but a key cannot.
      const std::size_t split = line.find(" = ");
      // Has to stop the test, since the lines below calculate with split.
      ASSERT_NE(split, std::string::npos) << line;
      EXPECT_NE(split, 0u) << line;
      // The separator is 3 characters long. In "Yes = Y" split is 3 and the text starts at 6,
      // below the size of 7; with nothing after the separator the two would be equal.
      EXPECT_LT(split + 3, line.size()) << "empty text: " << line;
      // insert reports false in second when the key was already there.
      EXPECT_TRUE(keys.insert(line.substr(0, split)).second) << "a second row is never read: " << line;
    }
  }
}

// Comparing whole lists finds a missing key, an extra one and a changed order alike. The keys are
// cut from the raw lines because the parsed map would return them sorted.
TEST(LanguageTables, HoldTheSameKeysInTheListedOrder) {
  std::vector<std::string> expected;
  for (const Row& row : kRows) expected.push_back(row.key);
  for (const Table& table : languageTables()) {
    std::vector<std::string> keys;
    // A line without the separator yields the whole line as its key, which then fails the
    // comparison below.
    for (const std::string& line : linesOf(table.text)) keys.push_back(line.substr(0, line.find(" = ")));
    EXPECT_EQ(keys, expected) << table.name;
  }
}

TEST(LanguageTables, EnglishShowsItsOwnTextElseTheKey) {
  // The map is copied, because the vector it comes from is destroyed at the end of this statement
  // and a reference into it would dangle.
  const std::map<std::string, std::string> english = languageTables()[0].rows;
  for (const Row& row : kRows) {
    const auto it = english.find(row.key);
    // Must stop the test before the iterator is dereferenced below.
    ASSERT_NE(it, english.end()) << row.key;
    // A null in the list stands for the key itself: "Update" must show "Update", while "Setting"
    // must show "Settings".
    EXPECT_EQ(it->second, row.english ? row.english : row.key);
  }
}

TEST(LanguageTables, ChineseTranslatesEveryRowAndKeepsTheMakerInLatinLetters) {
  const std::map<std::string, std::string> chinese = languageTables()[1].rows;
  EXPECT_EQ(chinese.at("Connecting to the host..."), "正在连接主机...");
  EXPECT_EQ(chinese.at("Version: "), "版本: ");
  // Names shown as they are in every language.
  const std::set<std::string> untranslated = {"Quorvane Zorbelle", "English"};
  for (const auto& [key, text] : chinese) {
    // A single Chinese character is enough, so texts that mix in Latin names pass. A new row that
    // stays in Latin letters on purpose has to be added to the set above.
    if (untranslated.count(key) == 0) {
      EXPECT_TRUE(hasCjk(text)) << key << " = " << text;
    }
    // Goes by the key alone: a key that does not name the maker puts no demand on its text, even
    // if the English text does name it.
    if (key.find("Quorvane") != std::string::npos) {
      EXPECT_NE(text.find("Quorvane"), std::string::npos) << key;
    }
  }
  EXPECT_EQ(chinese.at("Quorvane Zorbelle"), "Quorvane Zorbelle");
}

// printf picks its arguments by the conversions in the format, so a text with another conversion
// than its key, or with the same ones in another order, would read the wrong argument. The lists
// are compared with their order.
TEST(LanguageTables, TextsKeepTheConversionsOfTheirKey) {
  std::size_t keysWithConversions = 0;
  for (const Table& table : languageTables()) {
    for (const auto& [key, text] : table.rows) {
      const auto conversions = marked_texts::printfConversions(key);
      // Counted so that the test cannot pass with nothing compared: if printfConversions found
      // nothing at all, each comparison would be between two empty lists.
      keysWithConversions += conversions.empty() ? 0 : 1;
      EXPECT_EQ(marked_texts::printfConversions(text), conversions) << table.name << ": " << key << " = " << text;
    }
  }
  // The sum runs over both tables, so a new key with a conversion raises it by two.
  EXPECT_EQ(keysWithConversions, 8u) << "four error-code rows in each table";
}

TEST(MarkedTexts, PrintfConversionsAreFoundWhole) {
  using List = std::vector<std::string>;
  // A doubled percent sign counts as a conversion of its own, and flags, width, precision, length
  // and a star belong to the piece that is returned. A percent sign without a valid conversion
  // letter after it gives nothing, also at the end of the text.
  const std::vector<std::pair<std::string, List>> cases = {
      {"code %.7x now", {"%.7x"}},
      {"100%% done", {"%%"}},
      {"%-5.2f and %s", {"%-5.2f", "%s"}},
      {"%lld of %hhu, %*d", {"%lld", "%hhu", "%*d"}},
      {"5%. or %y or %.q", {}},
      {"trailing %", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(marked_texts::printfConversions(text), expected) << text;
}

TEST(MarkedTexts, FoundInLayoutsAndSourcesButNotInCommentsOrOtherFiles) {
  const std::string folder = std::string(ZRB_UI_TEST_DATA) + "/marked_texts";
  // Reduces the results to their keys, still in the order found, so that the comparisons below
  // also notice a repeated or misplaced text.
  auto keysOf = [](const std::vector<MarkedText>& texts) {
    std::vector<std::string> keys;
    for (const MarkedText& text : texts) keys.push_back(text.key);
    return keys;
  };
  // The expected keys are in decoded form, with plain quotes, a plain ampersand and, in the
  // sources, a real tab, because the rows of a table are looked up by that form.
  EXPECT_EQ(keysOf(marked_texts::inLayouts(folder)),
            (std::vector<std::string>{"Known", "Say \"hi\" & go", "Missing in layout", "SN: "}));
  EXPECT_EQ(keysOf(marked_texts::inSources(folder)),
            (std::vector<std::string>{"Known", "Missing in source", "Tab\tand \"quotes\"", "Raw \"text\""}));
}

// The small table leaves out three of the sample's texts on purpose: one marked in a layout, one
// in a source, and the excepted "SN: ". Each report names the file, the line and the key.
TEST(MarkedTexts, AMissingRowIsReportedWithItsPlace) {
  const std::string folder = std::string(ZRB_UI_TEST_DATA) + "/marked_texts";
  const std::map<std::string, std::string> table = {
      {"Known", "k"}, {"Say \"hi\" & go", "s"}, {"Tab\tand \"quotes\"", "t"}, {"Raw \"text\"", "r"}};
  EXPECT_EQ(marked_texts::missingRows(marked_texts::inLayouts(folder), table, kExcepted),
            (std::vector<std::string>{folder + "/layouts/Settings/page.xml:6: Missing in layout"}));
  EXPECT_EQ(marked_texts::missingRows(marked_texts::inSources(folder), table, kExcepted),
            (std::vector<std::string>{folder + "/sources/page.cpp:5: Missing in source"}));
  // With no exceptions "SN: " is reported next to "Missing in layout", which makes two.
  EXPECT_EQ(marked_texts::missingRows(marked_texts::inLayouts(folder), table, {}).size(), 2u)
      << "\"SN: \" is missing unless excepted";
}

// Layouts added to res/ later are scanned too: the folders are walked, not listed.
TEST(MarkedTexts, EveryMarkedTextOfTheLauncherHasARowInBothTables) {
  // Layout and source texts go into one list, and each table has to cover the whole of it.
  std::vector<MarkedText> texts = marked_texts::inLayouts(ZRB_RES_DIR);
  const std::vector<MarkedText> inSources = marked_texts::inSources(ZRB_LOADER_XWIN_SOURCES);
  texts.insert(texts.end(), inSources.begin(), inSources.end());
  for (const Table& table : languageTables()) {
    // Compared with an empty list instead of testing for emptiness, so that a failure prints the
    // missing rows with their places.
    EXPECT_EQ(marked_texts::missingRows(texts, table.rows, kExcepted), std::vector<std::string>{}) << table.name;
  }
}

// The launcher's entry hands res/ to the lookups, so the translator finds the tables.
class LauncherTablesTest : public testing::Test {
 protected:
  // Writes the setting that names the language into the user's file below the application data
  // folder. It takes effect with the next LoadLanguageTable, so the call has to come before that
  // one.
  void chooseLanguage(const std::string& name) {
    const std::string folder = GetAppDataPath() + "/config";
    // A failed ASSERT leaves only this helper; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(pathFileMkdir(folder));
    const std::string ini = "[Setting]\nstrWebLanguage=" + name + "\n";
    ASSERT_TRUE(writeFile(folder + "/user.ini", ini.data(), static_cast<int>(ini.size())));
  }
  testing_support::ScopedHome home_;
  testing_support::ScopedFakeClock clock_;
  testing_support::FakeLoaderApi api_;
  // Declared after api_, which it is built from. Members are destroyed in reverse order, so the
  // override goes before the object it refers to.
  testing_support::ScopedLoaderApi scopedApi_{api_};
};

TEST_F(LauncherTablesTest, TheEntryMakesResTheProgramsTable) {
  const platform::resources::Table empty{nullptr, 0};
  // Starts from an empty table, so that a later successful lookup can only come from what
  // LauncherMain has set.
  platform::resources::useTable(empty);
  // With the start reported as failed the entry still returns 0, and the resource table has to be
  // in place by then.
  api_.initResult = false;
  // argv needs characters that may be written to, which a string literal does not offer.
  std::string name = "Brellium.exe";
  char* argv[] = {name.data()};
  EXPECT_EQ(LauncherMain(1, argv), 0);
  // Without a table argument the lookup goes to the program's table. It must return the very same
  // entry as the lookup in res/.
  EXPECT_EQ(platform::resources::find("IDR_INI_CHINESE", "INI"),
            platform::resources::find(resourceTable_res(), "IDR_INI_CHINESE", "INI"));
  // Needed beside the comparison above, which two null results would also satisfy.
  EXPECT_NE(platform::resources::find("IDR_INI_CHINESE", "INI"), nullptr);

  // The texts carry the mark "`?" in front of the key. "Starting" shows its key in English, and
  // "SN: " has no row, since the tables hold only "SN:" without the blank, so it comes back
  // without its mark.
  struct Case {
    const char* language;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"English", "`?Setting", "Settings"},
      {"English", "`?Starting", "Starting"},
      {"Chinese_S", "`?Connecting to the host...", "正在连接主机..."},
      {"Chinese_S", "`?SN: ", "SN: "},
      {"Chinese_S", "`?Projection to display the computer screen", "投屏显示电脑屏幕"},
  };
  for (const Case& c : cases) {
    chooseLanguage(c.language);
    // Loaded again for each case, so that the language just written to the file is the one in use.
    LoadLanguageTable();
    EXPECT_EQ(TranslateText(c.text), c.shown) << c.language;
  }
}

}  // namespace
