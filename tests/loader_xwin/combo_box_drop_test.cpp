// The drop-down combo box driven through the headless desktop: opening and its place at scales 1
// and 2, closing by a second click in either order of press and deactivation, keys, row clicks,
// other windows, hover, row alignment, and that only a choice is heard as a value change.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <utility>
#include <vector>

#include "app_widgets_fixture.h"
#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/translation.h"
#include "support/signal_counter.h"
#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/widget/src/xValueHandler.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xWindowObject.h"

namespace app_widgets_test {
namespace {

constexpr const char* kCombo =
    "<CComboBoxDrop id=\"comb\" layout_width=\"200\" layout_height=\"32\" layout_marginLeft=\"20\" "
    "layout_marginTop=\"30\"/>";

class ComboBoxDropTest : public AppWidgetsTest {
 protected:
  // A shown combo box with `count` items "Item <i>" / "<i>", listened to for value changes.
  CComboBoxDrop* showCombo(int count) {
    combo_ = dynamic_cast<CComboBoxDrop*>(showInWindow(kCombo));
    if (combo_ == nullptr) return nullptr;
    for (int i = 0; i < count; ++i) combo_->addItem("Item " + std::to_string(i), std::to_string(i));
    if (xValueHandler* handler = combo_->getValueHandler()) {
      handler->m_signalValueChanged.connect(&changes_, &testing_support::SignalCounter::onSignal);
    }
    run();
    return combo_;
  }
  std::uintptr_t hostHandle() { return combo_->getHostWindow()->getHandle(); }
  // A press and release on the combo box through the desktop, the pointer there too.
  void clickCombo() {
    const xPoint point = centreOf(combo_);
    loop_.backend().setCursorPosition(screenPointOf(combo_, point));
    loop_.backend().pushMouseDown(hostHandle(), point);
    loop_.backend().pushMouseUp(hostHandle(), point);
    run();
  }
  xListView* list() { return combo_->dropList() != nullptr ? combo_->dropList()->listView() : nullptr; }
  std::uintptr_t listHandle() { return combo_->dropList()->getHostWindow()->getHandle(); }
  void key(int virtualKey) {
    loop_.backend().pushKeyDown(listHandle(), virtualKey);
    loop_.backend().pushKeyUp(listHandle(), virtualKey);
    run();
  }

