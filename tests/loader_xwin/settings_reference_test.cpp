// The settings window (English and Chinese, scales 1 and 2) and the reset box as their windows
// present them: headless, pinned fonts, the launcher's language tables; compared with
// tests/loader_xwin/reference/<window>.png within the shared tolerance (a mismatch writes the
// actual picture and the difference; ZRB_UPDATE_REFERENCES=1 remakes them on purpose).
#include <gtest/gtest.h>

#include <string>

#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/ini_file.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/reset_message_box.h"
#include "loader_xwin/settings_window.h"
#include "loader_xwin/tips.h"
#include "settings_fixture.h"
#include "support/image_compare.h"
#include "xwindow/kernel/text_renderer.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/window/xWindowObject.h"

namespace settings_test {
namespace {

class SettingsReferenceTest : public SettingsTest {
 protected:
  SettingsReferenceTest() : SettingsTest(Text::Pinned) {
    // Every section shown: hardware encoding with an extended desktop, uploads allowed.
    api_.hardwareEncode = true;
    api_.displayMode = ZRBDisplayMode::extend;
    api_.allowUpload = true;
    api_.autoUpload = false;
    api_.deviceType = ZRBDeviceType::second;
    api_.version = "2.4.1.1032";
    api_.sn = "ZRB20A0123456789";
  }

  // What the window of `root` shows after a full paint.
  ::testing::AssertionResult looksLike(xView* root, const std::string& name) {
    xPlatform::HeadlessWindow* fake = fakeOf(root);
    if (fake == nullptr) return ::testing::AssertionFailure() << "no window for " << name;
    loop_.backend().pushPaint(root->getHostWindow()->getHandle());
    run();
    if (fake->presents().empty()) return ::testing::AssertionFailure() << "nothing presented for " << name;
    const xPlatform::HeadlessImage& frame = fake->presents().back().frame;
    return testing_support::matchesReference(frame.pixels.data(), frame.width, frame.height, frame.width * 4,
                                             "loader_xwin", name);
  }
};

struct RenderCase {
  bool chinese;
  float scale;
};
void PrintTo(const RenderCase& c, std::ostream* out) {
  *out << (c.chinese ? "Chinese" : "English") << " at scale " << c.scale;
}

class SettingsRenderTest : public SettingsReferenceTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(SettingsRenderTest, TheSettingsWindow) {
  const RenderCase& c = GetParam();
  setScale(c.scale);
  // Through user.ini, not the locale: the text renderer's language stays the same for every case,
  // so a case draws the same alone or after others.
  ASSERT_TRUE(SetUserConfigString("Language", "strWebLanguage", c.chinese ? "Chinese_S" : "English"));
  useLocaleLanguage(false);
  SettingsWindow* window = openSettings();
  const std::string name = std::string("settings_") + (c.chinese ? "zh" : "en") + "_" +
                           std::to_string(static_cast<int>(c.scale * 100));
  EXPECT_TRUE(looksLike(window, name));
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, SettingsRenderTest,
                         ::testing::Values(RenderCase{false, 1.0f}, RenderCase{true, 1.0f}, RenderCase{false, 2.0f},
                                           RenderCase{true, 2.0f}));

// The settings window's pop-ups as the program draws them, its own styles included, at each
// scale: the language list as a click opens it, and the share method's tool tip. The X11 tests
// find the same pictures on the screen, with and without a compositing manager.
class SettingsPopUpReferenceTest : public SettingsReferenceTest, public ::testing::WithParamInterface<float> {
 protected:
  // The program's font families, as its station sets them.
  SettingsPopUpReferenceTest() : savedFamily_(defaultFontFamily()) {
    setDefaultFontFamily(CMainStation::kFontFamilies);
  }
  ~SettingsPopUpReferenceTest() override { setDefaultFontFamily(savedFamily_); }

  std::string suffix() const { return "_en_" + std::to_string(static_cast<int>(GetParam() * 100)); }

