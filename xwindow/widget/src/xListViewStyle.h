// The geometry and decorations of a list view. The style holds the list's geometry attributes,
// turns data indices into pixel positions and back, keeps the scroll position, decides how far a
// scroll may go, places the list's fixed children and each row, and paints separators, the title
// line, section titles and the focused and hovered backgrounds. Positions are device pixels of the
// list's content, 0 being the top of the first item. UI thread only.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <vector>

#include "xwindow/kernel/xdrawable.h"
#include "xwindow/kernel/xgeometry.h"
#include "xwindow/widget/src/xTextTranslate.h"

class xListView;
class xListViewItem;
class xListViewStyle;
class xPainter;
class xStyle;

// Consecutive data indices under one title.
class xListViewSection : public xTextTranslate {
 public:
  void setTranslatedText(const std::string& text) override { m_strTitle = text; }
  // Title height + title space + gap with a title, else the gap.
  int headerHeight() const;

  int m_nStart = 0;  // pixel top of the header
  int m_nItemsHeight = 0;
  int m_nGap = 0;          // before the title; set by the adapter
  int m_nTitleHeight = 0;  // 0: no title; set by the adapter
  int m_nTitleSpace = 0;   // from the section style
  int m_nFirst = -1;
  int m_nLast = -1;
  std::string m_strTitle;
};

// The look of every section title of a list.
class xListViewSectionStyle {
 public:
  virtual ~xListViewSectionStyle() = default;
  virtual void loadAttributes(pugi::xml_node element);
  // Paints `section`'s title and the separators of its shown items.
  virtual void paintSection(xPainter& painter, xListViewStyle& style, const xListViewSection& section,
                            const xListViewSection* next, bool withLines);

  xDrawable m_titleBg;  // a colour, or a picture stretched over each title strip
  xColor m_textColor{0xFF657686};
  int m_textSize = 38;
  bool m_bTextBold = false;
  int m_textAlign = 0x22;
  int m_textMargin = 0;
  int m_titleSpace = 0;
  int m_titleLineType = 0;
};

// Paints the background of the focused (state 1) or hovered (state 3) item; `rect` is relative
// to the top-left corner of the rows' parent.
class xItemBGPainter {
 public:
  virtual ~xItemBGPainter() = default;
  virtual void paintItemBackground(xPainter& painter, xListViewStyle& style, xListViewItem* item,
                                   const xRect& rect, int row, int state) = 0;
  virtual std::string getClassName() const { return {}; }
};

// A painter creator may make a new painter on every call or hand out one shared painter: lists
// hold theirs shared, so either lives as long as a list uses it.
using xItemBGPainterCreator = std::shared_ptr<xItemBGPainter> (*)();
// Registers a painter class under its name less one leading 'x'; a later registration wins.
void registerItemBGPainterClass(const std::string& name, xItemBGPainterCreator creator);
// The creator's painter of the class, null for an unknown name.
std::shared_ptr<xItemBGPainter> createItemBGPainter(const std::string& name);

class xListViewStyle {
 public:
  xListViewStyle(xListView* list, int styleNumber);
  virtual ~xListViewStyle();
  xListViewStyle(const xListViewStyle&) = delete;
  xListViewStyle& operator=(const xListViewStyle&) = delete;

  // The style for a list_style number: 0 is this class; no other number is registered, so null.
  static std::unique_ptr<xListViewStyle> create(xListView* list, int styleNumber);

  // The data index at `position` and the offset of that item's top from it (<= 0); -1 logged
  // when no item is there. `offset` is left as given for fixed heights without page remainder.
  virtual int indexAtPos(int position, int& offset);
  // The top of data index `index`; -1 when the adapter cannot give a height.
  virtual int posOfIndex(int index);
  virtual void loadAttributes(pugi::xml_node element);
  // Page and content height, section positions, the scroll control's range.
  virtual void updateGeometry();
  // Turns a requested top index into the scroll position (may change the index).
  virtual void alignTop(int& top, int& offset);
  virtual void layoutChildren();
  // The geometry of the item for `index` in `row`, relative to the rows' parent; false when it
  // is not visible.
  virtual bool placeItem(int row, int index, int& x, int& y, int& width, int& height);
  virtual void paintTitleLine(xPainter& painter);
  virtual void paint(xPainter& painter);
  // Moves the scroll position by `delta`, at most a page; `clamp` keeps it inside the ends.
  virtual bool scrollBy(int delta, int& index, bool clamp);
  virtual void buildSections();

