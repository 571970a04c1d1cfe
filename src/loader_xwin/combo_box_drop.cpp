/*
 * Runs a combo box whose choices appear in a separate window. CComboBoxDrop makes that window when
 * it is first needed and keeps a bare pointer to it, following it through its appear and closed
 * signals. The window binds itself to the inner combo box as its pickup view and reads its rows
 * from the last group of the value handler. A clicked row goes through onItemAction to the
 * handler's setValue. Closing goes through closeList, which undoes the binding, and the closed
 * signal makes the combo box forget the pointer.
 */
#include "loader_xwin/combo_box_drop.h"

#include "foundation/clock.h"
#include "loader_xwin/app_view_helpers.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/translation.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/text_fit.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/widget/src/xValueHandler.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

constexpr int kDropListLayer = 19;
// Top-most, layered pop-up.
constexpr unsigned kDropListFlags = 0x1880;
constexpr int kShowActivated = xShowToTop | xShowActivate | xShowRestore;
constexpr std::uint32_t kRowHighlightColor = 0xFFEDEDED;
constexpr const char* kArrowDown = "arrow_icon_down.svg";
constexpr const char* kArrowUp = "arrow_icon_up.svg";

// The right and bottom edges lie outside: a rectangle from 0 to 100 contains x = 99 but not x =
// 100.
bool containsPoint(const xRect& rect, const xPoint& point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

}  // namespace

// ---- CComboBoxDrop ----

CComboBoxDrop::CComboBoxDrop() : m_borderColor{kBorderNormalColor} {
  m_bMouseAcceptable = true;
  m_bMouseTrackable = true;
}

CComboBoxDrop::~CComboBoxDrop() {
  if (m_pComboBox != nullptr) m_pComboBox->m_signalTextChanged.disconnect(this, &CComboBoxDrop::onComboTextChanged);
  if (m_pDropList != nullptr) {
    // forgetDropList clears the member, so the pointer is kept aside. Disconnecting before closing
    // keeps the closed signal from calling into a combo box that is being destroyed.
    CComboBoxDropList* list = m_pDropList;
    forgetDropList();
    list->closeList();
  }
}

void CComboBoxDrop::loadChildren(pugi::xml_node element) {
  // Loaded on screen, a listener told that a child (of the layout or of `element`) appears may
  // delete the combo box.
  const xViewWatch watch(this);
  const bool loaded = LoadLayoutInto(*this, kLayout);
  if (!watch.alive()) return;
  if (!loaded) xLog(xLogError, "CComboBoxDrop: layout %s did not load", kLayout);
  xFrameLayout::loadChildren(element);
  if (!watch.alive()) return;
  m_pComboBox = dynamic_cast<xComboBox*>(findViewById("DropComboBox"));
  m_pDropDownBtn = dynamic_cast<xButton*>(findViewById("DropDownBtn"));
  // The button stays disabled, which is why updateArrow changes its disabled-state picture.
  if (m_pDropDownBtn != nullptr) m_pDropDownBtn->setDisable(true);
  if (m_pComboBox != nullptr) m_pComboBox->m_signalTextChanged.connect(this, &CComboBoxDrop::onComboTextChanged);
  updateArrow();
}

void CComboBoxDrop::addItem(const std::string& present, const std::string& value) {
  if (m_pComboBox != nullptr) m_pComboBox->addItem(present, value);
}

xValueHandler* CComboBoxDrop::getValueHandler() {
  return m_pComboBox != nullptr ? m_pComboBox->getValueHandler() : nullptr;
}

std::string CComboBoxDrop::getValue() { return m_pComboBox != nullptr ? m_pComboBox->getValue() : std::string(); }

void CComboBoxDrop::setCurrentIndex(int index) {
  if (m_pComboBox != nullptr) m_pComboBox->setCurrentIndex(index);
}

void CComboBoxDrop::setValue(const std::string& value) {
  if (m_pComboBox != nullptr) m_pComboBox->setValue(value);
}

