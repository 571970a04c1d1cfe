/*
 * Keeps a text view's label in step with the current item of a value handler, and closes a
 * registered pickup view when the combo box goes away. Items are added to and looked up in the
 * handler's last group; choosing one stores its value in the handler first and then shows its
 * present text. Until a handler is attached, at the latest by the end of a normal loadChildren,
 * adding and selecting do nothing and reads come back empty.
 */
#include "xwindow/widget/src/xComboBox.h"

#include "xwindow/widget/src/xValueHandler.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// The result points into the handler's own list of groups, so it must not be kept across a change
// to that list.
xValueGroup* lastGroup(xValueHandler* handler) {
  return handler == nullptr || handler->groups().empty() ? nullptr : &handler->groups().back();
}

}  // namespace

xComboBox::xComboBox() {
  m_signalAppearChanged.connect(this, &xComboBox::onGone);
  m_signalClosed.connect(this, &xComboBox::onGone);
}

xComboBox::~xComboBox() {
  m_signalAppearChanged.disconnect(this, &xComboBox::onGone);
  m_signalClosed.disconnect(this, &xComboBox::onGone);
}

xValueHandler* xComboBox::getValueHandler() {
  auto* handler = dynamic_cast<xValueHandler*>(m_pHandler);
  // The comparison is unsigned: a tag below kTypeTag wraps to a huge number and is refused too,
  // leaving kTypeTag to kTypeTag + 0xFFFF.
  if (handler == nullptr || handler->typeTag() - xComboBoxHandler::kTypeTag >= 0x10000u) return nullptr;
  return handler;
}

void xComboBox::addItem(const std::string& present, const std::string& value) {
  xValueHandler* handler = getValueHandler();
  xValueGroup* group = lastGroup(handler);
  if (group == nullptr) return;
  group->items.push_back({value, present});
  // Tested after the push, so a size of 1 means the group was empty before.
  if (group->items.size() == 1) {
    handler->storeValue(value);
    showValue(present);
  }
}

int xComboBox::getItemCount() {
  xValueGroup* group = lastGroup(getValueHandler());
  return group == nullptr ? 0 : static_cast<int>(group->items.size());
}

std::string xComboBox::getValue() {
  xValueHandler* handler = getValueHandler();
  return handler == nullptr ? std::string() : handler->getValue();
}

void xComboBox::setCurrentIndex(int index) {
  xValueHandler* handler = getValueHandler();
  xValueGroup* group = lastGroup(handler);
  std::string value;
  std::string present;
  if (group == nullptr || !group->getItem(index, value, present)) return;
  handler->storeValue(value);
  showValue(present);
}

void xComboBox::setValue(const std::string& value) {
  xValueGroup* group = lastGroup(getValueHandler());
  if (group == nullptr) return;
  // Going through the index takes value and text from the same item; an unknown value leaves the
  // current one.
  int index = group->indexOfValue(value);
  if (index >= 0) setCurrentIndex(index);
}

void xComboBox::showValue(const std::string& value) { setTranslatedText(value); }

void xComboBox::loadChildren(pugi::xml_node element) {
  // A listener told during the load may delete the combo box: nothing more is done then.
  const xViewWatch watch(this);
  xTextView::loadChildren(element);
  if (!watch.alive() || m_pHandler != nullptr) return;
  auto* handler = new xComboBoxHandler();
  xValueGroup group;
  group.id = m_strId;
  group.presentViews.push_back(this);
  handler->groups().push_back(std::move(group));
  attachHandler(handler);
}

void xComboBox::loadAttributes(pugi::xml_node element) {
  xTextView::loadAttributes(element);
  parseBoolAttr(element, "justify_by_self", m_bJustifyBySelf);
}

int xComboBox::onGone(xSignal* signal, int value1, void*, int, void*) {
  bool disappeared = signal == &m_signalAppearChanged && value1 == 0;
  if (disappeared || signal == &m_signalClosed) closePickup();
  return 0;
}

void xComboBox::closePickup() {
  xComboBoxPickupView* pickup = m_pPickupView;
  if (pickup == nullptr) return;
  // Cleared before the call, so a nested closePickup finds null and the pickup view is told once.
  m_pPickupView = nullptr;
  pickup->closePickup(this);
}

xView* createComboBox() { return new xComboBox(); }
