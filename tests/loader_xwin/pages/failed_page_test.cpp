// The failed page: hints by error code, their drawings by device generation and scale, the
// rotation every 5 seconds and the arrow buttons' lock after a change.
#include <string>
#include <vector>

#include "loader_xwin/translation.h"
#include "loader_xwin/desktop_helpers.h"
#include "pages_fixture.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/window/class_registries.h"

namespace pages_test {
namespace {

// The tests compare these keys with the page's own character by character, so their spelling must
// stay in step with the page.
const char* const kUsbTip = "`?conenct fail usb-type tip";
const char* const kNetTip = "`?conenct fail net-type tip";
const char* const kWirelessTip = "`?Please enable the host's Wireless AP.";
const char* const kWirelessAdapterTip =
    "`?Please enable the host's Wireless AP, or confirm that the wireless adapter is inserted.";
const char* const kRePairTip = "`?Try to plug the Zorbelle into the host to re-pair.";
const char* const kOtherTip = "`?Try using another Zorbelle or computer.";

class FailedPageTest : public PagesTest {
 protected:
  // Releases the page shown before, so that the hints are built anew from the current api_ values;
  // showPage(4) alone would refresh the page already shown. Set the api_ fields before calling. A
  // wrong page type is recorded as a failure and returned as null, so callers assert on the
  // pointer before using it.
  CFailedPage* showFailed() {
    releaseShown();
    auto* page = dynamic_cast<CFailedPage*>(showPage(4));
    EXPECT_NE(page, nullptr);
    return page;
  }

  static std::vector<std::string> keysOf(const CFailedPage& page) {
    std::vector<std::string> keys;
    for (const FailHint& hint : page.Hints()) keys.push_back(hint.key);
    return keys;
  }

  // The name and position of a picture without its image, so that expected drawings can be written
  // as plain tables and compared with ==.
  struct Placed {
    std::string name;
    int x;
    int y;
    bool operator==(const Placed&) const = default;
  };
  static std::vector<Placed> placesOf(const std::vector<HintPicture>& pictures) {
    std::vector<Placed> places;
    for (const HintPicture& picture : pictures) places.push_back({picture.name, picture.x, picture.y});
    return places;
  }
  // Reads what the view holds, not what the page's hint list says. Without the view the list is
  // empty, and a comparison with an expected drawing fails instead of crashing.
  std::vector<Placed> shownPictures() {
    auto* view = find<CFailImageHintView>("viewImgHint");
    return view != nullptr ? placesOf(view->GetPictures()) : std::vector<Placed>{};
  }
};

TEST_F(FailedPageTest, TheErrorCodeChoosesTheHints) {
  const std::vector<std::string> usb = {kUsbTip};
  const std::vector<std::string> network = {kNetTip};
  const std::vector<std::string> general = {kWirelessTip, kRePairTip, kOtherTip};
  struct Case {
    int code;
    // A reference to one of the vectors above, which must outlive the table.
    const std::vector<std::string>& keys;
  };
  // Neighbouring codes pin the edges of the ranges: 0x100 and 0x101, 0x100FF and 0x10100, 0x19998
  // and 0x19999. 0x33101 and 0x33102 select one hint each, while 0x33103 and 0x33105 give the
  // general list again.
  const Case cases[] = {
      {0x100, general},  {0x101, usb},        {0x100FF, usb},     {0x10100, network}, {0x19998, network},
      {0x19999, general}, {0x33101, usb},     {0x33102, network}, {0x90001, general}, {0, general},
      {0x33103, general}, {0x33105, general},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatString("%#x", c.code));
    api_.connectErrorCode = c.code;
    CFailedPage* page = showFailed();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(keysOf(*page), c.keys);
    // The code is padded to seven hex digits, so 0x101 appears as 0000101.
    EXPECT_EQ(textOf("txtErrorCode"),
              FormatString(TranslateText("`?Connection to host failed(ErrorCode:%.7x)").c_str(), c.code));
    EXPECT_EQ(page->CurrentHintIndex(), 0);
    EXPECT_EQ(textOf("txtHint"), TranslateText(c.keys.front()));
    // The switch buttons only when there is something to switch to.
    const int buttons = c.keys.size() > 1 ? xVisible : xGone;
    EXPECT_EQ(find<xView>("btnSwitchLeft")->m_visibility, buttons);
    EXPECT_EQ(find<xView>("btnSwitchRight")->m_visibility, buttons);
  }
}

TEST_F(FailedPageTest, TheWirelessHintAsksForTheAdapterWhenTheHostNeedsOne) {
  api_.connectErrorCode = 0x90001;
  // 0x90001 gives the three general hints. The flag replaces the first key, and the list keeps its
  // length.
  api_.hostNeedsWiFiAdapter = true;
  CFailedPage* page = showFailed();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Hints().size(), 3u);
  EXPECT_EQ(page->Hints()[0].key, kWirelessAdapterTip);
  EXPECT_EQ(placesOf(page->Hints()[0].pictures), (std::vector<Placed>{{"icon_wrong_hotspot.svg", 61, -1}}));
}

