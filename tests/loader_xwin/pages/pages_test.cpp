// The page factory and the pages other than the failed page: which page a number makes, the device
// pictures and lights, each page's texts and buttons by error code, the loading page's timers and
// shared ellipsis, what the buttons ask for, and a change of language.
#include <cstdint>
#include <string>
#include <vector>

#include "loader_xwin/device_pictures.h"
#include "loader_xwin/help_addresses.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/loader_msg_processor.h"
#include "platform/resources.h"
#include "loader_xwin/page_actions.h"
#include "loader_xwin/translation.h"
#include "loader_xwin/desktop_helpers.h"
#include "pages_fixture.h"
#include "xwindow/widget/src/xAnimationBox.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xProgressBar.h"
#include "xwindow/widget/src/xTextView.h"

namespace pages_test {
namespace {

// Expected texts go through the same table as the page's own, so the cases can name English keys
// whatever language is loaded.
std::string translated(const std::string& key) { return TranslateText(kMarked + key); }

// Compares whole lines, not parts of them, so an expected trace must carry even its trailing
// space.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& each : lines) {
    if (each == line) return true;
  }
  return false;
}

// ---- The factory ----

TEST_F(PagesTest, EachNumberMakesItsPageFromItsLayout) {
  struct Case {
    PageType type;
    const char* layout;
    const char* viewOfLayout;  // a view only that layout has
  };
  const Case cases[] = {
      {1, "page_proceeding.xml", "txtLoading"},  {2, "page_proceeding.xml", "txtLoading"},
      {3, "page_downloading.xml", "txtEllipsis"}, {4, "page_failed.xml", "viewImgHint"},
      {5, "page_retry.xml", "btnRetry"},          {6, "page_retry.xml", "btnRetry"},
      {7, "page_check_upgrade.xml", "btnUpgrade"}, {8, "page_retry.xml", "btnRetry"},
      {9, "page_proceeding.xml", "txtLoading"},  {10, "page_proceeding.xml", "txtLoading"},
      {11, "page_proceeding.xml", "txtLoading"}, {12, "page_proceeding.xml", "txtLoading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_STREQ(PageLayoutFile(c.type), c.layout);
    CContentPage* page = showPage(c.type);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetPageType(), c.type);
    EXPECT_NE(page->findViewById(c.viewOfLayout), nullptr);
    // Types 1, 2 and 9 to 12 share the proceeding class: 8 gives false here, 9 gives true.
    const bool proceeding = c.type <= 2 || c.type >= 9;
    EXPECT_EQ(dynamic_cast<CProceedPage*>(page) != nullptr, proceeding);
    EXPECT_EQ(dynamic_cast<CLoadPage*>(page) != nullptr, c.type == 3);
    EXPECT_EQ(dynamic_cast<CFailedPage*>(page) != nullptr, c.type == 4);
    EXPECT_EQ(dynamic_cast<CRetryPage*>(page) != nullptr, c.type == 5 || c.type == 6 || c.type == 8);
    EXPECT_EQ(dynamic_cast<CCheckUpgradePage*>(page) != nullptr, c.type == 7);
    // The factory keeps only the shown page.
    EXPECT_EQ(CPageFactory::GetInstance().PageCount(), 1u);
  }
  // Nothing the layouts name is unknown to the class registries.
  EXPECT_EQ(loop_.log().count("Unknow"), 0);
}

TEST_F(PagesTest, OtherNumbersMakeNoPage) {
  // 0 and 13 lie just outside the valid 1 to 12. The layout name is then an empty string, not
  // null, which EXPECT_STREQ would tell apart.
  for (PageType type : {0, 13, -1, 100}) {
    EXPECT_EQ(CPageFactory::GetInstance().GetPage(type), nullptr) << type;
    EXPECT_STREQ(PageLayoutFile(type), "");
  }
  EXPECT_EQ(CPageFactory::GetInstance().PageCount(), 0u);
  // "(nil)" is how glibc prints a null pointer for %p.
  EXPECT_TRUE(contains(traceTexts(), "CPageFactory::GetPage,type:13 page:(nil)"));
}