int CComboBoxDrop::onComboTextChanged(xSignal*, int, void*, int, void*) {
  // The handler shows a present text as it is; a marked one is a key, shown in the user's language
  // now and after every change of language. Binding sets the text again: that change is ours.
  if (m_bBindingText) return 0;
  // Needs no null check: the signal is connected only when the combo box was found.
  const std::string text = m_pComboBox->getText();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (text.rfind(kTranslationMark, 0) == 0) {
    m_bBindingText = true;
    // The key is kept only when the binding succeeded; an empty m_boundKey means that there is no
    // binding to undo.
    m_boundKey = bindTextTranslate(m_pComboBox, text) ? text : std::string();
    m_bBindingText = false;
  } else if (!m_boundKey.empty() && text != TranslateText(m_boundKey)) {
    // A plain text replaced the key: a language change must not bring the key's text back.
    CTextTranBindHelper::GetInstance().Unbind(m_pComboBox);
    // A text equal to the key's current translation does not get here: it is what the binding
    // itself shows, so the binding stays.
    m_boundKey.clear();
  }
  return 0;
}

bool CComboBoxDrop::onMouseDown(xMouseEvent&) {
  // A list that exists but is hidden counts too: the press closes it instead of showing it again.
  if (m_bOpen || m_pDropList != nullptr) {
    closeDropList();
    return true;
  }
  // -1 means that no such close is pending. After a close at 10000 ms, a press at 10500 is
  // swallowed and one at 10501 opens the list.
  if (m_lastDeactivationCloseMs >= 0 &&
      foundation::clock().nowMs() - m_lastDeactivationCloseMs <= kPressAfterDeactivationMs) {
    // The list closed when this very press took the activation from it: the press only closes.
    m_lastDeactivationCloseMs = -1;
    return true;
  }
  openDropList();
  return true;
}

bool CComboBoxDrop::openDropList() {
  // Cleared before the checks, so even a failed attempt to open leaves no old close time behind to
  // swallow a later press.
  m_lastDeactivationCloseMs = -1;
  xWindowObject* host = getHostWindow();
  if (m_pComboBox == nullptr || m_pComboBox->getItemCount() < 1 || host == nullptr || m_pHostWinMgr == nullptr) {
    return false;
  }
  const float scale = getScale(1);
  if (m_pDropList == nullptr) {
    // The list takes logical units, so without a set width the laid-out pixels are converted back:
    // 300 pixels at scale 1.5 give 200.
    const int width = m_width > 0 ? m_width : static_cast<int>(getLayoutRect().width() / scale + 0.5f);
    auto* list = new CComboBoxDropList(width);
    if (!list->create(host->getHandle())) {
      // The failed list is given up before its pointer is stored or its signals are connected, so
      // no slot of this combo box runs for it.
      list->close();
      return false;
    }
    m_pDropList = list;
    list->m_signalAppearChanged.connect(this, &CComboBoxDrop::onDropListAppear);
    list->m_signalClosed.connect(this, &CComboBoxDrop::onDropListClosed);
  }
  // Done on every opening, also for a list that already exists, so that rows and focus follow the
  // handler's present items.
  if (!m_pDropList->bindComboBox(m_pComboBox)) return false;

  const xRect window = GetWindowRectOfView(this);
  const xRect combo = getLayoutRect();
  // The combo box's rectangle is relative to its window, hence the added window corner. At scale 1
  // the list starts 7 pixels left of the combo box and 1 below it; at scale 2, 14 left and 9
  // below, as only the 8 of the vertical gap is scaled.
  xRect placed;
  placed.setXYWH(combo.left + window.left - ScaledPixels(scale, 7),
                 combo.bottom + window.top + static_cast<int>(8 * scale - 7 + 0.5f), m_pDropList->measureWidth(),
                 m_pDropList->measureHeight());
  SetWindowRectOfView(m_pDropList, true, placed);
  // A listener told that the list appears may close it (which forgets it) or hide it.
  if (!m_pDropList->show(kShowActivated) || m_pDropList == nullptr) return false;
  if (xListView* listView = m_pDropList->listView()) {
    const xValueGroup* group = nullptr;
    if (xValueHandler* handler = getValueHandler(); handler != nullptr && !handler->groups().empty()) {
      group = &handler->groups().back();
    }
    // The index counts within the last group, the same one that the list shows. A value not found
    // there gives -1, and the first row takes the focus.
    const int index = group != nullptr ? group->indexOfValue(getValue()) : -1;
    listView->setFocusedData(index < 0 ? 0 : index);
  }
  return true;
}

