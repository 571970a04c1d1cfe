// The combo box and value handlers: items added and chosen by code, values set on the handler,
// updates through the window manager's user signal (one per burst), groups read from XML, and the
// pickup view closed when the combo box goes away.
#include <pugixml.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "widgets_fixture.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/widget/src/xComboBox.h"
#include "xwindow/widget/src/xValueHandler.h"
#include "xwindow/window/xNativeWindow.h"

namespace widgets_test {
namespace {

// A view that records every value it is asked to show.
class ShowingView : public xView {
 public:
  void showValue(const std::string& value) override { shown.push_back(value); }
  std::vector<std::string> shown;
};

// Connected as a slot, it ignores the five arguments, so it shows how often a signal fired and
// nothing about what was sent.
class Counter : public xKernel::xSlotHandler {
 public:
  int slot(xSignal*, int, void*, int, void*) {
    ++count;
    return 0;
  }
  int count = 0;
};

// Keeps the combo box passed in with every call, so a test can check both who asked for the close
// and how many times.
class Pickup : public xComboBoxPickupView {
 public:
  void closePickup(xComboBox* comboBox) override { closed.push_back(comboBox); }
  std::vector<xComboBox*> closed;
};

class ComboBoxTest : public WidgetsTest {
 protected:
  // A failing ASSERT_TRUE returns from this helper, not from the test that called it; the test is
  // marked failed but goes on.
  void run() { ASSERT_TRUE(loop_.runUntilIdle()); }
  // A shown window holding the view of `xml`.
  xView* showIn(const std::string& xml) {
    // Assigning the new root destroys the one from an earlier call, so a view from that call must
    // not be used afterwards.
    root_ = makeRoot(kMonitor100);
    xView* view = loadElement(xml);
    // The callers pass the result through dynamic_cast, which turns null into null, so their
    // ASSERT_NE reports an element that did not load.
    if (view == nullptr) return nullptr;
    root_->addChildView(view);
    root_->show(xShowActivate);
    loop_.runUntilIdle();
    return view;
  }
  // The root goes first and the loop runs after it, while the base fixture that has the loop still
  // exists. Work queued by the root's destruction is therefore run here and not left behind.
  ~ComboBoxTest() override {
    root_.reset();
    loop_.runUntilIdle();
  }
  std::unique_ptr<xFrameLayout> root_;
};

TEST_F(ComboBoxTest, TheFirstAddedItemBecomesCurrent) {
  auto* combo = dynamic_cast<xComboBox*>(showIn("<ComboBox id=\"combo\"/>"));
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(combo->getValueHandler(), nullptr);
  // No value has been set, yet adding this item makes it current at once, before the loop runs.
  // The two items added next leave that choice alone.
  combo->addItem("One", "1");
  combo->addItem("Two", "2");
  combo->addItem("Three", "3");
  EXPECT_EQ(combo->getText(), "One");
  EXPECT_EQ(combo->getValue(), "1");
  EXPECT_EQ(combo->getItemCount(), 3);
  run();
  EXPECT_EQ(combo->getText(), "One");

  combo->setValue("7");  // no item has it
  EXPECT_EQ(combo->getValue(), "1");
  EXPECT_EQ(combo->getText(), "One");
  // Three items have the indexes 0 to 2, so 3 is just past the end and the current item stays.
  combo->setCurrentIndex(3);
  EXPECT_EQ(combo->getValue(), "1");
  combo->setValue("3");
  EXPECT_EQ(combo->getValue(), "3");
  EXPECT_EQ(combo->getText(), "Three");
  combo->setCurrentIndex(1);
  EXPECT_EQ(combo->getText(), "Two");
  EXPECT_FALSE(combo->getValueHandler()->isUpdatePending());  // stored directly
}

TEST_F(ComboBoxTest, AComboBoxMadeByCodeHasNoHandler) {
  xComboBox combo;
  // Items are kept by the handler, so without one the item is dropped: the count stays 0 and the
  // value empty.
  combo.addItem("One", "1");
  EXPECT_EQ(combo.getItemCount(), 0);
  EXPECT_EQ(combo.getValue(), "");
  combo.attachHandler(new xValueHandler());  // not a combo-box handler
  EXPECT_EQ(combo.getValueHandler(), nullptr);
}

TEST_F(ComboBoxTest, SettingTheCurrentValueAgainChangesNothing) {
  auto* combo = dynamic_cast<xComboBox*>(showIn("<ComboBox id=\"combo\"/>"));
  ASSERT_NE(combo, nullptr);
  combo->addItem("One", "1");
  combo->addItem("Two", "2");
  xValueHandler* handler = combo->getValueHandler();
  // Connected after both items were added, so it counts only changes made from here on.
  Counter changes;
  handler->m_signalValueChanged.connect(&changes, &Counter::slot);
  // "1" is already current because its item was added first. A false result goes with no signal
  // and no pending update.
  EXPECT_FALSE(handler->setValue("1"));
  EXPECT_EQ(changes.count, 0);
  EXPECT_FALSE(handler->isUpdatePending());
  // The signal fires inside setValue, but the text follows only when the loop runs.
  EXPECT_TRUE(handler->setValue("2"));
  EXPECT_EQ(changes.count, 1);
  EXPECT_EQ(combo->getText(), "One");  // shown later
  run();
  EXPECT_EQ(combo->getText(), "Two");
}

TEST_F(ComboBoxTest, ABurstOfChangesGivesOneUpdate) {
  ShowingView* view = new ShowingView();
  root_ = makeRoot(kMonitor100);
  root_->addChildView(view);
  root_->show(xShowActivate);
  run();
  auto* handler = new xValueHandler();
  view->attachHandler(handler);
  Counter changes;
  handler->m_signalValueChanged.connect(&changes, &Counter::slot);
  // Each value differs from the one before it, so all three calls return true and signal, while
  // the view is told nothing until the loop runs.
  for (const char* value : {"a", "b", "c"}) EXPECT_TRUE(handler->setValue(value));
  EXPECT_EQ(changes.count, 3);
  EXPECT_TRUE(view->shown.empty());
  run();
  EXPECT_EQ(view->shown, (std::vector<std::string>{"c"}));  // no groups: the value itself
  // The update has disconnected itself from the window manager's signal. Setting "d" must
  // therefore schedule a new one, which the second run proves.
  EXPECT_EQ(manager_.m_signalDeferred1.slotCount(), 0u);
  EXPECT_TRUE(handler->setValue("d"));
  run();
  EXPECT_EQ(view->shown, (std::vector<std::string>{"c", "d"}));
}

TEST_F(ComboBoxTest, AFirstGroupWithoutTheValueEndsTheUpdate) {
  // The starting value "x" is missing from group "a" and present in group "b", while "y" is in
  // both. The first update thus stops at "a", and the one for "y" gets through to "b".
  const std::string layout =
      "<FrameLayout><ComboBox id=\"a\" text=\"A\"/><ComboBox id=\"b\" text=\"B\"/>"
      "<ValueHandler value=\"x\"><data>"
      "<group id=\"a\"><item value=\"y\" present=\"Why\"/></group>"
      "<group id=\"b\"><item value=\"x\" present=\"Ex\"/><entry value=\"y\" present=\"Yes\"/></group>"
      "</data></ValueHandler></FrameLayout>";
  xView* frame = showIn(layout);
  ASSERT_NE(frame, nullptr);
  // Combo boxes show values; plain text views would only log.
  auto* a = dynamic_cast<xComboBox*>(frame->findViewById("a"));
  auto* b = dynamic_cast<xComboBox*>(frame->findViewById("b"));
  // The handler element sits among the frame's children but becomes the frame's handler, so it is
  // reached through m_pHandler.
  auto* handler = dynamic_cast<xValueHandler*>(frame->m_pHandler);
  ASSERT_NE(handler, nullptr);
  ASSERT_EQ(handler->groups().size(), 2u);
  EXPECT_EQ(handler->groups()[1].items.size(), 2u);  // any tag is an item
  EXPECT_EQ(handler->groups()[0].presentViews, (std::vector<xView*>{a}));
  run();
  EXPECT_EQ(a->getText(), "A");
  EXPECT_EQ(b->getText(), "B");  // the later group has "x" but is never reached
  EXPECT_TRUE(handler->setValue("y"));
  run();
  EXPECT_EQ(a->getText(), "Why");
  EXPECT_EQ(b->getText(), "Yes");
  EXPECT_FALSE(loop_.log().contains("Unknow attribute"));
}

TEST_F(ComboBoxTest, AComboBoxHandlerElementSuppliesTheGroups) {
  // The group's id is that of the combo box around the handler. Its two entries become the items,
  // and the value "b" picks the second, shown as "Banana".
  auto* combo = dynamic_cast<xComboBox*>(
      showIn("<ComboBox id=\"fruit\"><ComboBoxHandler value=\"b\"><data><group id=\"fruit\">"
             "<i value=\"a\" present=\"Apple\"/><i value=\"b\" present=\"Banana\"/>"
             "</group></data></ComboBoxHandler></ComboBox>"));
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(combo->getValueHandler(), nullptr);
  EXPECT_EQ(combo->getItemCount(), 2);
  run();
  EXPECT_EQ(combo->getValue(), "b");
  EXPECT_EQ(combo->getText(), "Banana");
}

TEST_F(ComboBoxTest, HidingTheComboBoxClosesItsPickupOnce) {
  auto* combo = dynamic_cast<xComboBox*>(showIn("<ComboBox id=\"combo\"/>"));
  ASSERT_NE(combo, nullptr);
  Pickup pickup;
  combo->setPickupView(&pickup);
  // Hiding tells the pickup view to close and also clears the combo box's pointer to it, so the
  // later hide and close have nothing left to report.
  combo->hide();
  run();
  EXPECT_EQ(pickup.closed, (std::vector<xComboBox*>{combo}));
  EXPECT_EQ(combo->pickupView(), nullptr);
  combo->show();
  combo->hide();
  combo->close();
  run();
  EXPECT_EQ(pickup.closed.size(), 1u);

  auto* other = dynamic_cast<xComboBox*>(showIn("<ComboBox id=\"other\"/>"));
  ASSERT_NE(other, nullptr);
  other->setPickupView(&pickup);
  // Here close() comes without a hide before it, and the pickup is told at once, with no run of
  // the loop in between.
  other->close();
  EXPECT_EQ(pickup.closed.size(), 2u);
}

// A listener told during the combo box's load (here of an element nothing knows) may delete it:
// its load ends there.
TEST_F(ComboBoxTest, AComboBoxDeletedWhileItLoadsReadsNothingMore) {
  struct Deleter : xKernel::xSlotHandler {
    int onUnknown(xSignal*, int, void*, int, void*) {
      // The pointer is cleared before the delete, so a second signal would delete null, which does
      // nothing. A null pointer afterwards also proves that the slot ran.
      delete std::exchange(doomed, nullptr);
      return 0;
    }
    xView* doomed = nullptr;
  } deleter;
  auto* combo = dynamic_cast<xComboBox*>(showIn("<ComboBox id=\"combo\"/>"));
  ASSERT_NE(combo, nullptr);
  manager_.m_signalUnknownElement.connect(&deleter, &Deleter::onUnknown);
  deleter.doomed = combo;
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string("<ComboBox><Unknown/></ComboBox>"));
  combo->loadFromXml(document.document_element());
  EXPECT_EQ(deleter.doomed, nullptr);
  // Deleting the combo box has also taken it out of its parent, so the root keeps no pointer to
  // it.
  EXPECT_EQ(root_->m_nChildCount, 0);
  // Runs whatever is still queued, which must cope with the combo box being gone.
  run();
}

TEST_F(ComboBoxTest, PresentViewsNeedAHost) {
  xValueHandler handler;
  // One group with an id gives the handler something to look up; with no view attached it logs the
  // problem and returns.
  handler.groups().push_back({"id", {}, {}});
  handler.fetchPresentViews();
  EXPECT_TRUE(loop_.log().contains("fetchPresentViews m_pHostView is NULL."));
}

}  // namespace
}  // namespace widgets_test
