/*
 * Computes the geometry of a list view and paints its section titles, separator lines and the
 * focus and hover backgrounds. loadAttributes reads the settings, buildSections asks the adapter
 * for sections, and updateGeometry derives page, section and content heights from a fixed item
 * height. The position functions convert between data index and scroll position, using the fixed
 * height or running sums of the adapter's heights. scrollBy and alignTop pick a new top and
 * position, and placeItem puts each row below the one before it. Scroll positions are pixels from
 * the top of the content, and m_nScrollPos is the one shown at the page top.
 */
#include "xwindow/widget/src/xListViewStyle.h"

#include <algorithm>
#include <climits>
#include <map>

#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// A function-local map is built on first use, so painters can be registered from static
// initialisers whatever order these run in.
std::map<std::string, xItemBGPainterCreator>& painterClasses() {
  static std::map<std::string, xItemBGPainterCreator> classes;
  return classes;
}

std::string withoutLeadingX(const std::string& name) {
  return !name.empty() && name[0] == 'x' ? name.substr(1) : name;
}

}  // namespace

// One leading x is dropped on registration but not on lookup: a class registered as xFoo is found
// by createItemBGPainter as Foo. Registering a name again replaces its creator.
void registerItemBGPainterClass(const std::string& name, xItemBGPainterCreator creator) {
  painterClasses()[withoutLeadingX(name)] = creator;
}

std::shared_ptr<xItemBGPainter> createItemBGPainter(const std::string& name) {
  auto found = painterClasses().find(name);
  return found == painterClasses().end() || found->second == nullptr ? nullptr : found->second();
}

int xListViewSection::headerHeight() const {
  // The gap counts with or without a title, the title space only with one: gap 8, title 30 and
  // space 4 give 42, while the same section without a title gives 8.
  return m_nTitleHeight != 0 ? m_nTitleHeight + m_nTitleSpace + m_nGap : m_nGap;
}

void xListViewSectionStyle::loadAttributes(pugi::xml_node element) {
  // Set before parsing, so an element without section_title_bg gets this colour.
  m_titleBg = xDrawable(xColor(0xFFDDDEE0));
  parseDrawableOrImageAttr(element, "section_title_bg", m_titleBg);
  parseColorAttr(element, "section_text_color", m_textColor);
  parseIntAttr(element, "section_text_size", m_textSize);
  parseBoolAttr(element, "section_text_bold", m_bTextBold);
  parseGravityAttr(element, "section_text_align", m_textAlign);
  parseIntAttr(element, "section_text_margin", m_textMargin);
  parseIntAttr(element, "section_title_space", m_titleSpace);
  parseIntAttr(element, "section_title_line_type", m_titleLineType);
}

