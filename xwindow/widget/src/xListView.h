// The list view: a frame layout that shows a scrolling column of rows for a data set held by an
// adapter. It keeps only the rows that fit on the visible page, asks the adapter for a view per
// shown data index, places the rows with its style, tracks the focused and the hovered row, moves
// the focus with Up and Down, and drives an optional scroll control ("scrollCtrl"), title
// ("title"), no-data hint ("hintNone") and, when slidable, a slide view that carries the rows for
// pixel scrolling. Element name "ListView". UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/widget/src/xListViewAdapter.h"
#include "xwindow/widget/src/xListViewStyle.h"
#include "xwindow/widget/src/xScrollCtrlViewBase.h"
#include "xwindow/window/xFrameLayout.h"

class xListViewItem;
class xListSlideView;

class xListView : public xFrameLayout, public IScrollNotify {
 public:
  xListView();
  // Unbinds the adapter, recycles the rows, closes the title.
  ~xListView() override;

  void setAdapter(IListViewAdapter* adapter, bool reload);
  IListViewAdapter* adapter() const { return m_pAdapter; }
  // The adapter detaching itself: the list keeps its rows.
  void forgetAdapter() { m_pAdapter = nullptr; }
  // Called by the adapter's onLoadData.
  void setDataCount(int count);
  // The adapter's heights from data index `index` on have changed: the list asks for them again
  // (a reload, as the adapter's refresh does, shows the change).
  void itemHeightsChanged(int index);
  int dataCount() const { return m_nDataCount; }
  xListViewStyle* style() const { return m_pListStyle.get(); }
  xListSlideView* slideView() const { return m_pSlideView; }
  xScrollCtrlViewBase* scrollCtrl() const { return m_pScrollCtrl; }
  xView* hintView() const { return m_pHintView; }
  xView* titleView() const { return m_pTitleView; }
  // The view that carries the rows: the slide view, else the list.
  xView* rowsParent();
  int wheelStep() const { return m_nWheelStep; }

  // ---- Focus and hover ----
  void setFocusedData(int index);
  void setFocusedRow(int row);
  void focusRowQuietly(int row);
  void clearFocus();
  int focusedRow() const { return m_nFocusRow; }
  int hoveredRow() const { return m_nHoverRow; }
  xListViewItem* focusedItem();

  // ---- Rows ----
  int rowCount() const { return static_cast<int>(m_rows.size()); }
  xListViewItem* rowAt(int row);
  xListViewItem* rowOfData(int index);
  int rowOf(const xListViewItem* item) const;
  xListViewItem* firstRow() { return rowAt(0); }
  xListViewItem* lastRow() { return rowAt(rowCount() - 1); }

  // ---- Loading ----
  // Loads the data again and the rows from `top`, at `scrollPos` when that is not 0.
  virtual void reload(int top, int scrollPos);
  virtual void clear();
  virtual bool removeRow(int row);
  virtual bool removeData(int index);
  void loadData();
  // The rows for the data indices from `top` on; `keep` lets the adapter refuse the old rows.
  void loadItems(int top, bool keep);
  void scrollToData(int index);
  // Lays each row out where it was placed (xListViewItem::placement).
  void placeRows();

  // ---- Hooks of the rows ----
  virtual void onItemDataChanged(xListViewItem* /*item*/) {}
  virtual void onItemFocusChanged(xListViewItem* item, bool oldFocused);
  virtual void onItemHoverChanged(xListViewItem* item, bool hovered);
  virtual void onItemAdded(xListViewItem* /*item*/) {}
  virtual void onItemRemoved(xListViewItem* /*item*/) {}
  virtual void onAllItemsRemoved() {}
  virtual void onDataCountChanged() {}
  virtual void onItemsCleared();
  virtual xListSlideView* createSlideView();
  // Redraws the item's focus area (inflated by the style's focus inflation).
  void redrawItemFocusArea(xListViewItem* item);

  // ---- Scrolling (xListView_scroll.cpp) ----
  void updateScrollInfo(int page, int total, int position);
  void setScrollPos(int position);
  // True when the content moved.
  bool scrollByPixels(int delta);
  bool restoreSlideFocus();
  bool doSlide(int delta);
  // Pixels a wheel notch moves (negative event delta is down); 0 when it moves nothing.
  int wheelDelta(int eventDelta);
  bool focusStepForward(bool pageMode, bool wrap);
  bool focusStepBack(bool pageMode, bool wrap);
  bool pageStepForward(bool wrap);
  bool pageStepBack(bool wrap);
  // The title's height by the title rule; -1 for a match_parent title.
  int titleHeight();

  // ---- IScrollNotify ----
  bool stepBack(bool wrap) override;
  bool stepForward(bool wrap) override;
  bool lineBack() override;
  bool lineForward() override;
  bool pageBack() override;
  bool pageForward() override;
  bool scrollByDelta(int delta) override;

  // ---- xView ----
  void loadChildren(pugi::xml_node element) override;
  void loadAttributes(pugi::xml_node element) override;
  bool moveFocus(int direction) override;
  xView* getDefaultFocusView() override;
  bool onKeyDown(int keyCode) override;
  bool onMouseWheel(xMouseWheelEvent& event) override;
  int wrapContentWidth() override;
  int wrapContentHeight() override;
  void layoutChildren(const xRect& contentRect) override;
  bool onScaleChanged(float newScale, float oldScale) override;
  bool paintContent(xPainter& painter) override;
  bool onRectChanged(const xRect& oldRect) override;

 private:
  void appendRow(xListViewItem* item);
  // Hides, recycles and takes out the row, without the focus adjustment.
  void dropRow(int row);
  void setRowGeometry(xListViewItem* item, int x, int y, int width, int height, bool keepWrapHeight);
  void showOrHideChildren();
  bool slideTo(int position);
  void scrollForwardByItems(int from, int to);
  bool scrollBackByItems(int from, int to);
  bool wrapToStart(bool wrap, int index);
  bool wrapToEnd(bool wrap, int index);
  void loadAtPos(int position);

  IListViewAdapter* m_pAdapter = nullptr;
  xView* m_pHintView = nullptr;
  xScrollCtrlViewBase* m_pScrollCtrl = nullptr;
  xView* m_pTitleView = nullptr;
  std::unique_ptr<xListViewStyle> m_pListStyle;
  int m_nDataCount = 0;
  int m_nFocusRow = -1;
  int m_nHoverRow = -1;
  int m_nWheelStep = 0;
  xListSlideView* m_pSlideView = nullptr;
  std::vector<xListViewItem*> m_rows;
  bool m_bRowsNeedPlacing = false;
};

// The frame inside a slidable list that carries the rows, and remembers the focused data index
// across slides.
class xListSlideView : public xKernel::xSlotHandler, public xFrameLayout {
 public:
  explicit xListSlideView(xListView* list) : m_pList(list) {}
  // The rows go where the list placed them, not by their margins.
  void layoutChildren(const xRect& contentRect) override;
  // The list style's paint.
  bool paintContent(xPainter& painter) override;

  void beginSlide();
  void endSlide() { m_bSliding = false; }
  void stopSlide() { m_bSliding = false; }
  void forgetFocus() { m_nRememberedIndex = -1; }
  bool isSliding() const { return m_bSliding; }
  int rememberedIndex() const { return m_nRememberedIndex; }

 private:
  xListView* m_pList;
  int m_nRememberedIndex = -1;
  bool m_bSliding = false;
};

xView* createListView();
