// The combo box: a text view that owns a value handler (xComboBoxHandler) and shows the present
// text of its current value. It draws no drop-down itself: the application opens its own list over
// the combo box's items and registers it as the pickup view, which the combo box closes when it
// disappears or is closed. Element name "ComboBox". UI thread only.
#pragma once

#include <string>

#include "xwindow/widget/src/xTextView.h"

class xComboBox;
class xValueHandler;

// The open drop-down of a combo box.
class xComboBoxPickupView {
 public:
  virtual ~xComboBoxPickupView() = default;
  virtual void closePickup(xComboBox* comboBox) = 0;
};

class xComboBox : public xTextView {
 public:
  xComboBox();
  ~xComboBox() override;

  // The view's first handler when it is a combo-box handler; null otherwise.
  xValueHandler* getValueHandler();
  // Appends to the last group; the first item of an empty group becomes current and shows.
  void addItem(const std::string& present, const std::string& value);
  int getItemCount();
  // The current value; empty without a handler.
  std::string getValue();
  // The item at `index` of the last group becomes current and shows; out of range: nothing.
  void setCurrentIndex(int index);
  // When the last group has `value`, it becomes current and its present text shows.
  void setValue(const std::string& value);
  void setPickupView(xComboBoxPickupView* pickup) { m_pPickupView = pickup; }
  xComboBoxPickupView* pickupView() const { return m_pPickupView; }
  bool justifyBySelf() const { return m_bJustifyBySelf; }

  // The text as it is, untranslated.
  void showValue(const std::string& value) override;
  // Without a handler from XML the combo box makes its own: one group of its own id showing
  // itself.
  void loadChildren(pugi::xml_node element) override;
  void loadAttributes(pugi::xml_node element) override;

 private:
  int onGone(xSignal* signal, int value1, void* pointer1, int value2, void* pointer2);
  void closePickup();

  xComboBoxPickupView* m_pPickupView = nullptr;
  bool m_bJustifyBySelf = false;
};

xView* createComboBox();