// Draws one section's title strip and, with withLines, the separators under its items, in
// coordinates of the rows' parent. The caller has already set the painter's line style and width.
void xListViewSectionStyle::paintSection(xPainter& painter, xListViewStyle& style, const xListViewSection& section,
                                         const xListViewSection* next, bool withLines) {
  xListView* list = style.list();
  xRect page = style.getPageRect(true);
  xRect parent = list->rowsParent()->getLayoutRect();
  int pageTop = page.top - parent.top;
  int pageLeft = page.left - parent.left;
  int pageBottom = pageTop + style.getPageHeight();
  int width = page.width();
  if (section.m_nTitleHeight != 0) {
    // Content position turned into page position: start 200, gap 8 and scroll position 150 put the
    // title 58 pixels below the page top.
    int titleTop = pageTop + section.m_nGap + section.m_nStart - style.m_nScrollPos;
    // A title that would cross the page bottom is left out entirely rather than cut.
    if (titleTop + section.m_nTitleHeight <= pageBottom) {
      xRect strip{pageLeft, titleTop, pageLeft + width, titleTop + section.m_nTitleHeight};
      // Without a title line the strip also covers the item space left open by the row above; at
      // the very page top there is none to cover.
      if (titleTop != pageTop && m_titleLineType == 0) strip.top -= style.m_nItemSpace;
      painter.drawDrawable(strip, m_titleBg);
      xFont font;
      font.size = m_textSize;
      font.bold = m_bTextBold;
      xRect textRect{strip.left + m_textMargin, strip.top, strip.right - m_textMargin, strip.bottom};
      // The text is shortened first and measured afterwards, so gravity places what is really
      // drawn.
      std::string text = elideText(translateString(section.m_strTitle), font, textRect.width());
      xRect placed{0, 0, font.measureText(text).x, font.measureText(text).y};
      applyGravity(textRect, m_textAlign, placed);
      painter.drawText(placed, text, 0, font, m_textColor);
      if (m_titleLineType != 0 && section.m_nTitleSpace > 0) {
        int y = strip.bottom;
        painter.drawLine({pageLeft + style.m_nImLeft, y}, {pageLeft + width - style.m_nImRight, y},
                         style.m_spaceLineColor);
      }
    }
  }
  if (!withLines) return;
  int top = pageTop + section.m_nStart + section.headerHeight() - style.m_nScrollPos;
  // Under the last item: while the next title is not in view yet (unless ends go bare), with title
  // lines, and before a section without a header.
  const bool nextHeaderInView =
      next != nullptr && next->m_nStart - style.m_nScrollPos + next->headerHeight() <= style.getPageHeight();
  const bool lastLine = (!style.m_bSpaceLineIgnoreEnd && !nextHeaderInView) || m_titleLineType != 0 ||
                        (next != nullptr && next->headerHeight() == 0);
  // Starts at the section's first item even when that is scrolled off, since variable heights can
  // only be added up from there. With top 0, heights of 40 and space 2 the lines fall at 40, 82
  // and 124.
  for (int index = section.m_nFirst; index <= section.m_nLast && top < pageBottom; ++index) {
    int height = 0;
    if (!style.itemHeight(index, height)) return;
    top += height;
    if (index == section.m_nLast && !lastLine) break;
    // Here top is the item's lower edge; lines above the page are skipped while the sum goes on.
    if (top >= pageTop) painter.drawLine({pageLeft, top}, {pageLeft + width, top}, style.m_spaceLineColor);
    top += style.m_nItemSpace;
  }
}

xListViewStyle::xListViewStyle(xListView* list, int styleNumber) : m_pList(list), m_nStyleNumber(styleNumber) {}

xListViewStyle::~xListViewStyle() = default;

xStyle* xListViewStyle::itemStyle() {
  if (!m_bItemStyleLooked && !m_strItemStyle.empty()) {
    // Set before the attempt, so a style that cannot be created is tried and logged once per
    // loaded name, not on each paint.
    m_bItemStyleLooked = true;
    m_pItemStyle = createStyle(m_strItemStyle);
    if (m_pItemStyle == nullptr) xLog(xLogWarning, "Unknow item style:%s", m_strItemStyle.c_str());
  }
  return m_pItemStyle;
}

// Returns null for any style number but 0, so the caller must check the result.
std::unique_ptr<xListViewStyle> xListViewStyle::create(xListView* list, int styleNumber) {
  if (styleNumber == 0) return std::make_unique<xListViewStyle>(list, 0);
  return nullptr;  // no numbered style class exists
}