TEST_F(PagesTest, TheKeptPageIsHandedOutAgainAndReleaseClosesIt) {
  CPageFactory& factory = CPageFactory::GetInstance();
  CContentPage* page = factory.GetPage(5);
  ASSERT_NE(page, nullptr);
  // A second request gives the same object, so the factory holds one page per type until it is
  // released.
  EXPECT_EQ(factory.GetPage(5), page);
  EXPECT_EQ(factory.FindPage(5), page);
  char expected[64];
  std::snprintf(expected, sizeof expected, "CPageFactory::GetPage,type:5 page:%p", static_cast<void*>(page));
  EXPECT_TRUE(contains(traceTexts(), expected));

  factory.Release(6);  // none kept: nothing
  EXPECT_EQ(factory.FindPage(5), page);
  factory.Release(5);
  // The closed page can still be read here, because the object lives until deleteClosedViews.
  EXPECT_TRUE(page->m_bClosed);
  EXPECT_EQ(factory.FindPage(5), nullptr);
  manager_.deleteClosedViews();
  // After the deletion a request makes a page anew. It is never put in the area, so the test
  // releases it itself; the fixture's teardown handles shown_ alone.
  EXPECT_NE(factory.GetPage(5), nullptr);
  factory.Release(5);
  manager_.deleteClosedViews();
}

TEST_F(PagesTest, APageDeletedWithItsWindowIsNotHandedOutAgain) {
  CContentPage* page = showPage(3);
  ASSERT_NE(page, nullptr);
  // The window closes with the page in it: the tree goes, the factory must not keep the page.
  area_.reset();
  // The page died with the area. Left set, the pointer would be followed by releaseShown in the
  // fixture's destructor.
  shown_ = nullptr;
  EXPECT_EQ(CPageFactory::GetInstance().FindPage(3), nullptr);
  area_ = std::make_unique<xFrameLayout>();
  area_->m_width = kContentWidth;
  area_->m_height = kContentHeight;
}

// ---- Device pictures ----

TEST_F(PagesTest, TheDeviceTypeChoosesThePictureAndTheLitLight) {
  struct Case {
    ZRBDeviceType device;
    const char* picture;
    const char* lit;  // null: none
  };
  // An unknown device shares the newest one's picture but lights nothing, so the picture alone
  // does not tell the two apart. The first and second types share both picture and light.
  const Case cases[] = {
      {ZRBDeviceType::unknown, "icon_home_zrb31.svg", nullptr},
      {ZRBDeviceType::first, "icon_home_zrb20.svg", "ImageZRB20Light"},
      {ZRBDeviceType::second, "icon_home_zrb20.svg", "ImageZRB20Light"},
      {ZRBDeviceType::third, "icon_home_zrb30.svg", "ImageZRB30Light"},
      {ZRBDeviceType::newest, "icon_home_zrb31.svg", "ImageZRB31Light"},
  };
  // The connecting page and the loading page have the lights; the question and retry pages only
  // the picture.
  for (PageType type : {1, 3, 7, 5}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(type) + " " + c.picture);
      api_.deviceType = c.device;
      // Without this, showPage would just refresh the page of the previous device, as the type
      // stays the same through the inner loop.
      releaseShown();
      ASSERT_NE(showPage(type), nullptr);
      auto* image = find<xImageView>("imageZRB20");
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->picture().name, c.picture);
      if (type == 1 || type == 3) {
        for (const char* light : {"ImageZRB20Light", "ImageZRB30Light", "ImageZRB31Light"}) {
          xView* view = find<xView>(light);
          ASSERT_NE(view, nullptr);
          const bool lit = c.lit != nullptr && std::string(c.lit) == light;
          EXPECT_EQ(view->m_visibility, lit ? xVisible : xGone) << light;
        }
      } else {
        EXPECT_EQ(find<xView>("boxLight"), nullptr);
      }
    }
  }
  // The number 9 is treated like the unknown type: its picture, and -1 for no light.
  EXPECT_EQ(DeviceImageName(static_cast<ZRBDeviceType>(9)), std::string("icon_home_zrb31.svg"));
  EXPECT_EQ(DeviceLightIndex(static_cast<ZRBDeviceType>(9)), -1);
}