  // Where the scroll control sits beside the content: device pixels off its top, bottom and right
  // (scm_top, scm_bottom, scm_right); the next layout places it.
  void setScrollCtrlMargins(int top, int bottom, int right) {
    m_nScmTop = top;
    m_nScmBottom = bottom;
    m_nScmRight = right;
  }
  // Page show height when set, else page height.
  int getPageHeight() const { return m_nPageShowHeight != 0 ? m_nPageShowHeight : m_nPageHeight; }
  int getMaxScrollPos();
  void setScrollPos(int position);
  xListViewSection* findSectionByIndex(int index);
  xListViewSection* findSectionByPos(int position);
  // The page in window pixels; `forceBottom` gives it a page's height even in a wrap_content list.
  xRect getPageRect(bool forceBottom);
  // The height of data index `index`; false when the adapter cannot give it.
  bool itemHeight(int index, int& height);
  // The adapter's heights from data index `index` on have changed (or may have: every load of
  // the data forgets them all); positions from there on ask it again.
  void forgetHeightsFrom(int index);
  void deleteSections() { m_sections.clear(); }
  bool hasSections() const { return !m_sections.empty(); }
  const std::vector<std::unique_ptr<xListViewSection>>& sections() const { return m_sections; }
  xListView* list() const { return m_pList; }
  // The style named by item_style, made once on first use (views never delete styles); null for
  // none or an unknown name.
  xStyle* itemStyle();

  // Page mode: scrolling and the scroll control count whole pages.
  bool pageMode() const { return (m_nScrollType & 1) != 0; }
  bool focusMode() const { return (m_nScrollType & 2) != 0; }

  xListView* const m_pList;
  const int m_nStyleNumber;
  int m_nScrollType = 3;
  int m_nFocusType = 2;
  int m_nPageItemCount = 0;
  int m_nScrollPos = 0;
  int m_nContentHeight = 0;
  int m_nPageHeight = 0;
  int m_nPageShowHeight = 0;
  int m_nImTop = 0;
  int m_nImBottom = 0;
  int m_nImLeft = 0;
  int m_nImRight = 0;
  int m_nItemWidth = 0;
  int m_nItemHeight = 0;
  int m_nItemSpace = 1;
  int m_nScmTop = 0;
  int m_nScmBottom = 0;
  int m_nScmRight = 0;
  std::shared_ptr<xItemBGPainter> m_pFocusPainter;
  int m_nFocusInflateX = 0;
  int m_nFocusInflateY = 1;
  int m_nFocusInflateType = 15;
  int m_nTitleSpace = 1;
  int m_nTitleLineType = 16;
  int m_nTitleLinePosType = 1;
  bool m_bTitleDynamicInflate = false;
  int m_nFixPos = 0;
  xColor m_spaceLineColor{0xFFA8AAB5};
  int m_nSpaceLineStyle = 0;
  bool m_bSpaceLineNeedHead = false;
  bool m_bSpaceLineIgnoreEnd = false;
  std::unique_ptr<xListViewSectionStyle> m_pSectionStyle;
  int m_nItemsStyle = 0;
  int m_nSectionCount = 0;
  std::vector<std::unique_ptr<xListViewSection>> m_sections;
  std::string m_strItemStyle;
  xStyle* m_pItemStyle = nullptr;
  bool m_bItemStyleLooked = false;
  int m_nFirstItemOffset = 0;
  int m_nPageRemainder = 0;

 private:
  int indexInSection(const xListViewSection& section, int position, int& offset);
  // The top of data index `index` counted from index 0, each item followed by item_space.
  // Adapter heights are summed once and kept (m_itemTops); false when the adapter cannot give a
  // height on the way.
  bool topOfIndex(int index, int& top);
  // Sums the adapter's heights into m_itemTops until it holds the top of `index` or (the first
  // item's height at least) a top past `position`; false at a height the adapter cannot give
  // (`height` as it left it).
  bool sumHeights(int index, int position, int& height);
  void paintSeparators(xPainter& painter);

  // With item_height 0: m_itemTops[i] is the top of data index i (heights and item_space are
  // not negative, so the tops rise); filled as positions are asked, cut back by forgetHeightsFrom.
  std::vector<int> m_itemTops{0};
};
