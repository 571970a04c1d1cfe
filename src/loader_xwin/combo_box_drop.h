// The application's combo box: the toolkit's combo box with an arrow and a rounded border, whose
// choices open in a drop-down window of their own (a list of rows) placed under it. A choice reaches
// the combo box's value handler, so its value-changed signal is the one way a choice is heard.
// Layouts "BaseUI/combobox_drop.xml", "BaseUI/combobox_drop_list.xml" and
// "BaseUI/combobox_drop_list_item.xml". UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/widget/src/xComboBox.h"
#include "xwindow/widget/src/xListViewAdapter.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/widget/src/xListViewStyle.h"
#include "xwindow/window/xFrameLayout.h"

class xButton;
class xListView;
class xTextView;
class xValueHandler;
struct xValueGroup;
class CComboBoxDropList;

class CComboBoxDrop : public xFrameLayout, public xKernel::xSlotHandler {
 public:
  static constexpr const char* kLayout = "BaseUI/combobox_drop.xml";
  // A press on the combo box this soon after its list closed on deactivation is the press that
  // caused the deactivation: it must not open the list again.
  static constexpr std::int64_t kPressAfterDeactivationMs = 500;

  CComboBoxDrop();
  ~CComboBoxDrop() override;

  // ---- The inner combo box ----
  void addItem(const std::string& present, const std::string& value);
  xValueHandler* getValueHandler();
  // "" without a combo box.
  std::string getValue();
  void setCurrentIndex(int index);
  void setValue(const std::string& value);

  // Opens the list (with at least one item and a host window); false when it did not open.
  bool openDropList();
  void closeDropList();

  bool isOpen() const { return m_bOpen; }
  bool isHovered() const { return m_bHover; }
  xColor borderColor() const { return m_borderColor; }
  xComboBox* comboBox() const { return m_pComboBox; }
  xButton* dropDownButton() const { return m_pDropDownBtn; }
  CComboBoxDropList* dropList() const { return m_pDropList; }

  // ---- xView ----
  // The layout's children first, then the element's own.
  void loadChildren(pugi::xml_node element) override;
  bool onMouseDown(xMouseEvent& event) override;
  bool onMouseEnter(xMouseEvent& event) override;
  bool onMouseLeave(xMouseEvent& event) override;
  bool paintContent(xPainter& painter) override;

 private:
  int onDropListAppear(xSignal* signal, int appeared, void* p1, int v2, void* p2);
  int onDropListClosed(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onComboTextChanged(xSignal* signal, int v1, void* p1, int v2, void* p2);
  void forgetDropList();
  void updateArrow();
  void updateBorder();
  // The combo's rectangle on the screen.
  xRect screenRect();

  xComboBox* m_pComboBox = nullptr;
  xButton* m_pDropDownBtn = nullptr;
  CComboBoxDropList* m_pDropList = nullptr;
  xColor m_borderColor;
  bool m_bOpen = false;
  bool m_bHover = false;
  std::int64_t m_lastDeactivationCloseMs = -1;
  std::string m_boundKey;  // the key the combo box's text is bound to
  bool m_bBindingText = false;
};

class CComboBoxDropList : public xKernel::xSlotHandler,
                          public xFrameLayout,
                          public xListViewAdapter,
                          public xComboBoxPickupView {
 public:
  static constexpr const char* kLayout = "BaseUI/combobox_drop_list.xml";

  // `listWidth`: the combo box's layout width, which the list view takes (logical units).
  explicit CComboBoxDropList(int listWidth);
  ~CComboBoxDropList() override;

  // Loads the layout and makes the native window under `parent`; false when either failed.
  bool create(std::uintptr_t parent);
  // Becomes the combo box's pickup view; false without the list view, a value handler or items.
  bool bindComboBox(xComboBox* comboBox);
  void closeList();

  xListView* listView() const { return m_pListView; }
  xComboBox* boundComboBox() const { return m_pComboBox; }
  // The list closed because its window lost the activation.
  bool closedByDeactivation() const { return m_bClosedByDeactivation; }

  // ---- xListViewAdapter ----
  void onLoadData(xListView* list) override;
  xListViewItem* getItemView(xListView* list, int index, xListViewItem* current) override;
  void fillItemView(xListView* list, xListViewItem* item) override;
  void onItemAction(xListView* list, xListViewItem* item, int type) override;

  // ---- xComboBoxPickupView ----
  void closePickup(xComboBox* comboBox) override;

  // ---- xView ----
  bool onActivate(bool active) override;

 private:
  int onClosed(xSignal* signal, int v1, void* p1, int v2, void* p2);
  // The handler's last group; null without one.
  const xValueGroup* items() const;

  xListView* m_pListView = nullptr;
  xComboBox* m_pComboBox = nullptr;
  xValueHandler* m_pHandler = nullptr;
  int m_listWidth;
  bool m_bClosing = false;
  // This part's destructor has begun: the list is no longer cleared or closed from here (a list
  // not made with new is closed by its view part afterwards).
  bool m_bInOwnDestructor = false;
  bool m_bClosedByDeactivation = false;
};

class CComboBoxItem : public xListViewItem {
 public:
  static constexpr int kTypeTag = 0x1000000;
  static constexpr const char* kLayout = "BaseUI/combobox_drop_list_item.xml";

  CComboBoxItem();

  void setItemText(const std::string& text);
  xTextView* textView() const { return m_pText; }
  // Left and vertically centred when the text is wider than its view, else centred.
  void applyAlignment();

  // ---- xView ----
  void layoutChildren(const xRect& contentRect) override;
  // The pointer on a row focuses it.
  bool onMouseEnter(xMouseEvent& event) override;
  // The focused row scrolls a text too long for it.
  void setFocused(bool focused) override;

 private:
  xTextView* m_pText = nullptr;
};

// Fills the focused row (state 1) with the row highlight; the hovered row gets nothing.
class CComboBoxItemGPainter : public xItemBGPainter {
 public:
  static constexpr const char* kName = "CComboBoxItemGPainter";
  void paintItemBackground(xPainter& painter, xListViewStyle& style, xListViewItem* item, const xRect& rect, int row,
                           int state) override;
  std::string getClassName() const override { return kName; }
};

// A drop-down combo box with the default id "@ComboBoxDrop:<address>".
xView* createComboBoxDrop();
// The one painter instance, shared by every list that names it.
std::shared_ptr<xItemBGPainter> createComboBoxItemGPainter();