TEST_F(FailedPageTest, TheDrawingsFollowTheDeviceGeneration) {
  const std::vector<Placed> plugIn20 = {{"icon_wrong_zrb20#DPI.png", 30, -1},
                                        {"icon_wrong_insert.svg", 228, -1},
                                        {"icon_wrong_usb.svg", 263, -1},
                                        {"icon_wrong_usb_text#DPI.png", 289, 47}};
  // Third and newest share these positions and differ in the device picture. The older drawing has
  // its own, for example 228 instead of 235 for the insert arrow.
  auto plugIn = [](const char* device) {
    return std::vector<Placed>{{device, 34, -1},
                               {"icon_wrong_insert.svg", 235, -1},
                               {"icon_wrong_usb.svg", 270, -1},
                               {"icon_wrong_usb_text#DPI.png", 296, 47}};
  };
  // The computer and the two lines stay in place; the device picture and its position vary.
  auto computer = [](const char* device, int x, int y) {
    return std::vector<Placed>{{"icon_wrong_pc.svg", 35, 15},
                               {"icon_refresh_line.svg", 86, 116},
                               {"icon_refresh_line.svg", 271, 116},
                               {device, x, y}};
  };
  struct Case {
    ZRBDeviceType device;
    std::vector<Placed> plugIn;
    std::vector<Placed> computer;
  };
  // Unknown, first and second device share one set of drawings.
  const Case cases[] = {
      {ZRBDeviceType::unknown, plugIn20, computer("icon_wrong_zrb20_small#DPI.png", 215, 70)},
      {ZRBDeviceType::first, plugIn20, computer("icon_wrong_zrb20_small#DPI.png", 215, 70)},
      {ZRBDeviceType::second, plugIn20, computer("icon_wrong_zrb20_small#DPI.png", 215, 70)},
      {ZRBDeviceType::third, plugIn("icon_wrong_zrb30.svg"), computer("icon_wrong_zrb30_small.svg", 217, 64)},
      {ZRBDeviceType::newest, plugIn("icon_wrong_zrb31.svg"), computer("icon_wrong_zrb31_small.svg", 217, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.device));
    api_.deviceType = c.device;
    api_.connectErrorCode = 0x33102;  // the plug-in drawing alone
    CFailedPage* page = showFailed();
    ASSERT_NE(page, nullptr);
    // This code yields a single hint, so the picture view must be showing exactly its drawing.
    EXPECT_EQ(shownPictures(), c.plugIn);
    api_.connectErrorCode = 0x33101;  // the computer drawing alone
    page = showFailed();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(shownPictures(), c.computer);
    // The three general hints use both.
    api_.connectErrorCode = 0x100;
    page = showFailed();
    ASSERT_NE(page, nullptr);
    // Stops the test before Hints()[1] and [2] are read from a shorter list.
    ASSERT_EQ(page->Hints().size(), 3u);
    EXPECT_EQ(placesOf(page->Hints()[1].pictures), c.plugIn);
    EXPECT_EQ(placesOf(page->Hints()[2].pictures), c.computer);
  }
}