void CComboBoxDrop::closeDropList() {
  // The member is not cleared here; onDropListClosed does that when the closed signal arrives.
  if (m_pDropList != nullptr) m_pDropList->closeList();
}

int CComboBoxDrop::onDropListAppear(xSignal*, int appeared, void*, int, void*) {
  // The open state follows the window's own signal, not the result of openDropList, so border and
  // arrow also change when something else hides the list.
  m_bOpen = appeared != 0;
  updateBorder();
  updateArrow();
  redrawView(this);
  return 0;
}

int CComboBoxDrop::onDropListClosed(xSignal*, int, void*, int, void*) {
  CComboBoxDropList* list = m_pDropList;
  // The time is noted only if the list lost the activation while the pointer was over this combo
  // box, since only then can the press about to arrive be the one that closed it. This must be
  // asked before forgetDropList clears the pointer.
  if (list != nullptr && list->closedByDeactivation() && containsPoint(screenRect(), GetCursorScreenPos())) {
    m_lastDeactivationCloseMs = foundation::clock().nowMs();
  }
  forgetDropList();
  m_bOpen = false;
  updateBorder();
  updateArrow();
  redrawView(this);
  return 0;
}

// Lets go of the list without closing it; a second call does nothing. With both signals
// disconnected, a list that closes later no longer calls this combo box.
void CComboBoxDrop::forgetDropList() {
  if (m_pDropList == nullptr) return;
  m_pDropList->m_signalAppearChanged.disconnect(this, &CComboBoxDrop::onDropListAppear);
  m_pDropList->m_signalClosed.disconnect(this, &CComboBoxDrop::onDropListClosed);
  m_pDropList = nullptr;
}

bool CComboBoxDrop::onMouseEnter(xMouseEvent&) {
  m_bHover = true;
  m_borderColor = xColor{kBorderHighlightColor};
  redrawView(this);
  return false;
}

bool CComboBoxDrop::onMouseLeave(xMouseEvent&) {
  if (m_bHover && m_pDropList != nullptr) {
    // Showing the list may send a leave while the pointer has not left the combo box.
    if (containsPoint(screenRect(), GetCursorScreenPos())) return false;
  }
  m_bHover = false;
  updateBorder();
  redrawView(this);
  return false;
}

void CComboBoxDrop::updateBorder() {
  // Either reason is enough: the border stays highlighted when the pointer leaves an open list's
  // combo box, and when the list closes under a hovering pointer.
  m_borderColor = xColor{m_bHover || m_bOpen ? kBorderHighlightColor : kBorderNormalColor};
}

void CComboBoxDrop::updateArrow() {
  if (m_pDropDownBtn != nullptr) m_pDropDownBtn->setDisablePic(m_bOpen ? kArrowUp : kArrowDown);
}

xRect CComboBoxDrop::screenRect() {
  const xRect window = GetWindowRectOfView(this);
  return getLayoutRect().offsetBy(window.left, window.top);
}

bool CComboBoxDrop::paintContent(xPainter& painter) {
  xFrameLayout::paintContent(painter);
  const float scale = getScale(1);
  // Drawn after the frame's own content, so that content does not cover the outline.
  DrawRoundOutline(painter, getLocalRect(), ScaledPixels(scale, 1), ScaledPixels(scale, 4), m_borderColor);
  return true;
}

// ---- CComboBoxDropList ----

CComboBoxDropList::CComboBoxDropList(int listWidth) : m_listWidth(listWidth) {
  m_signalClosed.connect(this, &CComboBoxDropList::onClosed);
}

CComboBoxDropList::~CComboBoxDropList() {
  m_bInOwnDestructor = true;
  // A list not made with new is closed by its view part, after this part is gone.
  m_signalClosed.disconnect(this, &CComboBoxDropList::onClosed);
  // Both the combo box and the list view may still point to this object. Each pointer is taken
  // back only if it is still ours, since the combo box may have been given another pickup view.
  if (m_pComboBox != nullptr && m_pComboBox->pickupView() == this) m_pComboBox->setPickupView(nullptr);
  if (m_pListView != nullptr && m_pListView->adapter() == this) m_pListView->setAdapter(nullptr, false);
}