void xListViewStyle::loadAttributes(pugi::xml_node element) {
  parseIntAttr(element, "scroll_type", m_nScrollType);
  parseIntAttr(element, "focus_type", m_nFocusType);
  parseIntAttr(element, "page_item_count", m_nPageItemCount);
  parseIntAttr(element, "content_height", m_nContentHeight);
  parseIntAttr(element, "page_height", m_nPageHeight);
  parseIntAttr(element, "page_show_height", m_nPageShowHeight);
  parseIntAttr(element, "im_top", m_nImTop);
  parseIntAttr(element, "im_bottom", m_nImBottom);
  parseIntAttr(element, "im_left", m_nImLeft);
  parseIntAttr(element, "im_right", m_nImRight);
  parseIntAttr(element, "item_width", m_nItemWidth);
  parseIntAttr(element, "item_space", m_nItemSpace);
  bool itemHeightSet = parseIntAttr(element, "item_height", m_nItemHeight);
  parseIntAttr(element, "scm_top", m_nScmTop);
  parseIntAttr(element, "scm_bottom", m_nScmBottom);
  parseIntAttr(element, "scm_right", m_nScmRight);
  std::string painterName;
  if (parseStringAttr(element, "focusItemBG", painterName)) {
    m_pFocusPainter = createItemBGPainter(painterName);
    if (m_pFocusPainter == nullptr && !painterName.empty()) xLog(xLogWarning, "Unknow item painter:%s", painterName.c_str());
  }
  parseIntAttr(element, "item_focus_x_inflate", m_nFocusInflateX);
  // Comes after item_space has been read and before item_focus_y_inflate, so the item space is the
  // default and the attribute overrides it.
  m_nFocusInflateY = m_nItemSpace;
  parseIntAttr(element, "item_focus_y_inflate", m_nFocusInflateY);
  parseIntAttr(element, "item_focus_inflate_type", m_nFocusInflateType);
  parseIntAttr(element, "title_space", m_nTitleSpace);
  parseIntAttr(element, "title_line_type", m_nTitleLineType);
  parseIntAttr(element, "title_line_pos_type", m_nTitleLinePosType);
  parseBoolAttr(element, "title_dynamic_inflate", m_bTitleDynamicInflate);
  parseIntAttr(element, "fix_pos", m_nFixPos);
  parseColorAttr(element, "space_line_color", m_spaceLineColor);
  parseIntAttr(element, "space_line_style", m_nSpaceLineStyle);
  parseBoolAttr(element, "space_line_need_head", m_bSpaceLineNeedHead);
  parseBoolAttr(element, "space_line_ignore_end", m_bSpaceLineIgnoreEnd);
  int sectionStyle = 0;
  bool hasSectionStyle = parseIntAttr(element, "section_style", sectionStyle);
  parseIntAttr(element, "items_style", m_nItemsStyle);
  parseIntAttr(element, "section_count", m_nSectionCount);
  // A newly named style has to be looked up again, so the earlier result no longer counts as
  // final.
  if (parseStringAttr(element, "item_style", m_strItemStyle)) m_bItemStyleLooked = false;
  // Numbered section styles other than 0 have no class here either.
  if ((hasSectionStyle || m_nItemsStyle == 1) && sectionStyle == 0) {
    m_pSectionStyle = std::make_unique<xListViewSectionStyle>();
    m_pSectionStyle->loadAttributes(element);
  }
  // The cached tops contain item heights and item space, both of which may just have changed.
  forgetHeightsFrom(0);
  if (itemHeightSet) updateGeometry();
}

// An item height of 0 means variable heights, which only the adapter knows. On false the height
// must not be used.
bool xListViewStyle::itemHeight(int index, int& height) {
  if (m_nItemHeight != 0) {
    height = m_nItemHeight;
    return true;
  }
  IListViewAdapter* adapter = m_pList->adapter();
  return adapter != nullptr && adapter->getItemHeight(m_pList, index, height);
}

// Works for a fixed item height only; with variable heights it leaves page and content height as
// they are. An item height of 40, space 2 and 10 items per page give a page height of 420, and a
// page_show_height of 400 leaves a remainder of 20.
void xListViewStyle::updateGeometry() {
  if (m_nItemHeight < 1) return;
  int unit = m_nItemHeight + m_nItemSpace;
  m_nPageHeight = unit * m_nPageItemCount;
  m_nPageRemainder = m_nPageShowHeight != 0 ? m_nPageHeight - m_nPageShowHeight : 0;
  if (m_sections.empty()) {
    m_nContentHeight = unit * m_pList->dataCount();
  } else {
    int sum = 0;
    for (auto& section : m_sections) {
      section->m_nStart = sum;
      // First and last index are both inclusive. With units of 42 and headers of 30, sections
      // holding items 0 to 2 and 3 to 4 start at 0 and 156, and the content is 270 high.
      section->m_nItemsHeight = (section->m_nLast - section->m_nFirst + 1) * unit;
      sum += section->m_nItemsHeight + section->headerHeight();
    }
    m_nContentHeight = sum;
  }
  m_pList->updateScrollInfo(getPageHeight(), m_nContentHeight, m_nScrollPos);
}

void xListViewStyle::forgetHeightsFrom(int index) {
  // Entry i is the top of item i and depends only on the items before it, so the entry for index
  // itself stays valid: index 3 keeps entries 0 to 3. Entry 0 remains in any case, because
  // sumHeights builds on the last entry.
  m_itemTops.resize(std::min(m_itemTops.size(), static_cast<std::size_t>(std::max(index, 0)) + 1));
}