TEST_F(FailedPageTest, HintsRotateEveryFiveSeconds) {
  api_.connectErrorCode = 0x100;
  CFailedPage* page = showFailed();
  ASSERT_NE(page, nullptr);
  // Showing the page counts as a change, so the buttons start locked.
  EXPECT_FALSE(page->IsSwitchEnabled());
  advance(100);
  EXPECT_TRUE(page->IsSwitchEnabled());
  // 100 + 4890 puts the clock at 4990 ms, just before the change; the next 10 ms reach 5000.
  advance(4890);
  EXPECT_EQ(page->CurrentHintIndex(), 0);
  advance(10);
  EXPECT_EQ(page->CurrentHintIndex(), 1);
  EXPECT_EQ(textOf("txtHint"), TranslateText(kRePairTip));
  // An automatic change locks the buttons just as showing the page does.
  EXPECT_FALSE(page->IsSwitchEnabled());
  advance(5000);
  EXPECT_EQ(page->CurrentHintIndex(), 2);
  EXPECT_EQ(textOf("txtHint"), TranslateText(kOtherTip));
  advance(5000);
  // After the last hint the rotation returns to the first.
  EXPECT_EQ(page->CurrentHintIndex(), 0);
}

TEST_F(FailedPageTest, AClickRightAfterAChangeIsIgnored) {
  api_.connectErrorCode = 0x100;
  CFailedPage* page = showFailed();
  ASSERT_NE(page, nullptr);
  // Halfway through the 100 ms lock.
  advance(50);
  // Clears earlier records so that the trace checked below holds the click alone.
  api_.clearRecords();
  click(find<xButton>("btnSwitchRight"));
  EXPECT_EQ(page->CurrentHintIndex(), 0);
  // An ignored click is still traced, and the 0 at the end shows that switching was disabled.
  EXPECT_EQ(traceTexts(), std::vector<std::string>{"right switch button click, bEnableSwicth:0"});
  click(find<xButton>("btnSwitchLeft"));
  EXPECT_EQ(traceTexts().back(), "left switch button click, bEnableSwicth:0");

  advance(150);  // 200 ms after the change
  // The click comes at 200 ms and restarts the rotation. Had the old period gone on, the hint
  // would change at 5000 ms, before the check at 5190; instead it changes at 5200.
  click(find<xButton>("btnSwitchRight"));
  EXPECT_EQ(page->CurrentHintIndex(), 1);
  // The next automatic change comes 5 seconds after the click.
  advance(4990);
  EXPECT_EQ(page->CurrentHintIndex(), 1);
  advance(10);
  EXPECT_EQ(page->CurrentHintIndex(), 2);
}

TEST_F(FailedPageTest, TheLeftArrowWrapsToTheLastHint) {
  api_.connectErrorCode = 0x100;
  CFailedPage* page = showFailed();
  ASSERT_NE(page, nullptr);
  advance(100);
  click(find<xButton>("btnSwitchLeft"));
  EXPECT_EQ(page->CurrentHintIndex(), 2);
  EXPECT_EQ(textOf("txtHint"), TranslateText(kOtherTip));
  // The click on the left arrow locked the buttons again, so the right one needs this wait to take
  // effect.
  advance(100);
  click(find<xButton>("btnSwitchRight"));
  EXPECT_EQ(page->CurrentHintIndex(), 0);
}

TEST_F(FailedPageTest, OneHintStaysWhenTheRotationComes) {
  api_.connectErrorCode = 0x33101;
  CFailedPage* page = showFailed();
  ASSERT_NE(page, nullptr);
  // Taken before the rotation is due, to show that the drawing survives it as well as the text.
  const auto before = shownPictures();
  advance(5000);
  EXPECT_EQ(page->CurrentHintIndex(), 0);
  EXPECT_EQ(textOf("txtHint"), TranslateText(kUsbTip));
  EXPECT_EQ(shownPictures(), before);
  EXPECT_EQ(find<xView>("btnSwitchRight")->m_visibility, xGone);
}

