// A row of a list view: a frame layout that knows its list, its data index and its focused,
// hovered and pressed state, and reports focus and clicks to an IListViewItemAction. The
// application chooses a type tag per kind of row to recognise the rows it can reuse. UI thread
// only.
#pragma once

#include "xwindow/widget/src/xListViewAdapter.h"
#include "xwindow/window/xFrameLayout.h"

class xListViewItem : public xFrameLayout {
 public:
  explicit xListViewItem(int typeTag);

  // Detaches the item from its list and action, then hands it to the recycle hook (closed
  // without one).
  virtual void recycle();
  virtual void setListView(xListView* list) { m_pListView = list; }
  // Data index -1 and not focused; the list hears of it. Returns the old data index.
  virtual int dropData();
  virtual void setFocused(bool focused);
  // The item is the focus view or holds it.
  virtual bool isActive();
  virtual bool isHovered() const { return m_bHovered; }
  virtual void onHoverChanged(int /*dataIndex*/, bool /*hovered*/) {}

  // Stores the index, names the view "Item_<index>" and tells the list.
  void setDataIndex(int index);
  // setFocused, then, when focused, tells the list and the action (`type`).
  void setFocusNotify(bool focused, int type);
  void setItemAction(IListViewItemAction* action) { m_pAction = action; }
  void setHovered(bool hovered, bool tellList);

  // Where the list put the row: device pixels in the rows' parent, with the style's height. The
  // row is laid out from it: its logical margins cannot hold every pixel (a fractional scale, a
  // row reaching above the page).
  void setPlacement(const xRect& rect) { m_placement = rect; }
  const xRect& placement() const { return m_placement; }
  // The placed height, or the measured one of a wrap_content row.
  int rowHeight() { return m_height == xWrapContent ? measureHeight() : m_placement.height(); }

  xListView* listView() const { return m_pListView; }
  IListViewItemAction* itemAction() const { return m_pAction; }
  int typeTag() const { return m_nTypeTag; }
  int dataIndex() const { return m_nDataIndex; }
  bool isFocusedItem() const { return m_bFocused; }
  bool isPressed() const { return m_bPressed; }

  // ---- xView ----
  bool onKeyDown(int keyCode) override;
  bool onMouseEnter(xMouseEvent& event) override;
  bool onMouseLeave(xMouseEvent& event) override;
  bool onMouseDown(xMouseEvent& event) override;
  bool onMouseUp(xMouseEvent& event) override;
  bool onFocusChanged(bool focused) override;
  bool paintBackground(xPainter& painter) override;

 private:
  void act(int type);

  xListView* m_pListView = nullptr;
  IListViewItemAction* m_pAction = nullptr;
  int m_nTypeTag;
  int m_nDataIndex = -1;
  xRect m_placement;
  bool m_bFocused = false;
  bool m_bHovered = false;
  bool m_bPressed = false;
};
