/*
 * Turns a current value into present texts and shows them in views. Loading fills the groups first
 * and then ties each group to the host's views that bear its id. A change stores the value and
 * emits its signal at once, but the showing waits for a deferred user signal of the window
 * manager. Further changes before it arrives post nothing more, and the update shows whichever
 * value was stored last.
 */
#include "xwindow/widget/src/xValueHandler.h"

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewTree.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xml_attr_readers.h"

int xValueGroup::indexOfValue(const std::string& value) const {
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (items[index].value == value) return static_cast<int>(index);
  }
  return -1;
}

// Both strings stay untouched on false, which a negative index gives as well.
bool xValueGroup::getItem(int index, std::string& value, std::string& present) const {
  if (index < 0 || index >= static_cast<int>(items.size())) return false;
  value = items[static_cast<std::size_t>(index)].value;
  present = items[static_cast<std::size_t>(index)].present;
  return true;
}

xValueHandler::~xValueHandler() = default;

bool xValueHandler::setValue(const std::string& value) {
  if (value == m_value) return false;
  // Stored before the signal goes out, so a listener that asks for the value already gets the new
  // one.
  m_value = value;
  m_signalValueChanged.emit();
  scheduleUpdate();
  return true;
}

void xValueHandler::loadAttributes(pugi::xml_node element) {
  // Parsed straight into the member, so a value from the layout emits no value-changed signal.
  if (parseStringAttr(element, "value", m_value)) scheduleUpdate();
}

void xValueHandler::loadChildren(pugi::xml_node element) {
  if (pugi::xml_node data = element.child("data")) {
    for (pugi::xml_node groupElement : data.children("group")) {
      xValueGroup group;
      group.id = groupElement.attribute("id").value();
      for (pugi::xml_node itemElement : groupElement.children()) {
        // Children can include text nodes, which are no items.
        if (itemElement.type() != pugi::node_element) continue;
        group.items.push_back({itemElement.attribute("value").value(), itemElement.attribute("present").value()});
      }
      m_groups.push_back(std::move(group));
    }
    // Read here: nothing else reports them as unknown.
    for (pugi::xml_node groupElement : data.children("group")) {
      groupElement.remove_attribute("id");
      for (pugi::xml_node itemElement : groupElement.children()) {
        itemElement.remove_attribute("value");
        itemElement.remove_attribute("present");
      }
    }
    fetchPresentViews();
  }
  xViewHandler::loadChildren(element);
}

void xValueHandler::fetchPresentViews() {
  xView* host = owner();
  if (host == nullptr) {
    xLog(xLogError, "fetchPresentViews m_pHostView is NULL.");
    return;
  }
  for (xValueGroup& group : m_groups) {
    walkSubtree(host, [&group](xView* view) {
      if (view->m_strId == group.id) group.presentViews.push_back(view);
      return true;
    });
  }
}

void xValueHandler::scheduleUpdate() {
  if (m_bUpdatePending) return;
  xWindowManager* manager = m_pHostWinMgr;
  // The pending flag is still false here, so a call made once there is a manager can schedule.
  if (manager == nullptr) return;
  m_bUpdatePending = true;
  // Connected before posting, so that the handler is already listening when the signal comes.
  manager->m_signalDeferred1.connect(this, &xValueHandler::onUserSignal);
  manager->postUserSignal(0, nullptr);
}

int xValueHandler::onUserSignal(xSignal*, int, void*, int, void*) {
  // Cleared before the update runs, so a value set while views are being shown schedules a new
  // round instead of being taken as already pending.
  m_bUpdatePending = false;
  if (m_pHostWinMgr != nullptr) m_pHostWinMgr->m_signalDeferred1.disconnect(this, &xValueHandler::onUserSignal);
  update();
  return 0;
}

void xValueHandler::update() {
  // Without groups there is nothing to map, and the host shows the raw value itself.
  if (m_groups.empty()) {
    if (owner() != nullptr) owner()->showValue(m_value);
    return;
  }
  for (const xValueGroup& group : m_groups) {
    int index = group.indexOfValue(m_value);
    if (index < 0) return;
    for (xView* view : group.presentViews) view->showValue(group.items[static_cast<std::size_t>(index)].present);
  }
}

xViewHandler* createValueHandler() { return new xValueHandler(); }
xViewHandler* createComboBoxHandler() { return new xComboBoxHandler(); }