 private:
  std::string savedFamily_;
};

TEST_P(SettingsPopUpReferenceTest, TheLanguageList) {
  setScale(GetParam());
  SettingsWindow* window = openSettings();
  CComboBoxDrop* combo = window->languageCombo();
  click(combo);
  ASSERT_NE(combo->dropList(), nullptr);
  EXPECT_TRUE(looksLike(combo->dropList(), "settings_language_list" + suffix()));
}

// The pointer moves from the chosen row to the other: the presents leave on the screen what the
// list painted, and both rows changed across their whole width, their edge columns included.
TEST_P(SettingsPopUpReferenceTest, AMoveFromRowToRowRepaintsBothRowsWhole) {
  constexpr std::uint32_t kRowHighlight = 0xffededed;
  setScale(GetParam());
  SettingsWindow* window = openSettings();
  CComboBoxDrop* combo = window->languageCombo();
  click(combo);
  ASSERT_NE(combo->dropList(), nullptr);
  xListView* list = combo->dropList()->listView();
  ASSERT_NE(list, nullptr);
  xListViewItem* chosen = list->focusedItem();
  ASSERT_NE(chosen, nullptr);
  xListViewItem* other = list->rowOfData(1 - chosen->dataIndex());
  ASSERT_NE(other, nullptr);
  xPlatform::HeadlessWindow* fake = fakeOf(combo->dropList());
  ASSERT_NE(fake, nullptr);
  ASSERT_FALSE(fake->presents().empty());
  xPlatform::HeadlessImage screen = fake->presents().back().frame;
  fake->clearPresents();

  const std::uintptr_t handle = combo->dropList()->getHostWindow()->getHandle();
  for (xListViewItem* row : {chosen, other}) {
    const xRect rect = row->getLayoutRect();
    const xPoint point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    loop_.backend().setCursorPosition({fake->rect().left + point.x, fake->rect().top + point.y});
    loop_.backend().pushMouseMove(handle, point);
    run();
  }
  ASSERT_FALSE(fake->presents().empty()) << "nothing presented";
  // Each present changes its dirty rectangle of the screen, nothing else.
  for (const xPlatform::HeadlessPresent& present : fake->presents()) {
    ASSERT_EQ(present.frame.width, screen.width);
    ASSERT_EQ(present.frame.height, screen.height);
    for (int y = present.dirty.top; y < present.dirty.bottom; ++y) {
      for (int x = present.dirty.left; x < present.dirty.right; ++x) {
        screen.pixels[static_cast<std::size_t>(y) * screen.width + x] = present.frame.pixel(x, y);
      }
    }
  }
  const xPlatform::HeadlessImage& painted = fake->presents().back().frame;
  EXPECT_TRUE(testing_support::matchesPicture(screen.pixels.data(), painted.pixels.data(), screen.width,
                                              screen.height, "loader_xwin", "settings_language_list_moved" + suffix()))
      << "the screen differs from what the list painted";

  // Lines above and below the text: the row entered lit from edge to edge, the row left unlit.
  for (xListViewItem* row : {other, chosen}) {
    const xRect rect = row->getLayoutRect();
    const bool lit = row == other;
    for (int y : {rect.top + 1, rect.bottom - 2}) {
      for (int x = rect.left; x < rect.right; ++x) {
        const bool highlight = screen.pixel(x, y) == kRowHighlight;
        if (highlight != lit) {
          ADD_FAILURE() << (lit ? "the row entered" : "the row left") << " at " << x << ", " << y << " (row "
                        << rect.left << " to " << rect.right << "): " << std::hex << screen.pixel(x, y);
          break;
        }
      }
    }
  }
}

TEST_P(SettingsPopUpReferenceTest, TheToolTip) {
  setScale(GetParam());
  SettingsWindow* window = openSettings();
  xView* note = window->findViewById("ShareMethodTip");
  ASSERT_NE(note, nullptr);
  auto* handle = dynamic_cast<CToolTipHandle*>(note->m_pHandler);
  ASSERT_NE(handle, nullptr);
  const xRect rect = note->getLayoutRect();
  const xPoint point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  const xRect windowRect = fakeOf(window)->rect();
  loop_.backend().setCursorPosition({windowRect.left + point.x, windowRect.top + point.y});
  loop_.backend().pushMouseMove(window->getHostWindow()->getHandle(), point);
  run();
  advance(1000);
  ASSERT_NE(handle->frame(), nullptr);
  EXPECT_TRUE(looksLike(handle->frame(), "settings_tool_tip" + suffix()));
}

INSTANTIATE_TEST_SUITE_P(Scales, SettingsPopUpReferenceTest, ::testing::Values(1.0f, 1.25f, 1.5f, 2.0f),
                         [](const ::testing::TestParamInfo<float>& info) {
                           return "x" + std::to_string(static_cast<int>(info.param * 100));
                         });

TEST_F(SettingsReferenceTest, TheResetBox) {
  SettingsWindow* window = openSettings();
  window->ShowResetBox();
  run();
  ASSERT_NE(window->resetBox(), nullptr);
  EXPECT_TRUE(looksLike(window->resetBox(), "reset_msg_box_en_100"));
}

}  // namespace
}  // namespace settings_test
