// The data side of a list view. An adapter tells the list how many data items there are, hands
// out one item view per shown data index and fills it, and may describe sections and variable
// item heights. xListViewAdapter gives every optional answer its default; an application derives
// from it and implements onLoadData, getItemView and fillItemView. UI thread only.
#pragma once

class xListView;
class xListViewItem;
class xListViewSection;

// What an item reports to whoever acts on it.
class IListViewItemAction {
 public:
  enum Type : int {
    kFocusedByList = 1,  // the list set its focus to the item
    kClick = 2,          // Enter while focused, or left button pressed and released on it
    kWindowFocus = 3,    // the item received the window focus
  };
  virtual ~IListViewItemAction() = default;
  virtual void onItemAction(xListView* list, xListViewItem* item, int type) = 0;
};

// The contract a list follows, in the order it calls it.
class IListViewAdapter {
 public:
  virtual ~IListViewAdapter() = default;
  virtual bool isBoundTo(xListView* list) = 0;
  virtual void bind(xListView* list) = 0;
  virtual void unbind(xListView* list) = 0;
  // Must call list->setDataCount with the number of data items.
  virtual void onLoadData(xListView* list) = 0;
  // Fills `section` for `index`; false when there is no such section.
  virtual bool getSection(xListView* list, int index, xListViewSection* section) = 0;
  // False makes the list clear its item views and load the data again first.
  virtual bool canKeepItems(int* top) = 0;
  // A spare query: the list never asks it.
  virtual bool spareQuery() = 0;
  // Only asked while item_height is 0 (variable heights); false when unknown.
  virtual bool getItemHeight(xListView* list, int index, int& height) = 0;
  virtual bool scrollByOffset(xListView* list, int& position, int& index, int& offset) = 0;
  virtual bool getMaxScrollPos(int& position) = 0;
  // The view to show for `index`: `current` to reuse it, another view, or null to stop.
  virtual xListViewItem* getItemView(xListView* list, int index, xListViewItem* current) = 0;
  virtual void fillItemView(xListView* list, xListViewItem* item) = 0;
  // The data index that really takes the focus; direction 4 backward, 5 forward.
  virtual int mapFocusIndex(int index, int direction) = 0;
  virtual bool onFocusPastEnd() = 0;
  virtual bool onFocusPastStart() = 0;
  virtual void onListChanged(xListView* list) = 0;
  virtual void onScrollPosChanged(xListView* list, int position) = 0;
  // Phase 0 when a pixel slide begins, 1 when it ended.
  virtual void onSlide(xListView* list, xListView* source, int phase) = 0;
  // Told by its list during a scale change's walk of the tree: it may reload the list, whose rows
  // are closed there, but must not delete or close other views (docs/toolkit.md).
  virtual bool onScaleChanged(float oldScale, float newScale) = 0;
};

// What the adapter remembers of its list between loads.
class xListViewAdapterBase {
 public:
  xListViewAdapterBase() = default;
  xListViewAdapterBase(const xListViewAdapterBase&) = delete;
  xListViewAdapterBase& operator=(const xListViewAdapterBase&) = delete;
  virtual ~xListViewAdapterBase();

  // Reloads the visible list where it was, keeping its focused row where possible.
  virtual void refresh();
  virtual IListViewAdapter* getAdapterInterface() = 0;
  virtual void onAttached() {}
  virtual void clearListItems();

  // The remembered top becomes clampTop(count, max(index, 0)), the position 0; returns the top.
  int scrollToIndex(int index);
  // The top index that keeps a page inside `count` items (page_item_count of the list's style).
  int clampTop(int count, int index) const;
  // Detaches the bound list without clearing it.
  void unbindListView();

  xListView* listView() const { return m_pListView; }
  int rememberedTop() const { return m_nTop; }
  int rememberedScrollPos() const { return m_nScrollPos; }
  int rememberedFocusRow() const { return m_nFocusRow; }

 protected:
  // Top 0, position 0, count 0, focused row 0 in a list that keeps a focus, else -1.
  void resetPosition();
  void detach();

  xListView* m_pListView = nullptr;
  int m_nTop = 0;
  int m_nScrollPos = 0;
  int m_nCount = 0;
  int m_nFocusRow = -1;
};

class xListViewAdapter : public xListViewAdapterBase, public IListViewAdapter, public IListViewItemAction {
 public:
  // Detaches the bound list (item actions and its adapter pointer).
  ~xListViewAdapter() override;
  IListViewAdapter* getAdapterInterface() override { return this; }

  bool isBoundTo(xListView* list) override;
  void bind(xListView* list) override;
  void unbind(xListView* list) override;
  bool getSection(xListView*, int, xListViewSection*) override { return false; }
  bool canKeepItems(int*) override { return true; }
  bool spareQuery() override { return false; }
  bool getItemHeight(xListView*, int, int&) override { return false; }
  bool scrollByOffset(xListView*, int&, int&, int&) override { return false; }
  bool getMaxScrollPos(int&) override { return false; }
  int mapFocusIndex(int index, int) override { return index; }
  bool onFocusPastEnd() override { return false; }
  bool onFocusPastStart() override { return false; }
  void onListChanged(xListView*) override {}
  void onScrollPosChanged(xListView* list, int position) override;
  void onSlide(xListView*, xListView*, int) override {}
  // Reloads the list at the new scale (refresh).
  bool onScaleChanged(float, float) override;

  // Remembers the list's focused row when its own list focused an item.
  void onItemAction(xListView* list, xListViewItem* item, int type) override;
};

// What happens to an item view a list no longer shows: the hook, or closing it without one.
using xListItemRecycleHook = void (*)(xListViewItem* item);
// Null restores closing the view.
void setListItemRecycleHook(xListItemRecycleHook hook);
xListItemRecycleHook listItemRecycleHook();

// Disposes of dropped item views for the application's hook: closes them (the window manager
// deletes them later).
class xViewRecycler {
 public:
  static xViewRecycler& instance();
  // Closes `item`; false for null.
  bool release(xListViewItem* item);
};