// Of the pages made from the proceeding layout, type 1 alone blinks. The loading page has a light
// box too, and its blink is checked with its timers further down.
TEST_F(PagesTest, TheLightBoxBlinksOnTheConnectingPageOnly) {
  api_.deviceType = ZRBDeviceType::third;
  CContentPage* page = showPage(1);
  xView* box = find<xView>("boxLight");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(page->IsBlinking());
  EXPECT_EQ(box->m_visibility, xVisible);
  // The blink falls due at 666 ms: at 660 the box still shows, at 670 it has gone. Another 666 ms
  // brings the clock to 1336, past the second blink, so it shows again.
  advance(660);
  EXPECT_EQ(box->m_visibility, xVisible);
  advance(10);
  EXPECT_EQ(box->m_visibility, xGone);
  advance(666);
  EXPECT_EQ(box->m_visibility, xVisible);

  // Reconnecting and updating: the light box is gone and does not blink.
  for (PageType type : {2, 9, 10, 11, 12}) {
    CContentPage* other = showPage(type);
    EXPECT_FALSE(other->IsBlinking()) << type;
    // These types use the same layout as type 1, so the box exists and is hidden rather than
    // missing.
    EXPECT_EQ(find<xView>("boxLight")->m_visibility, xGone) << type;
  }
  // Back on page 1 the box shows again before its first blink.
  showPage(1);
  EXPECT_EQ(find<xView>("boxLight")->m_visibility, xVisible);
}

// ---- The proceeding page ----

TEST_F(PagesTest, ProceedingPagesTellWhatHappens) {
  api_.connectErrorCode = 0x33101;
  struct Case {
    PageType type;
    std::string text;
    int upgradeImage;
    const char* trace;
  };
  // The key is translated with its conversion still in it and the code is put in afterwards, so
  // the lookup does not depend on the code.
  const std::string reconnect9 = FormatString(translated("Connection to host failed(ErrorCode:%.7x), reconnecting").c_str(), 0x33101);
  const std::string reconnect10 = FormatString(translated("Load failed(ErrorCode:%.7x), reconnecting").c_str(), 0x33101);
  const std::string reconnect11 =
      FormatString(translated("Firmware update failed(ErrorCode:%.7x), reconnecting").c_str(), 0x33101);
  // The upgrade picture shows for types 2 and 12, the two that install something. Types 9 to 11
  // differ in their text but share the trace of type 1.
  const Case cases[] = {
      {1, translated("Connecting to the host..."), xInvisible, "CProceedPage connecting"},
      {2, translated("Firmware updating. It will take about 1 min. Please do not remove the Zorbelle."), xVisible,
       "CProceedPage firm upgrading"},
      {9, reconnect9, xInvisible, "CProceedPage connecting"},
      {10, reconnect10, xInvisible, "CProceedPage connecting"},
      {11, reconnect11, xInvisible, "CProceedPage connecting"},
      {12,
       translated("Drviers updating now, this will take a while.") + "\n" +
           translated("The software will restart several times. Please don't plug off Zorbelle."),
       xVisible, "CProceedPage driver upgrading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Cleared for each case, because four of the types write the same trace and an earlier page's
    // line would satisfy the check.
    api_.clearRecords();
    ASSERT_NE(showPage(c.type), nullptr);
    EXPECT_EQ(textOf("txtLoading"), c.text);
    EXPECT_EQ(find<xView>("imageUpgrade")->m_visibility, c.upgradeImage);
    EXPECT_TRUE(contains(traceTexts(), c.trace));
  }
  // The code in seven hexadecimal digits.
  EXPECT_NE(reconnect9.find("0033101"), std::string::npos);
}

// ---- The loading page ----

TEST_F(PagesTest, TheLoadingPagePollsTheProgressAndRunsTheEllipsis) {
  auto* page = dynamic_cast<CLoadPage*>(showPage(3));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->IsPolling());
  EXPECT_TRUE(page->IsEllipsisRunning());
  EXPECT_TRUE(contains(traceTexts(), "CLoadPage StartProgressTimer"));
  EXPECT_TRUE(contains(traceTexts(), "CLoadPage StartEllipsisTimer"));
  EXPECT_EQ(textOf("txtContent"), translated("Software loading, please wait"));
  auto* bar = find<xProgressBar>("progressBarDownload");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(bar->range(), 100);

  // The cycle is three steps of 500 ms; five steps are run to see it wrap from three dots back to
  // one.
  const std::vector<std::string> cycle = {".", "..", "...", ".", ".."};
  for (const std::string& expected : cycle) {
    advance(500);
    EXPECT_EQ(textOf("txtEllipsis"), expected);
  }

  // Values are held within 0 to 100: 250 becomes 100 and -3 becomes 0. The clock stands still
  // between these calls, so no poll comes in between.
  page->SetProgress(42);
  EXPECT_EQ(bar->value(), 42);
  page->SetProgress(250);
  EXPECT_EQ(bar->value(), 100);
  page->SetProgress(-3);
  EXPECT_EQ(bar->value(), 0);

  // With the records cleared, the comparison of the whole list below proves that release stops
  // both timers, the ellipsis first, and traces nothing else.
  api_.clearRecords();
  releaseShown();
  const auto traces = traceTexts();
  const std::vector<std::string> stops = {"CLoadPage StopEllipsisTimer", "CLoadPage StopProgressTimer"};
  EXPECT_EQ(traces, stops);
}