// Extends the running tops until the top of index is known or the last top lies beyond position.
// Heights of 30 and 50 with space 2 give the tops 0, 32 and 84. False means the adapter did not
// know a height; the tops summed up to then stay usable.
bool xListViewStyle::sumHeights(int index, int position, int& height) {
  // The first item is always summed: it holds every position above the list as well.
  while (static_cast<int>(m_itemTops.size()) <= index && (m_itemTops.size() == 1 || m_itemTops.back() <= position)) {
    if (!itemHeight(static_cast<int>(m_itemTops.size()) - 1, height)) return false;
    m_itemTops.push_back(m_itemTops.back() + height + m_nItemSpace);
  }
  return true;
}

bool xListViewStyle::topOfIndex(int index, int& top) {
  if (m_nItemHeight != 0) {
    top = index * (m_nItemHeight + m_nItemSpace);
    return true;
  }
  int height = 0;
  // INT_MAX as position keeps the sum from stopping early, so the entry for index exists
  // afterwards.
  if (!sumHeights(index, INT_MAX, height)) return false;
  top = m_itemTops[static_cast<std::size_t>(index)];
  return true;
}

// Scroll position at which the item's own top meets the page top, below any section header. Gives
// 0 without an adapter and -1 when a needed height is unknown.
int xListViewStyle::posOfIndex(int index) {
  if (m_pList->adapter() == nullptr) return 0;
  int top = 0;
  // The range is checked here because findSectionByIndex returns a lone section for any index.
  if (xListViewSection* section = findSectionByIndex(index);
      section != nullptr && index >= section->m_nFirst && index <= section->m_nLast) {
    int first = 0;
    if (!topOfIndex(section->m_nFirst, first) || !topOfIndex(index, top)) return -1;
    // Only the distance from the section's first item matters: start 156, header 30, first item 3
    // and units of 42 put item 4 at 156 + 30 + 42 = 228.
    return section->m_nStart + section->headerHeight() + top - first;
  }
  if (m_nItemHeight != 0) return index * (m_nItemHeight + m_nItemSpace);
  // Only the items before it count, and only those of the data.
  return topOfIndex(std::clamp(index, 0, std::max(m_pList->dataCount(), 0)), top) ? top : -1;
}

// Finds the item at position by walking the section. offset receives where the row starts relative
// to position, so it is negative for a row partly scrolled off.
int xListViewStyle::indexInSection(const xListViewSection& section, int position, int& offset) {
  int top = section.m_nStart + section.headerHeight();
  if (position < top) {
    // Inside the header the offset is that of the section, not of the item, because placeItem adds
    // the header height itself. Start 156, header 30 and position 166 give -10, and the row lands
    // 20 below the page top.
    offset = section.m_nStart - position;
    return section.m_nFirst;
  }
  int passed = 0;
  int lastTop = top;
  for (int index = section.m_nFirst; index <= section.m_nLast; ++index) {
    int height = 0;
    if (!itemHeight(index, height)) break;
    // The space after an item belongs to it, so a position within that space still finds the item
    // above.
    if (position < top + height + m_nItemSpace) {
      offset = top - position;
      return index;
    }
    lastTop = top;
    top += height + m_nItemSpace;
    ++passed;
  }
  // Each item passed ended at or before position, so this holds only for a position exactly at the
  // end, which still counts as the last item.
  if (passed > 0 && position <= top) {
    offset = lastTop - position;
    return section.m_nLast;
  }
  xLog(xLogError, "GetDataIndexByPos(%d) can't find item Section:%d %d %d %d %d %d", position, section.m_nStart,
       section.m_nItemsHeight, section.m_nGap, section.m_nTitleHeight, section.m_nFirst, section.m_nLast);
  return -1;
}