TEST_F(FailedPageTest, ARefreshStartsAgainWithTheFirstHint) {
  api_.connectErrorCode = 0x100;
  CFailedPage* page = showFailed();
  ASSERT_NE(page, nullptr);
  advance(5000);
  // Makes sure the page has left the first hint, otherwise the index of 0 after the refresh would
  // prove nothing.
  ASSERT_EQ(page->CurrentHintIndex(), 1);
  api_.connectErrorCode = 0x33102;
  // Calls showPage directly because showFailed would release the page, and the refresh of a shown
  // page would not be tested.
  EXPECT_EQ(showPage(4), page);  // the shown page: refreshed
  EXPECT_EQ(page->CurrentHintIndex(), 0);
  EXPECT_EQ(keysOf(*page), std::vector<std::string>{kNetTip});
}

TEST_F(FailedPageTest, AnotherScaleRebuildsTheDrawingsAndKeepsTheHint) {
  api_.connectErrorCode = 0x100;
  api_.deviceType = ZRBDeviceType::third;
  CFailedPage* page = showFailed();
  ASSERT_NE(page, nullptr);
  advance(5000);
  ASSERT_EQ(page->CurrentHintIndex(), 1);

  moveToScale(1.25f);
  EXPECT_EQ(page->CurrentHintIndex(), 1);
  // Coordinates scaled and truncated; -1 stays.
  const std::vector<Placed> plugIn125 = {{"icon_wrong_zrb30.svg", 42, -1},
                                         {"icon_wrong_insert.svg", 293, -1},
                                         {"icon_wrong_usb.svg", 337, -1},
                                         {"icon_wrong_usb_text#DPI.png", 370, 58}};
  EXPECT_EQ(shownPictures(), plugIn125);

  moveToScale(2.0f);
  // 34 * 2 = 68 shows that scaling starts from the original position. Going on from the truncated
  // 42 would give 42 * 1.6 = 67.2, hence 67.
  EXPECT_EQ(page->Hints()[1].pictures[0].x, 68);
  // The same scale again, or none, changes nothing.
  EXPECT_FALSE(page->onScaleChanged(2.0f, 2.0f));
  EXPECT_FALSE(page->onScaleChanged(0.0f, 2.0f));
  // The scales are compared with a tolerance, so a tiny float difference doesn't rebuild the
  // drawings.
  EXPECT_FALSE(page->onScaleChanged(2.000001f, 2.0f));
}

TEST_F(FailedPageTest, ClosingThePageStopsTheRotation) {
  api_.connectErrorCode = 0x100;
  CFailedPage* page = showFailed();
  ASSERT_NE(page, nullptr);
  // Counted while the page is still open, as the base for the check after closing.
  const std::size_t running = xKernel::runningTimerCount();
  area_->removeChildView(page);
  CPageFactory::GetInstance().Release(4);
  // The page was released by hand here, so the fixture must not keep pointing to it.
  shown_ = nullptr;
  EXPECT_TRUE(page->m_bClosed);
  // Closed but not deleted yet: its hint timer is stopped already.
  EXPECT_EQ(xKernel::runningTimerCount(), running - 1);
  // Runs past the time of the next rotation, when a timer left running for the closed page would
  // fire.
  advance(5100);
}

TEST_F(FailedPageTest, TheHintViewIsARegisteredClassWithItsOwnDefaultId) {
  // The caller owns the created view, so a unique_ptr deletes it.
  std::unique_ptr<xView> view(CreateFailImageHintView());
  ASSERT_NE(dynamic_cast<CFailImageHintView*>(view.get()), nullptr);
  // Checks the prefix of the id and leaves open what follows the colon.
  EXPECT_EQ(view->m_strId.rfind("@FailImageHintView:", 0), 0u);
  // Creates the view by its class name, which works if the class is registered under exactly this
  // string.
  std::unique_ptr<xView> registered(createView("CFailImageHintView"));
  EXPECT_NE(dynamic_cast<CFailImageHintView*>(registered.get()), nullptr);
}

}  // namespace
}  // namespace pages_test