bool CComboBoxDropList::create(std::uintptr_t parent) {
  if (m_pHostWinMgr == nullptr || !loadLayout(kLayout)) return false;
  m_pListView = dynamic_cast<xListView*>(findViewById("listView"));
  if (m_pListView != nullptr && m_listWidth > 0) m_pListView->m_width = m_listWidth;
  // A root's window needs its root parameters, which only a root element's own attributes make.
  getLayoutInParent();
  if (m_pHostWinMgr->createWindow(this, kDropListLayer, kDropListFlags, parent, nullptr) == nullptr) return false;
  // No handler is bound at this point, so onLoadData sets no row count until bindComboBox has
  // supplied one and reloads.
  if (m_pListView != nullptr) m_pListView->setAdapter(this, false);
  // A layout without the list view still counts as created; bindComboBox is what refuses it.
  return true;
}

// Looked up at each use and not stored, because the result points into the handler's groups and
// the handler is dropped on closing.
const xValueGroup* CComboBoxDropList::items() const {
  if (m_pHandler == nullptr || m_pHandler->groups().empty()) return nullptr;
  return &m_pHandler->groups().back();
}

bool CComboBoxDropList::bindComboBox(xComboBox* comboBox) {
  xValueHandler* handler = comboBox != nullptr ? comboBox->getValueHandler() : nullptr;
  // Everything is checked before anything is changed, so a refused call leaves an earlier binding
  // as it was.
  if (m_pListView == nullptr || handler == nullptr || handler->groups().empty() ||
      handler->groups().back().items.empty()) {
    return false;
  }
  comboBox->setPickupView(this);
  m_pComboBox = comboBox;
  m_pHandler = handler;
  const int index = handler->groups().back().indexOfValue(handler->getValue());
  m_nFocusRow = index < 0 ? 0 : index;
  // Must follow the assignment of m_pHandler: the adapter methods read the rows through it.
  m_pListView->reload(0, 0);
  return true;
}

void CComboBoxDropList::onLoadData(xListView* list) {
  const xValueGroup* group = items();
  if (list != m_pListView || group == nullptr || group->items.empty()) return;
  list->setDataCount(static_cast<int>(group->items.size()));
  if (xListViewStyle* style = list->style()) {
    const float scale = list->getScale(1);
    // The style is given pixels: 32 logical units at scale 1.5 become 48.
    style->m_nItemHeight = ScaledPixels(scale, 32);
    style->m_nItemSpace = 0;
    style->m_nScmTop = 0;
    style->m_nScmBottom = 0;
    style->m_nScmRight = ScaledPixels(scale, 2);
  }
}

xListViewItem* CComboBoxDropList::getItemView(xListView*, int, xListViewItem* current) {
  // A row of our own type is reused as it is, old text included; fillItemView then writes the new
  // entry's text.
  if (current != nullptr && current->typeTag() == CComboBoxItem::kTypeTag) return current;
  auto* item = new CComboBoxItem();
  item->setItemAction(this);
  return item;
}

void CComboBoxDropList::fillItemView(xListView*, xListViewItem* item) {
  auto* row = dynamic_cast<CComboBoxItem*>(item);
  const xValueGroup* group = items();
  std::string value;
  std::string present;
  if (row == nullptr || group == nullptr || !group->getItem(item->dataIndex(), value, present)) return;
  // Set again because a reused row leaves getItemView without passing its setItemAction call.
  item->setItemAction(this);
  row->setItemText(present);
  if (present.empty()) row->hide(true);
}

void CComboBoxDropList::onItemAction(xListView* list, xListViewItem* item, int type) {
  if (type != kClick) {
    xListViewAdapter::onItemAction(list, item, type);
    return;
  }
  const xValueGroup* group = items();
  std::string value;
  std::string present;
  if (group != nullptr && item != nullptr && group->getItem(item->dataIndex(), value, present)) {
    // value is a copy, so it does not depend on the group while listeners react to the change.
    m_pHandler->setValue(value);
  }
  // Runs also when the row has no entry. If a listener to the new value has already begun the
  // closing, closeList returns at once.
  closeList();
}

void CComboBoxDropList::closePickup(xComboBox*) {
  // Cleared first so that closeList does not call setPickupView on the combo box that is just
  // letting this list go.
  m_pComboBox = nullptr;
  m_pHandler = nullptr;
  closeList();
}

