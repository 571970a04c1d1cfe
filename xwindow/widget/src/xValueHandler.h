// Value handlers: a handler that keeps a current value (UTF-8) for its view and maps it to a text
// to present. The layout lists value groups, each with items of a value and a present text; the
// views of the host's subtree whose id equals a group's id show the present text of the current
// value. Changes are shown later, once per burst, through the window manager's user signal
// (window event 1). Elements "ValueHandler" and "ComboBoxHandler". UI thread only.
#pragma once

#include <string>
#include <vector>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/window/xViewHandler.h"

class xView;

struct xValueGroup {
  struct Item {
    std::string value;
    std::string present;
  };
  // The first item with `value` (byte comparison); -1 when none.
  int indexOfValue(const std::string& value) const;
  // False past the end.
  bool getItem(int index, std::string& value, std::string& present) const;

  std::string id;
  std::vector<Item> items;
  std::vector<xView*> presentViews;  // not owned
};

class xValueHandler : public xKernel::xSlotHandler, public xViewHandler {
 public:
  static constexpr unsigned kTypeTag = 0x06000000;

  xValueHandler() : xViewHandler(0) {}
  ~xValueHandler() override;

  virtual unsigned typeTag() const { return kTypeTag; }
  virtual const std::string& getValue() const { return m_value; }
  // False when `value` is the current one; otherwise stores it, emits the value-changed signal,
  // schedules an update and answers true.
  virtual bool setValue(const std::string& value);

  // "value" becomes the current value and an update is scheduled.
  void loadAttributes(pugi::xml_node element) override;
  // The groups of a "data" child, then the present views, then the children as any handler's.
  void loadChildren(pugi::xml_node element) override;

  // Collects, per group, the views of the host's subtree whose id is the group's.
  void fetchPresentViews();
  // Shows the current value once, later on the UI thread; any number of calls before make one.
  void scheduleUpdate();
  bool isUpdatePending() const { return m_bUpdatePending; }
  // Stores the value without a signal or an update.
  void storeValue(const std::string& value) { m_value = value; }

  std::vector<xValueGroup>& groups() { return m_groups; }

  xSignal m_signalValueChanged;

 private:
  int onUserSignal(xSignal* signal, int value1, void* pointer1, int value2, void* pointer2);
  void update();

  std::string m_value;
  bool m_bUpdatePending = false;
  std::vector<xValueGroup> m_groups;
};

// The combo box's own handler.
class xComboBoxHandler : public xValueHandler {
 public:
  static constexpr unsigned kTypeTag = 0x06040000;
  unsigned typeTag() const override { return kTypeTag; }
};

xViewHandler* createValueHandler();
xViewHandler* createComboBoxHandler();