TEST_F(PagesTest, OneEllipsisCycleForEveryLoadingPage) {
  showPage(3);
  advance(500);
  advance(500);
  EXPECT_EQ(textOf("txtEllipsis"), "..");
  // A new loading page goes on with the cycle where the last one left it.
  showPage(1);
  // Page 1 in between makes the factory give up the old loading page, so this is a new object. Its
  // first beat shows three dots, not one, because the count is kept outside the page.
  showPage(3);
  advance(500);
  EXPECT_EQ(textOf("txtEllipsis"), "...");
}

TEST_F(PagesTest, AskingForTheShownLoadingPageRefreshesItWithoutRestartingItsTimers) {
  auto* page = dynamic_cast<CLoadPage*>(showPage(3));
  ASSERT_NE(page, nullptr);
  advance(400);
  api_.clearRecords();
  // The same pointer comes back since the type has not changed; showPage only calls Refresh, and
  // the two missing start traces show that these timers were left alone.
  EXPECT_EQ(showPage(3), page);
  EXPECT_FALSE(contains(traceTexts(), "CLoadPage StartProgressTimer"));
  EXPECT_FALSE(contains(traceTexts(), "CLoadPage StartEllipsisTimer"));
  // The ellipsis keeps its beat (100 ms to go); the blink timer starts again (666 ms from now).
  xView* box = find<xView>("boxLight");
  advance(100);
  EXPECT_EQ(textOf("txtEllipsis"), ".");
  // The refresh came at 400 ms, so the next blink is due at 1066. At 1050 the box still shows and
  // at 1070 it has gone; with the old timer it would have been hidden from 666 on.
  advance(550);
  EXPECT_EQ(box->m_visibility, xVisible);
  advance(20);
  EXPECT_EQ(box->m_visibility, xGone);
}

// ---- The retry page ----