  CComboBoxDrop* combo_ = nullptr;
  testing_support::SignalCounter changes_;
};

TEST_F(ComboBoxDropTest, WithoutItemsNothingOpens) {
  ASSERT_NE(showCombo(0), nullptr);
  clickCombo();
  EXPECT_EQ(combo_->dropList(), nullptr);
  EXPECT_FALSE(combo_->isOpen());
  EXPECT_EQ(otherWindowCount(), 0u);
}

struct PlaceCase {
  float scale;
  xRect expected;  // left, top, right, bottom on the screen (width from the list's measure)
};
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << "scale " << c.scale; }

class ComboBoxDropPlaceTest : public ComboBoxDropTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(ComboBoxDropPlaceTest, AClickOpensTheListUnderTheComboWithTheCurrentRowFocused) {
  const PlaceCase& c = GetParam();
  setScale(c.scale);
  ASSERT_NE(showCombo(3), nullptr);
  combo_->setValue("1");
  run();
  clickCombo();
  ASSERT_NE(combo_->dropList(), nullptr);
  EXPECT_TRUE(combo_->isOpen());
  xPlatform::HeadlessWindow* fake = fakeOf(combo_->dropList());
  ASSERT_NE(fake, nullptr);
  EXPECT_TRUE(fake->isVisible());
  EXPECT_TRUE(fake->isActive());
  // Top-most, layered pop-up.
  EXPECT_EQ(fake->params().flags & 0x1880u, 0x1880u);
  EXPECT_EQ(fake->params().parent, hostHandle());
  const xRect rect = fake->rect();
  EXPECT_EQ(rect.left, c.expected.left);
  EXPECT_EQ(rect.top, c.expected.top);
  EXPECT_EQ(rect.width(), c.expected.width());
  EXPECT_EQ(rect.height(), c.expected.height());
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(list()->dataCount(), 3);
  ASSERT_NE(list()->focusedItem(), nullptr);
  EXPECT_EQ(list()->focusedItem()->dataIndex(), 1);
  EXPECT_EQ(combo_->dropDownButton()->m_pixDisable.name, "arrow_icon_up.svg");
  EXPECT_EQ(combo_->borderColor().value, 0xFF10C29Bu);
  EXPECT_EQ(changes_.count, 0);
}

// Host window at logical (100, 100); combo box at (20, 30), 200 x 32 in it. The list: the combo's
// width plus 7 on each side, three rows of 32 plus 7 above and below.
INSTANTIATE_TEST_SUITE_P(Scales, ComboBoxDropPlaceTest,
                         testing::Values(PlaceCase{1.0f, xRect{113, 163, 113 + 214, 163 + 110}},
                                         PlaceCase{2.0f, xRect{226, 333, 226 + 428, 333 + 220}}));

// A listener told that the drop list appears may close or hide it: the opening ends there,
// nothing left open or shown (a closed list is forgotten, a hidden one kept).
class ComboBoxDropEndedTest : public ComboBoxDropTest, public testing::WithParamInterface<bool> {};

TEST_P(ComboBoxDropEndedTest, ADropListClosedOrHiddenAsItAppearsEndsTheOpening) {
  const bool closes = GetParam();
  // Given each root whose window takes its monitor's scale as it is made: listens to the list's
  // appearance, and closes or hides it then.
  struct Ender : xKernel::xSlotHandler {
    int onScale(xSignal*, int, void*, int, void* root) {
      list = dynamic_cast<CComboBoxDropList*>(static_cast<xView*>(root));
      if (list != nullptr) list->m_signalAppearChanged.connect(this, &Ender::onAppear);
      return 0;
    }
    int onAppear(xSignal*, int appeared, void*, int, void*) {
      if (appeared == 0 || list == nullptr) return 0;
      CComboBoxDropList* ended = std::exchange(list, nullptr);
      if (closes) {
        ended->close();
      } else {
        ended->hide();
      }
      done = true;
      return 0;
    }
    bool closes = true;
    CComboBoxDropList* list = nullptr;
    bool done = false;
  } ender;
  ender.closes = closes;
  ASSERT_NE(showCombo(3), nullptr);
  manager_.m_signalScaleChanged.connect(&ender, &Ender::onScale);
  EXPECT_FALSE(combo_->openDropList());
  EXPECT_TRUE(ender.done);
  EXPECT_EQ(combo_->dropList() == nullptr, closes);
  EXPECT_FALSE(combo_->isOpen());
  run();
  EXPECT_EQ(otherWindowCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ClosedOrHidden, ComboBoxDropEndedTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Closed" : "Hidden");
                         });

TEST_F(ComboBoxDropTest, AClickWhileOpenClosesWhenThePressComesBeforeTheDeactivation) {
  ASSERT_NE(showCombo(3), nullptr);
  clickCombo();
  ASSERT_TRUE(combo_->isOpen());
  // The desktop activates the host before it delivers the press; the toolkit hears the press first.
  clickCombo();
  EXPECT_FALSE(combo_->isOpen());
  EXPECT_EQ(combo_->dropList(), nullptr);
  EXPECT_EQ(otherWindowCount(), 0u);
  run();
  EXPECT_EQ(combo_->dropList(), nullptr);
  // The press closed the list itself: the very next click opens it again.
  clickCombo();
  EXPECT_TRUE(combo_->isOpen());
}

TEST_F(ComboBoxDropTest, AClickWhileOpenClosesWhenTheDeactivationComesBeforeThePress) {
  ASSERT_NE(showCombo(3), nullptr);
  clickCombo();
  ASSERT_TRUE(combo_->isOpen());
  const xPoint point = centreOf(combo_);
  loop_.backend().setCursorPosition(screenPointOf(combo_, point));
  // The window system moves the activation to the host first; the list closes on it.
  fakeOf(combo_)->activate();
  run();
  EXPECT_FALSE(combo_->isOpen());
  EXPECT_EQ(combo_->dropList(), nullptr);
  // Then the press that caused it arrives: it must not open the list again.
  loop_.backend().pushMouseDown(hostHandle(), point);
  loop_.backend().pushMouseUp(hostHandle(), point);
  run();
  EXPECT_FALSE(combo_->isOpen());
  EXPECT_EQ(otherWindowCount(), 0u);
  // A later click opens it.
  advance(1000);
  clickCombo();
  EXPECT_TRUE(combo_->isOpen());
}

TEST_F(ComboBoxDropTest, AfterADeactivationElsewhereTheNextClickOnTheComboOpensAtOnce) {
  ASSERT_NE(showCombo(3), nullptr);
  clickCombo();
  ASSERT_TRUE(combo_->isOpen());
  // The host is activated by a click beside the combo box: the list closes.
  loop_.backend().setCursorPosition(screenPointOf(combo_, {300, 250}));
  fakeOf(combo_)->activate();
  run();
  EXPECT_FALSE(combo_->isOpen());
  clickCombo();
  EXPECT_TRUE(combo_->isOpen());
}

TEST_F(ComboBoxDropTest, UpAndDownWrapAndEnterChoosesOnce) {
  ASSERT_NE(showCombo(3), nullptr);
  clickCombo();
  ASSERT_NE(list(), nullptr);
  ASSERT_EQ(list()->focusedItem()->dataIndex(), 0);
  key(xPlatform::VK_UP);
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(list()->focusedItem()->dataIndex(), 2);
  key(xPlatform::VK_DOWN);
  EXPECT_EQ(list()->focusedItem()->dataIndex(), 0);
  key(xPlatform::VK_DOWN);
  EXPECT_EQ(list()->focusedItem()->dataIndex(), 1);
  key(xPlatform::VK_RETURN);
  EXPECT_EQ(combo_->dropList(), nullptr);
  EXPECT_FALSE(combo_->isOpen());
  EXPECT_EQ(changes_.count, 1);
  EXPECT_EQ(combo_->getValue(), "1");
  EXPECT_EQ(combo_->comboBox()->getText(), "Item 1");
}

TEST_F(ComboBoxDropTest, ARowClickChoosesAndTheCurrentRowChangesNothing) {
  ASSERT_NE(showCombo(3), nullptr);
  struct Case {
    int row;
    int changes;
    const char* value;
  };
  for (const Case& c : {Case{2, 1, "2"}, Case{2, 1, "2"}, Case{0, 2, "0"}}) {
    clickCombo();
    ASSERT_NE(list(), nullptr);
    xListViewItem* item = list()->rowOfData(c.row);
    ASSERT_NE(item, nullptr);
    const xPoint point = centreOf(item);
    loop_.backend().pushMouseMove(listHandle(), point);
    loop_.backend().pushMouseDown(listHandle(), point);
    loop_.backend().pushMouseUp(listHandle(), point);
    run();
    EXPECT_EQ(combo_->dropList(), nullptr) << c.row;
    EXPECT_EQ(changes_.count, c.changes) << c.row;
    EXPECT_EQ(combo_->getValue(), c.value);
    advance(1000);
  }
}

TEST_F(ComboBoxDropTest, ItemsAndValuesSetByCodeAreNoChoice) {
  ASSERT_NE(showCombo(3), nullptr);
  combo_->setValue("2");
  combo_->setCurrentIndex(0);
  combo_->addItem("Item 3", "3");
  combo_->setValue("3");
  run();
  EXPECT_EQ(changes_.count, 0);
  EXPECT_EQ(combo_->getValue(), "3");
}

TEST_F(ComboBoxDropTest, ActivatingAnotherWindowClosesTheList) {
  ASSERT_NE(showCombo(3), nullptr);
  clickCombo();
  ASSERT_TRUE(combo_->isOpen());
  auto* other = new xFrameLayout();
  other->m_strId = "other";
  other->m_width = 100;
  other->m_height = 100;
  toRootLayoutParams(other->getLayoutInParent())->m_rectLogic.setXYWH(900, 600, 100, 100);
  other->show(xShowToTop | xShowActivate);
  run();
  EXPECT_FALSE(combo_->isOpen());
  EXPECT_EQ(combo_->dropList(), nullptr);
  EXPECT_EQ(changes_.count, 0);
  other->close();
  run();
}

TEST_F(ComboBoxDropTest, LeavingOntoTheOpenListKeepsTheHighlight) {
  ASSERT_NE(showCombo(3), nullptr);
  const xPoint inside = centreOf(combo_);
  loop_.backend().pushMouseMove(hostHandle(), inside);
  run();
  EXPECT_TRUE(combo_->isHovered());
  EXPECT_EQ(combo_->borderColor().value, 0xFF10C29Bu);
  clickCombo();
  ASSERT_TRUE(combo_->isOpen());
  // A leave while the pointer is still over the combo box is ignored.
  xMouseEvent leave(xEventMouseLeave, 0, 0, inside);
  manager_.dispatchViewEvent(combo_, leave);
  EXPECT_TRUE(combo_->isHovered());
  // The pointer moves onto the list: not hovered, still lit while open.
  const xRect listRect = fakeOf(combo_->dropList())->rect();
  loop_.backend().setCursorPosition({listRect.left + 20, listRect.top + 20});
  manager_.dispatchViewEvent(combo_, leave);
  EXPECT_FALSE(combo_->isHovered());
  EXPECT_EQ(combo_->borderColor().value, 0xFF10C29Bu);
  combo_->closeDropList();
  run();
  EXPECT_EQ(combo_->borderColor().value, 0xFFBBBBBBu);
  EXPECT_EQ(combo_->dropDownButton()->m_pixDisable.name, "arrow_icon_down.svg");
}

TEST_F(ComboBoxDropTest, LongRowTextsAreLeftAlignedAndScrollWhenFocusedShortOnesCentred) {
  ASSERT_NE(showCombo(0), nullptr);
  combo_->addItem("Short", "s");
  combo_->addItem(std::string(40, 'W'), "l");
  run();
  clickCombo();
  ASSERT_NE(list(), nullptr);
  auto* shortRow = dynamic_cast<CComboBoxItem*>(list()->rowOfData(0));
  auto* longRow = dynamic_cast<CComboBoxItem*>(list()->rowOfData(1));
  ASSERT_NE(shortRow, nullptr);
  ASSERT_NE(longRow, nullptr);
  EXPECT_EQ(shortRow->textView()->getGravity(), xGravityCenter);
  EXPECT_EQ(longRow->textView()->getGravity(), xGravityLeft | xGravityCenterVertical);
  auto* scroll = dynamic_cast<COverLengthScrollEffectBase*>(longRow->textView()->getOverLengthEffect());
  ASSERT_NE(scroll, nullptr);
  EXPECT_FALSE(scroll->isEnabled());
  key(xPlatform::VK_DOWN);
  EXPECT_TRUE(longRow->isFocusedItem());
  EXPECT_TRUE(scroll->isEnabled());
  key(xPlatform::VK_DOWN);
  EXPECT_FALSE(scroll->isEnabled());
}

TEST_F(ComboBoxDropTest, MarkedTextsShowTranslatedAlsoAfterALanguageChange) {
  useLanguage(false);
  ASSERT_NE(showCombo(0), nullptr);
  combo_->addItem("`?Lang", "lang");
  combo_->addItem("Plain", "plain");
  run();
  EXPECT_EQ(combo_->comboBox()->getText(), "Language");
  clickCombo();
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(dynamic_cast<CComboBoxItem*>(list()->rowOfData(0))->textView()->getText(), "Language");
  combo_->closeDropList();
  run();
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  ReloadLanguage();
  EXPECT_EQ(combo_->comboBox()->getText(), "语言");
  // A plain text replaces the key: a later change of language keeps it.
  combo_->setValue("plain");
  run();
  setenv("LC_ALL", "en_US.UTF-8", 1);
  ReloadLanguage();
  EXPECT_EQ(combo_->comboBox()->getText(), "Plain");
}

// A combo box loaded while it is on screen announces each child it loads, those of its own layout
// ("Button") and those of its element: a listener told that one appears may delete the combo box,
// which then reads nothing more.
template <class View>
xView* makeDeletingOnAppear() {
  return deletingOnAppear(new View());
}

struct LoadDeletionCase {
  const char* name;
  const char* xml;
  const char* className;  // registered for the load as a view that deletes the combo box on appear
  xView* (*deleting)();
  xView* (*plain)();      // registered again afterwards
};

class ComboBoxDropLoadTest : public ComboBoxDropTest, public testing::WithParamInterface<LoadDeletionCase> {};

TEST_P(ComboBoxDropLoadTest, AComboBoxDeletedWhileItLoadsOnScreenReadsNothingMore) {
  const LoadDeletionCase& row = GetParam();
  ASSERT_NE(showCombo(0), nullptr);
  registerViewClass(row.className, row.deleting);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(row.xml));
  CComboBoxDrop* combo = std::exchange(combo_, nullptr);
  deleterOnAppear().doomed = combo;
  combo->loadFromXml(document.document_element());
  if (row.plain != nullptr) registerViewClass(row.className, row.plain);
  EXPECT_EQ(deleterOnAppear().doomed, nullptr);
  run();
}

INSTANTIATE_TEST_SUITE_P(
    Children, ComboBoxDropLoadTest,
    testing::Values(
        LoadDeletionCase{"OfItsElement",
                         "<CComboBoxDrop><DeletingOnAppear layout_width=\"20\" layout_height=\"20\"/></CComboBoxDrop>",
                         "DeletingOnAppear", makeDeletingOnAppear<xFrameLayout>, nullptr},
        LoadDeletionCase{"OfItsLayout", "<CComboBoxDrop/>", "Button", makeDeletingOnAppear<xButton>,
                         []() -> xView* { return new xButton(); }}),
    [](const testing::TestParamInfo<LoadDeletionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app_widgets_test