void CComboBoxDropList::closeList() {
  // close leads back here through onClosed, and this test ends that second round. The flag is
  // never reset: a list closes once, and the next opening needs a new one.
  if (m_bClosing) return;
  m_bClosing = true;
  if (m_pComboBox != nullptr && m_pComboBox->pickupView() == this) m_pComboBox->setPickupView(nullptr);
  m_pComboBox = nullptr;
  m_pHandler = nullptr;
  // A window that is already closed only needs the binding undone above.
  if (!m_bInOwnDestructor && !m_bClosed) {
    if (m_pListView != nullptr) m_pListView->clear();
    close();
  }
}

int CComboBoxDropList::onClosed(xSignal*, int, void*, int, void*) {
  // The window was closed from outside (or by closeList): let the combo box go.
  closeList();
  return 0;
}

bool CComboBoxDropList::onActivate(bool active) {
  if (active) {
    if (m_pListView != nullptr) m_pListView->moveFocus(1);
  } else if (!m_bClosing && !m_bClosed) {
    // Set before closing, because the combo box reads it in its closed slot. A deactivation that
    // comes during a close started for another reason is not recorded as the cause.
    m_bClosedByDeactivation = true;
    closeList();
  }
  return false;
}

// ---- CComboBoxItem ----

CComboBoxItem::CComboBoxItem() : xListViewItem(kTypeTag) {
  m_focusable = 1;
  // If the layout fails, m_pText stays null and the row's methods skip their text work.
  if (loadLayout(kLayout)) m_pText = dynamic_cast<xTextView*>(findViewById("txtItem"));
  // The row scrolls its text only while it is the focused row.
  if (m_pText != nullptr) m_pText->enableScrollEffect(false);
}

void CComboBoxItem::setItemText(const std::string& text) {
  if (m_pText == nullptr) return;
  m_pText->setTranslatedText(TranslateText(text));
  // A new text has a new width, so the choice between left and centred is made again.
  applyAlignment();
}

void CComboBoxItem::applyAlignment() {
  if (m_pText == nullptr) return;
  const int textWidth = m_pText->getTextSize().x;
  // Text 120 pixels wide in a view of 100 is set left, so that its beginning shows; at 100 or less
  // it is centred.
  const bool overflows = textWidth > m_pText->getLayoutRect().width();
  m_pText->setGravity(overflows ? (xGravityLeft | xGravityCenterVertical) : xGravityCenter);
}

void CComboBoxItem::layoutChildren(const xRect& contentRect) {
  xListViewItem::layoutChildren(contentRect);
  // The text view gets its width only in the layout step above, so an alignment chosen earlier may
  // no longer fit.
  applyAlignment();
}

void CComboBoxItem::setFocused(bool focused) {
  xListViewItem::setFocused(focused);
  if (m_pText != nullptr) m_pText->enableScrollEffect(focused);
}

bool CComboBoxItem::onMouseEnter(xMouseEvent& event) {
  xListViewItem::onMouseEnter(event);
  setFocusNotify(true, IListViewItemAction::kFocusedByList);
  return true;
}

// ---- CComboBoxItemGPainter ----

void CComboBoxItemGPainter::paintItemBackground(xPainter& painter, xListViewStyle& style, xListViewItem*,
                                                const xRect& rect, int, int state) {
  if (state != 1) return;
  // Works on a copy widened on both sides: with a horizontal inflation of 2, a row from 10 to 110
  // is filled from 8 to 112.
  xRect grown = rect;
  grown.left -= style.m_nFocusInflateX;
  grown.right += style.m_nFocusInflateX;
  grown.top -= style.m_nFocusInflateY;
  grown.bottom += style.m_nFocusInflateY;
  painter.fillRect(grown, xColor{kRowHighlightColor});
}

xView* createComboBoxDrop() {
  auto* view = new CComboBoxDrop();
  view->m_strId = defaultViewId("ComboBoxDrop", view);
  return view;
}

std::shared_ptr<xItemBGPainter> createComboBoxItemGPainter() {
  // Made on the first call. The static pointer keeps its own reference, so the painter stays when
  // the last list using it goes.
  static const auto painter = std::make_shared<CComboBoxItemGPainter>();
  return painter;
}