TEST_F(PagesTest, RetryPagesByTypeAndCode) {
  api_.version = "2.3.4";
  struct Case {
    PageType type;
    int code;
    const char* text;
    const char* button;
    const char* trace;
  };
  const char* kLoadFailed = "Load failed. Please retry or re-plug the Zorbelle.";
  const char* kDiskFull = "Disk is full. Please release the space and click \"Re-Download\" button";
  const char* kNoSoftware =
      "The host has no available software. Please contact your administrator or click Help Center to get "
      "assistance from Quorvane support.";
  // Type 5 gives one text whatever the code. On type 6 the code 0x33010 changes the text to the
  // full disk, while on type 8 the same code gives the text about missing software, so neither
  // type nor code is enough alone. The button follows the type.
  const Case cases[] = {
      {5, 0x33101, "Firmware update failed. Please retry or re-plug the Zorbelle.", "Re-Update", "CRetryPage upgrade"},
      {5, 0x33010, "Firmware update failed. Please retry or re-plug the Zorbelle.", "Re-Update", "CRetryPage upgrade"},
      {6, 0x33010, kDiskFull, "Re-Download", "CRetryPage download"},
      {6, 0x33105, kLoadFailed, "Re-Download", "CRetryPage download"},
      {6, 0x33001, kLoadFailed, "Re-Download", "CRetryPage download"},
      {6, 0x30013, kLoadFailed, "Re-Download", "CRetryPage download"},
      {8, 0x33105,
       "Load failed. Please contact your administrator or click Help Center to get assistance from Quorvane "
       "support.",
       "Help Center", "CRetryPage download"},
      {8, 0x33001,
       "It is not supported by the device firmware version, please contact your administrator or click Help "
       "Center to get assistance from Quorvane support.",
       "Help Center", "CRetryPage download"},
      {8, 0x33010, kNoSoftware, "Help Center", "CRetryPage download"},
      {8, 0x30013, kNoSoftware, "Help Center", "CRetryPage download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.code));
    api_.connectErrorCode = c.code;
    api_.clearRecords();
    // Neighbouring cases share a type, and without a release they would be refreshes of one page
    // instead of new pages.
    releaseShown();
    ASSERT_NE(showPage(c.type), nullptr);
    EXPECT_EQ(textOf("txtRetry"), translated(c.text));
    EXPECT_EQ(textOf("btnRetry"), translated(c.button));
    EXPECT_EQ(textOf("txtErrorCode"), translated("ErrorCode: ") + FormatString("%.7x", c.code));
    EXPECT_EQ(textOf("txtVersion"), translated("Version: ") + "2.3.4");
    EXPECT_EQ(find<xView>("btnRetry")->m_visibility, xVisible);
    EXPECT_EQ(find<xView>("txtErrorCode")->m_visibility, xVisible);
    EXPECT_TRUE(contains(traceTexts(), c.trace));
  }
  // The code is padded with zeros to seven digits: 0x90001 becomes 0090001.
  EXPECT_EQ(ErrorCodeLine(0x90001), translated("ErrorCode: ") + "0090001");
}

TEST_F(PagesTest, TheDiskFullTextNamesNoDriveLetter) {
  // The application's data folder on Linux has no drive letter, even when a folder name looks like one.
  setenv("XDG_CONFIG_HOME", home_.path("D:\\data").c_str(), 1);
  api_.connectErrorCode = 0x33010;
  showPage(6);
  EXPECT_EQ(textOf("txtRetry"), translated("Disk is full. Please release the space and click \"Re-Download\" button"));
}

// ---- Buttons ----

// The processor's side of the buttons and the progress timer, with a window that hosts the pages
// here.
class PagesWithProcessorTest : public PagesTest, public IProcessorWindow {
 protected:
  // GetInstance creates the processor, so tests of this class have one from the start, with the
  // fixture itself standing as its main window.
  PagesWithProcessorTest() { CLoaderMsgProcessor::GetInstance().SetMainWindow(this); }
  // This destructor runs before the base one, so the processor is gone before the pages and the
  // window manager are. It also leaves no instance behind for tests that need there to be none.
  ~PagesWithProcessorTest() override { CLoaderMsgProcessor::DestroyInstance(); }

  // What the processor asks for arrives in the fixture's own showPage, so a test can check the
  // result in the content area. Requests beyond pages and progress are ignored.
  void ShowPage(PageType type) override { showPage(type); }
  void SetProgress(int percent) override {
    if (shown_ != nullptr) shown_->SetProgress(percent);
  }
  void CloseAll() override {}
  void Redraw() override {}
  void ShowMsgBoxOnQueue() override {}
  bool IsLoadPageShown() const override { return shown_ != nullptr && shown_->GetPageType() == 3; }
};

TEST_F(PagesWithProcessorTest, TheQuestionsButtonsAnswerThroughTheProcessor) {
  showPage(7);
  click(find<xButton>("btnContinue"));
  // Both clicks reach the same page, as answering the first time does not take it away. Continue
  // refuses the update and Upgrade accepts it, traced as 0 and 1.
  click(find<xButton>("btnUpgrade"));
  EXPECT_EQ(api_.calls(), (std::vector<std::string>{"rejectRomUpgrade", "acceptRomUpgrade"}));
  EXPECT_TRUE(contains(traceTexts(), "CLoaderMsgProcessor RequestRomUpdate:0 "));
  EXPECT_TRUE(contains(traceTexts(), "CLoaderMsgProcessor RequestRomUpdate:1 "));
}

TEST_F(PagesWithProcessorTest, TheRetryButtonRetriesTheUpdateOrTheDownload) {
  struct Case {
    PageType type;
    const char* processorTrace;
  };
  const Case cases[] = {{5, "CLoaderMsgProcessor RetryUpdate"}, {6, "CLoaderMsgProcessor RetryDownload"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    api_.clearRecords();
    showPage(c.type);
    click(find<xButton>("btnRetry"));
    // Update and download end in the same loader call, so the processor's trace is what tells the
    // two paths apart.
    EXPECT_EQ(api_.calls(), std::vector<std::string>{"retryUpgrade"});
    const auto traces = traceTexts();
    EXPECT_TRUE(contains(traces, "CRetryPage slotOnBtnReUpdateClick"));
    EXPECT_TRUE(contains(traces, c.processorTrace));
  }
  EXPECT_TRUE(desktop_.runs().empty());
}

TEST_F(PagesWithProcessorTest, TheLoadingPageShowsTheDownloadAsItGoes) {
  showPage(3);
  auto* bar = find<xProgressBar>("progressBarDownload");
  ASSERT_NE(bar, nullptr);
  api_.hasDownloadProgress = true;
  api_.downloadTotal = 400;
  api_.downloadReceived = 100;
  advance(20);
  // 100 of 400 bytes is 25 percent. Below, 399 of 400 is 99.75 and shows as 99: the value is cut,
  // not rounded, so an unfinished download does not read as 100.
  EXPECT_EQ(bar->value(), 25);
  api_.downloadReceived = 399;
  advance(20);
  EXPECT_EQ(bar->value(), 99);
  // Nothing reported (yet): 0.
  api_.hasDownloadProgress = false;
  advance(20);
  // The bar drops back to 0 instead of keeping the last 99 when the loader reports no progress.
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(PagesWithProcessorTest, TheHelpCentreOpensInTheChosenLanguage) {
  EXPECT_EQ(HelpCenterAddress(1), kHelpCenterEnglish);
  EXPECT_EQ(HelpCenterAddress(2), kHelpCenterChinese);
  // A language number that is neither 1 nor 2 gets the English address.
  EXPECT_EQ(HelpCenterAddress(0), kHelpCenterEnglish);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix check.
  EXPECT_EQ(std::string(kHelpCenterEnglish).rfind("https://help.example.com/", 0), 0u);

  showPage(8);
  click(find<xButton>("btnRetry"));
  // The page is not shown again between the clicks, so the address has to be chosen at the click
  // and not when the page was made.
  chooseLanguage(2);
  click(find<xButton>("btnRetry"));
  const std::vector<std::vector<std::string>> expected = {{"xdg-open", kHelpCenterEnglish},
                                                          {"xdg-open", kHelpCenterChinese}};
  EXPECT_EQ(desktop_.runs(), expected);
  // The help centre asks nothing of the loader.
  EXPECT_TRUE(api_.calls().empty());
}

TEST_F(PagesTest, WithoutTheProcessorTheButtonsAskNothingOfTheLoader) {
  // FindInstance looks without creating, where GetInstance would make the very processor this test
  // needs to be absent.
  ASSERT_EQ(CLoaderMsgProcessor::FindInstance(), nullptr);
  showPage(7);
  click(find<xButton>("btnUpgrade"));
  showPage(5);
  click(find<xButton>("btnRetry"));
  showPage(8);
  click(find<xButton>("btnRetry"));
  EXPECT_TRUE(desktop_.runs().empty());
  showPage(3);
  api_.hasDownloadProgress = true;
  api_.downloadTotal = 10;
  api_.downloadReceived = 5;
  advance(100);
  // The loader reports 5 of 10, which would be 50 percent, but the value reaches the bar through
  // the processor and so stays at 0.
  EXPECT_EQ(find<xProgressBar>("progressBarDownload")->value(), 0);
  EXPECT_TRUE(api_.calls().empty());
}

// A table text whose conversions differ from its key's is not used as a format.
TEST(FormatWithCode, ATableTextWithOtherConversionsFallsBackToTheKey) {
  // The first text swaps the number for %s and %n. Used as a format with one integer, it would
  // read and write through pointers that were never passed, so the key serves as the format. The
  // second has other words but the same conversion, so the translation is used.
  const char kEnglish[] =
      "Load failed(ErrorCode:%.7x), reconnecting = Load failed %s %n\n"
      "Connection to host failed(ErrorCode:%.7x) = Connection failed, code %.7x";
  // The size leaves out the terminating null, which is not part of the table's text.
  const platform::resources::Entry entries[] = {
      {"IDR_INI_ENGLISH", "INI", reinterpret_cast<const std::uint8_t*>(kEnglish), sizeof kEnglish - 1}};
  const platform::resources::Table table{entries, 1};
  // A plain TEST has no fixture, so the home folder and the locale are set up here, before the
  // table is loaded.
  testing_support::ScopedHome home;
  ScopedLocale locale("en_US.UTF-8");
  platform::resources::useTable(table);
  LoadLanguageTable();
  EXPECT_EQ(FormatWithCode("`?Load failed(ErrorCode:%.7x), reconnecting", 0x33101),
            "Load failed(ErrorCode:0033101), reconnecting");
  EXPECT_EQ(FormatWithCode("`?Connection to host failed(ErrorCode:%.7x)", 0x101), "Connection failed, code 0000101");
  // The chosen table outlasts this test while its entry points into a local array, so the
  // program's own table is put back and loaded again.
  platform::resources::useTable(resourceTable_res());
  LoadLanguageTable();
}

// ---- Language ----

TEST_F(PagesTest, AChangeOfLanguageRefreshesTheShownPage) {
  api_.connectErrorCode = 0x33105;
  api_.version = "1.0";
  showPage(10);
  // Page 8 replaces page 10, and the check below looks for the trace of page 8, the one shown when
  // the language changes.
  showPage(8);
  api_.clearRecords();
  chooseLanguage(2);
  EXPECT_TRUE(contains(traceTexts(), "CRetryPage download"));
  EXPECT_EQ(textOf("txtVersion"), translated("Version: ") + "1.0");
  // The expected text is looked up after the switch, so a button still holding the text of the
  // former language would not match where the two tables differ.
  EXPECT_EQ(textOf("btnRetry"), translated("Help Center"));
}

}  // namespace
}  // namespace pages_test