int xListViewStyle::indexAtPos(int position, int& offset) {
  // The start is compared again because a lone section is returned even for positions above it.
  if (xListViewSection* section = findSectionByPos(position); section != nullptr && section->m_nStart <= position) {
    return indexInSection(*section, position, offset);
  }
  if (m_nItemHeight == 0) {
    int count = m_pList->dataCount();
    int height = 0;
    bool summed = sumHeights(count, position, height);
    // The first item whose top is at or below the position, or that holds it.
    int known = std::min(static_cast<int>(m_itemTops.size()) - 1, std::max(count, 0));
    // known is the number of items whose top and end are both summed, limited to the data because
    // the cache may reach further. With tops 0, 32 and 84 and position 40 the search ends at item
    // 1 with offset -8.
    int low = 0;
    int high = known;
    while (low < high) {
      int middle = low + (high - low) / 2;
      if (m_itemTops[middle] >= position || m_itemTops[middle + 1] > position) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    if (low < known) {
      offset = m_itemTops[low] - position;
      return low;
    }
    if (!summed) {
      xLog(xLogError, "GetDataIndexByPos(%d) can't find item GetItemHeight:%d %d", position, known, height);
    } else {
      xLog(xLogError, "GetDataIndexByPos(%d) can't find item nTotalDataCount:%d", position, count);
    }
    return -1;
  }
  int unit = m_nItemHeight + m_nItemSpace;
  if (unit < 1) {
    xLog(xLogError, "GetDataIndexByPos(%d) can't find item ItemTotalHeight:%d", position, unit);
    return -1;
  }
  // Position 440 with units of 42 gives index 10, whose top at 420 lies 20 above it: the remainder
  // of a 420 page shown at 400. With no remainder offset keeps the caller's value.
  if (m_nPageRemainder != 0) offset = -m_nPageRemainder;
  return position / unit;
}

// With variable heights the adapter may supply the limit itself; otherwise it follows from content
// and page height.
int xListViewStyle::getMaxScrollPos() {
  int position = 0;
  if (m_nItemHeight == 0 && m_pList->adapter() != nullptr && m_pList->adapter()->getMaxScrollPos(position)) {
    return position;
  }
  int page = getPageHeight();
  // A page below one pixel has no last page to start; it scrolls as outside page mode.
  if (!pageMode() || page < 1) return std::max(m_nContentHeight - page, 0);
  int rest = m_nContentHeight % page;
  // In page mode the last position is a page start: content 1050 with pages of 400 gives 800,
  // where outside page mode it would be 650. Content of exactly 1200 also gives 800, since a full
  // last page must not be skipped.
  return std::max(m_nContentHeight - (rest != 0 ? rest : page), 0);
}

void xListViewStyle::setScrollPos(int position) {
  if (position == m_nScrollPos) return;
  // Stored before the list is told, so anything the list calls back already sees the new position.
  // An unchanged position is not passed on.
  m_nScrollPos = position;
  m_pList->setScrollPos(position);
}

// Moves the scroll position to match top, and changes top itself where it cannot stand: to the
// start of its page in page mode, or to the item at the maximum position when it lies beyond that.
void xListViewStyle::alignTop(int& top, int& offset) {
  if (m_nPageHeight < 1) return;
  int position = 0;
  if (pageMode()) {
    if (m_nPageItemCount < 1) return;
    // Rounds down to a page start: index 23 with 10 items per page becomes 20.
    top -= top % m_nPageItemCount;
    position = posOfIndex(top);
  } else {
    int wanted = posOfIndex(top);
    int maximum = getMaxScrollPos();
    if (wanted > maximum) {
      position = maximum;
      top = indexAtPos(maximum, offset);
    } else {
      position = wanted;
      if (xListViewSection* section = findSectionByIndex(top); section != nullptr && section->m_nFirst == top) {
        if (m_nScrollPos == section->m_nStart) return;
        // For the first item of a section the position is the section's start, so that its header
        // is shown above it.
        position = section->m_nStart;
      }
    }
  }
  setScrollPos(position);
}

// Scrolls by at most one page in either direction and updates index and the first item offset.
// Returns false when the position stays as it is. Without clamp the target may go beyond the ends
// of the content.
bool xListViewStyle::scrollBy(int delta, int& index, bool clamp) {
  int page = getPageHeight();
  if (clamp && page >= m_nContentHeight) return false;
  delta = std::clamp(delta, -page, page);
  int target = m_nScrollPos + delta;
  if (clamp) target = std::clamp(target, 0, std::max(getMaxScrollPos(), 0));
  if (target == m_nScrollPos) return false;
  if (m_nItemHeight == 0) {
    // With variable heights the adapter works out index and offset and may alter the target.
    // xListViewAdapter's default answers false, so such a list does not scroll here unless the
    // application overrides it.
    if (m_pList->adapter() == nullptr || !m_pList->adapter()->scrollByOffset(m_pList, target, index, m_nFirstItemOffset)) {
      return false;
    }
  } else if (!m_sections.empty()) {
    int offset = 0;
    int found = indexAtPos(target, offset);
    // When no item is found, index and offset keep their values although the position still
    // changes.
    if (found != -1) {
      index = found;
      m_nFirstItemOffset = offset;
    }
  } else {
    int unit = m_nItemHeight + m_nItemSpace;
    if (unit < 1) return false;
    index = target / unit;
    m_nFirstItemOffset = -(target % unit);
    // Target 100 with units of 42 gives index 2 and offset -16. Target 125 gives offset -41, which
    // leaves nothing of a 40 pixel item but its space, so the top becomes index 3 with offset 1.
    if (m_nItemHeight + m_nFirstItemOffset < 1) {
      ++index;
      m_nFirstItemOffset += unit;
    }
  }
  setScrollPos(target);
  return true;
}

xListViewSection* xListViewStyle::findSectionByIndex(int index) {
  if (m_sections.empty()) return nullptr;
  // A lone section is returned unchecked, so callers must compare index with its range themselves.
  if (m_sections.size() == 1) return m_sections.front().get();
  int low = 0;
  int high = static_cast<int>(m_sections.size()) - 1;
  // The binary search relies on the sections being in ascending order without overlapping item
  // ranges.
  while (low <= high) {
    int middle = (low + high) / 2;
    xListViewSection* section = m_sections[middle].get();
    if (index < section->m_nFirst) {
      high = middle - 1;
    } else if (index > section->m_nLast) {
      low = middle + 1;
    } else {
      return section;
    }
  }
  return nullptr;
}

// Returns the last section starting at or before position, which may lie past that section's end.
// With starts 0 and 156, position 155 finds the first and 156 the second. A lone section is
// returned for any position.
xListViewSection* xListViewStyle::findSectionByPos(int position) {
  if (m_sections.empty()) return nullptr;
  if (m_sections.size() == 1) return m_sections.front().get();
  auto after = std::upper_bound(m_sections.begin(), m_sections.end(), position,
                                [](int p, const std::unique_ptr<xListViewSection>& s) { return p < s->m_nStart; });
  return after == m_sections.begin() ? nullptr : std::prev(after)->get();
}

// Refills the existing sections in place and then adds new ones up to section_count, stopping at
// the first one the adapter refuses. Their starts are set later, by updateGeometry, when the item
// height is fixed.
void xListViewStyle::buildSections() {
  IListViewAdapter* adapter = m_pList->adapter();
  if (m_nItemsStyle != 1 || m_nSectionCount <= 0 || adapter == nullptr) return;
  std::size_t kept = 0;
  while (kept < m_sections.size() && static_cast<int>(kept) < m_nSectionCount &&
         adapter->getSection(m_pList, static_cast<int>(kept), m_sections[kept].get())) {
    ++kept;
  }
  bool refused = kept < m_sections.size();
  m_sections.resize(kept);
  // A refusal among the existing sections means the adapter has no more, so it is not asked for
  // later ones.
  if (refused) return;
  int titleSpace = m_pSectionStyle != nullptr ? m_pSectionStyle->m_titleSpace : 0;
  for (int index = static_cast<int>(kept); index < m_nSectionCount; ++index) {
    auto section = std::make_unique<xListViewSection>();
    // Set before getSection, so the adapter can replace it for a single section.
    section->m_nTitleSpace = titleSpace;
    if (!adapter->getSection(m_pList, index, section.get())) break;
    m_sections.push_back(std::move(section));
  }
}

// The area of the rows in the same coordinates as the layout rects. A wrap_content list keeps the
// bottom of its content unless forceBottom asks for the page height.
xRect xListViewStyle::getPageRect(bool forceBottom) {
  xRect rect = m_pList->slideView() != nullptr ? m_pList->rowsParent()->getLayoutRect() : m_pList->getContentRect();
  if (m_pList->titleView() != nullptr) {
    rect.top += m_nTitleSpace;
    // A slide view is already laid out below the title by layoutChildren, so the title height is
    // added only without one.
    if (m_pList->slideView() == nullptr) rect.top += std::max(m_pList->titleHeight(), 0);
  } else {
    rect.top += m_nImTop;
  }
  if (forceBottom || m_pList->m_height != xWrapContent) rect.bottom = rect.top + getPageHeight();
  rect.left += m_nImLeft;
  rect.right -= m_nImRight;
  return rect;
}

void xListViewStyle::layoutChildren() {
  if (m_pList->m_bClosed) return;
  xRect rect = m_pList->getContentRect();
  if (xView* title = m_pList->titleView()) {
    int height = std::max(m_pList->titleHeight(), 0);
    title->setLayoutRect({rect.left, rect.top, rect.right, rect.top + height});
    // The title takes its strip first; the scroll control, hint and slide view are laid out in
    // what is left.
    rect.top += height;
  }
  // Bit 1 of fix_pos exempts the scroll control from this layout, bit 2 below the hint view.
  if (xScrollCtrlViewBase* control = m_pList->scrollCtrl(); control != nullptr && (m_nFixPos & 1) == 0) {
    control->placeBeside(rect, *this);
  }
  if (xView* hint = m_pList->hintView(); hint != nullptr && (m_nFixPos & 2) == 0) hint->setLayoutRect(rect);
  if (xView* slide = m_pList->rowsParent(); slide != m_pList) slide->setLayoutRect(rect);
}

// Computes a row's place relative to the rows' parent and returns whether it shows on the page.
// Rows must be placed in ascending order, since each takes its y from the placement of the row
// before: a row at 0 with height 40 and space 2 puts the next at 42. False also means an unknown
// height, so height may then be unset.
bool xListViewStyle::placeItem(int row, int index, int& x, int& y, int& width, int& height) {
  xRect page = getPageRect(true);
  xRect parent = m_pList->rowsParent()->getLayoutRect();
  x = page.left - parent.left;
  y = page.top - parent.top;
  int pageTop = y;
  int pageBottom = y + getPageHeight();
  width = page.width();
  xListViewItem* previous = row > 0 ? m_pList->rowAt(row - 1) : nullptr;
  if (previous != nullptr) {
    // rowHeight is used rather than the placed height, because a wrap_content row counts with its
    // measured one.
    y = previous->placement().top + previous->rowHeight();
  } else if (row == 0 && m_pList->slideView() != nullptr) {
    y += m_nFirstItemOffset;
  }
  // The space after the row above, as the sections' geometry counts it after every item.
  if (row > 0) y += m_nItemSpace;
  if (m_nItemsStyle == 1) {
    // A header that ends at the page top is scrolled off: the first item offset already starts
    // the row at the page top.
    xListViewSection* section = findSectionByIndex(index);
    if (section != nullptr && section->m_nFirst == index && section->headerHeight() + section->m_nStart > m_nScrollPos) {
      y += section->headerHeight();
    }
  }
  if (!itemHeight(index, height)) return false;
  // One visible pixel is enough; a row that ends exactly at the page top or starts at the page
  // bottom is outside.
  return y + height > pageTop && y < pageBottom;
}

void xListViewStyle::paintTitleLine(xPainter& painter) {
  xView* title = m_pList->titleView();
  if (title == nullptr || m_nTitleLineType == 0) return;
  // The type packs two values: the low four bits are the line style, the rest a condition. A value
  // of 33 is line style 1 with condition 2, which leaves the line out while the list has no data.
  if ((m_nTitleLineType >> 4) == 2 && m_pList->dataCount() == 0) return;
  bool ownWidth = (m_nTitleLinePosType & 1) != 0;
  // The line is as thick as the gap it fills: the title space with bit 1 of the position type,
  // else the item space.
  int width = ownWidth ? m_nTitleSpace : m_nItemSpace;
  if (width < 1) return;
  int lineStyle = (m_nTitleLineType & 15) != 0 ? (m_nTitleLineType & 15) : m_nSpaceLineStyle;
  xRect list = m_pList->getLayoutRect();
  xRect titleRect = title->getLayoutRect();
  // Bit 16 makes the line span the title; otherwise it keeps the list's left and right insets.
  int left = (m_nTitleLinePosType & 16) != 0 ? titleRect.left - list.left : m_nImLeft;
  int right = (m_nTitleLinePosType & 16) != 0 ? titleRect.right - list.left
                                              : m_pList->getLocalContentRect().right - m_nImRight;
  int y = titleRect.bottom - list.top;
  if (!ownWidth) {
    // Bits 2 and 4 shift only a line of item space thickness: up by its own width, or down by the
    // title space.
    if ((m_nTitleLinePosType & 2) != 0) y -= width;
    if ((m_nTitleLinePosType & 4) != 0) y += m_nTitleSpace;
  }
  int oldStyle = painter.getAuxState();
  int oldWidth = painter.getLineWidth();
  painter.setAuxState(lineStyle);
  painter.setLineWidth(width);
  painter.drawLine({left, y}, {right, y}, m_spaceLineColor);
  painter.setAuxState(oldStyle);
  painter.setLineWidth(oldWidth);
}

void xListViewStyle::paintSeparators(xPainter& painter) {
  xView* parent = m_pList->rowsParent();
  xRect area = parent->getLocalContentRect();
  int left = area.left + m_nImLeft;
  int right = area.right - m_nImRight;
  xRect origin = parent->getLayoutRect();
  if (m_bSpaceLineNeedHead && m_pList->titleView() == nullptr) {
    painter.drawLine({left, area.top}, {right, area.top}, m_spaceLineColor);
  }
  // A wrap_content list ends with its last row, any other with a full page. So with
  // space_line_ignore_end, 4 rows on a page of 10 all keep their line, and only a tenth row would
  // lose it.
  int last = m_pList->m_height == xWrapContent ? m_pList->rowCount() : m_nPageItemCount;
  for (int row = 0; row < m_pList->rowCount(); ++row) {
    if (m_bSpaceLineIgnoreEnd && row + 1 >= last) break;
    xRect rect = m_pList->rowAt(row)->getLayoutRect();
    int y = rect.bottom - origin.top;
    painter.drawLine({left, y}, {right, y}, m_spaceLineColor);
  }
}

void xListViewStyle::paint(xPainter& painter) {
  // The item space doubles as the line width, so without any space there is no room for a line.
  bool lines = m_nSpaceLineStyle != 0 && m_nItemSpace > 0;
  int oldStyle = painter.getAuxState();
  int oldWidth = painter.getLineWidth();
  if (lines) {
    painter.setAuxState(m_nSpaceLineStyle);
    painter.setLineWidth(m_nItemSpace);
  }
  // With sections the lines come from paintSection, which accounts for the headers between the
  // rows.
  if (m_pSectionStyle != nullptr && !m_sections.empty()) {
    int page = getPageHeight();
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
      const xListViewSection& section = *m_sections[i];
      // Skips sections outside the page: one with start 156, items 84 and header 30 ends at 270
      // and is painted only while the scroll position is below that.
      if (m_nScrollPos < section.m_nStart + section.m_nItemsHeight + section.headerHeight() &&
          section.m_nStart <= m_nScrollPos + page) {
        const xListViewSection* next = i + 1 < m_sections.size() ? m_sections[i + 1].get() : nullptr;
        m_pSectionStyle->paintSection(painter, *this, section, next, lines);
      }
    }
  } else if (lines) {
    paintSeparators(painter);
  }
  if (lines) {
    // The painter's own settings are put back before the item painter runs, so it does not inherit
    // the separators' style and width.
    painter.setAuxState(oldStyle);
    painter.setLineWidth(oldWidth);
  }
  if (m_pFocusPainter == nullptr) return;
  xRect origin = m_pList->rowsParent()->getLayoutRect();
  auto paintItem = [&](int row, int state) {
    xListViewItem* item = m_pList->rowAt(row);
    if (item == nullptr) return;
    xRect rect = item->getLayoutRect();
    rect.offset(-origin.left, -origin.top);
    m_pFocusPainter->paintItemBackground(painter, *this, item, rect, row, state);
  };
  // The list's focused row is painted only while the window focus is on it or inside it.
  if (xListViewItem* focused = m_pList->focusedItem(); focused != nullptr && focused->isActive()) {
    paintItem(m_pList->focusedRow(), 1);
  }
  // Comes second, so on a row that is both focused and hovered this painting goes over the first.
  if (xListViewItem* hovered = m_pList->rowAt(m_pList->hoveredRow()); hovered != nullptr && hovered->isHovered()) {
    paintItem(m_pList->hoveredRow(), 3);
  }
}
