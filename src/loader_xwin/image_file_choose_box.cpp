/*
 * Lets the user collect picture files and shows them as thumbnails in a fixed row of slots. The
 * box's path list is the one source of truth: adding and deleting change it and then call refresh,
 * which hands each slot its path and state. The slots change nothing themselves; they emit an
 * action with their index, and the box acts on it. The layout has to be loaded before init, which
 * finds the slots by id and connects them.
 */
#include "loader_xwin/image_file_choose_box.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "loader_xwin/app_view_helpers.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/translation.h"
#include "xwindow/kernel/xgraphic.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowObject.h"

namespace {

// Shown, or gone (taking no space).
void setShown(xView* view, bool shown) {
  if (view == nullptr) return;
  if (shown && !view->isVisible()) view->show();
  // Tests for gone and not for visible, so a view that is merely hidden is also made to give up
  // its space.
  if (!shown && view->m_visibility != xGone) view->hide(true);
}

// Shown or hidden in place. A slot's buttons are never gone: a gone view inside a slot that is
// shown again at its old place would keep the empty rectangle it had (no new layout reaches it).
void setShownInPlace(xView* view, bool shown) {
  if (view == nullptr) return;
  if (shown && !view->isVisible()) view->show();
  if (!shown && view->isVisible()) view->hide(false);
}

}  // namespace

// ---- CImageFileChooseListItem ----

CImageFileChooseListItem::CImageFileChooseListItem() {
  // The slot itself takes the double-click once the add button is gone.
  m_bMouseAcceptable = true;
}

// The buttons' signals hold this slot as receiver; disconnecting keeps a late click from reaching
// a destroyed object.
CImageFileChooseListItem::~CImageFileChooseListItem() {
  if (m_pAddBtn != nullptr) m_pAddBtn->m_signalClicked.disconnect(this, &CImageFileChooseListItem::onAddClicked);
  if (m_pDeleteBtn != nullptr) {
    m_pDeleteBtn->m_signalClicked.disconnect(this, &CImageFileChooseListItem::onDeleteClicked);
  }
}

void CImageFileChooseListItem::loadChildren(pugi::xml_node element) {
  xFrameLayout::loadChildren(element);
  m_pAddBtn = dynamic_cast<xButton*>(findViewById("AddBtn"));
  m_pDeleteBtn = dynamic_cast<xButton*>(findViewById("DeleteBtn"));
  if (m_pAddBtn != nullptr) m_pAddBtn->m_signalClicked.connect(this, &CImageFileChooseListItem::onAddClicked);
  if (m_pDeleteBtn != nullptr) m_pDeleteBtn->m_signalClicked.connect(this, &CImageFileChooseListItem::onDeleteClicked);
  // Applies the current state to the buttons just found, since an earlier setState had no buttons
  // to act on. Either button may be missing from the layout.
  setState(m_state);
}

void CImageFileChooseListItem::setState(State state) {
  m_state = state;
  setShownInPlace(m_pAddBtn, state == kEmpty);
  setShownInPlace(m_pDeleteBtn, state == kPicture);
  invalidate();
}

void CImageFileChooseListItem::setPath(const std::string& path) {
  // The same path with a thumbnail needs no work. If its thumbnail could not be made, the file is
  // tried again on each call.
  if (path == m_path && !m_thumbnail.isNull()) return;
  m_path = path;
  loadThumbnail(getScale(1));
}

// Drops the old thumbnail first, so after an empty path, an unreadable file or a failed resize the
// slot has none and paints just its background.
void CImageFileChooseListItem::loadThumbnail(float scale) {
  m_thumbnail.reset();
  if (m_path.empty()) return;
  // A bitmap file by its path: the toolkit's named loader would look up resources first.
  auto picture = std::make_shared<xGraphic>();
  if (!picture->loadFromFile(m_path)) {
    xLog(xLogWarning, "CImageFileChooseListItem: no thumbnail for %s", m_path.c_str());
    return;
  }
  xImage original;
  original.setBitmap(std::move(picture));
  const int side = ScaledPixels(scale, kThumbnailSide);
  if (!original.copyResized(m_thumbnail, xPoint{side, side})) m_thumbnail.reset();
}

bool CImageFileChooseListItem::onScaleChanged(float newScale, float oldScale) {
  const bool changed = xFrameLayout::onScaleChanged(newScale, oldScale);
  // Made again from the file, not from the smaller copy already held. Tiny differences in scale
  // and slots without a path are skipped.
  if (newScale > 0 && std::fabs(newScale - oldScale) > 0.00001f && !m_path.empty()) loadThumbnail(newScale);
  return changed;
}

bool CImageFileChooseListItem::paintBackground(xPainter& painter) {
  xFrameLayout::paintBackground(painter);
  if (m_state == kPicture && !m_thumbnail.isNull()) {
    painter.fillRoundRectImage(getLocalRect(), ScaledPixels(getScale(1), kThumbnailRadius), m_thumbnail);
  }
  return true;
}

bool CImageFileChooseListItem::onMouseDoubleClick(xMouseEvent& event) {
  // Sent in either state; the box ignores it for a slot without a picture.
  m_signalAction.emit(kActionOpen, nullptr, m_index, nullptr);
  return xFrameLayout::onMouseDoubleClick(event);
}

int CImageFileChooseListItem::onAddClicked(xSignal*, int, void*, int, void*) {
  m_signalAction.emit(kActionAdd, nullptr, m_index, nullptr);
  return 0;
}

int CImageFileChooseListItem::onDeleteClicked(xSignal*, int, void*, int, void*) {
  m_signalAction.emit(kActionDelete, nullptr, m_index, nullptr);
  return 0;
}

// ---- CImageFileChooseBox ----

CImageFileChooseBox::CImageFileChooseBox() = default;

// The items are raw pointers, so the slots must still exist at this point.
CImageFileChooseBox::~CImageFileChooseBox() {
  for (CImageFileChooseListItem* item : m_items) {
    item->m_signalAction.disconnect(this, &CImageFileChooseBox::onItemAction);
  }
}

void CImageFileChooseBox::loadChildren(pugi::xml_node element) {
  // Loaded on screen, a listener told that a child appears may delete the box.
  const xViewWatch watch(this);
  const bool loaded = LoadLayoutInto(*this, kLayout);
  // If the box was deleted during loading, no member may be touched any more, not even to log the
  // failure.
  if (!watch.alive()) return;
  if (!loaded) xLog(xLogError, "CImageFileChooseBox: layout %s did not load", kLayout);
  xLinearLayout::loadChildren(element);
}

// May be called again: the old connections are dropped first, or one click would be handled twice.
void CImageFileChooseBox::init() {
  for (CImageFileChooseListItem* item : m_items) {
    item->m_signalAction.disconnect(this, &CImageFileChooseBox::onItemAction);
  }
  m_items.clear();
  for (int i = 0; i < kItemCount; ++i) {
    auto* item = dynamic_cast<CImageFileChooseListItem*>(findViewById(FormatString("%s%d", "FileChooseListItem", i)));
    if (item == nullptr) continue;
    item->setIndex(i);
    item->m_signalAction.connect(this, &CImageFileChooseBox::onItemAction);
    m_items.push_back(item);
  }
  // The limit is the number of slots really found in the layout, which can be below kItemCount.
  m_maxCount = static_cast<int>(m_items.size());
  refresh();
}

int CImageFileChooseBox::onItemAction(xSignal*, int action, void*, int index, void*) {
  switch (action) {
    case CImageFileChooseListItem::kActionAdd: addPictures(); break;
    case CImageFileChooseListItem::kActionDelete: deletePicture(index); break;
    case CImageFileChooseListItem::kActionOpen: openPicture(index); break;
    default: break;
  }
  return 0;
}

void CImageFileChooseBox::addPictures() {
  // One dialog at a time; a second click while it is open does nothing.
  if (m_chooser.isOpen()) return;
  xWindowObject* window = getHostWindow();
  const std::uintptr_t owner = window != nullptr ? window->getHandle() : 0;
  const int count = static_cast<int>(m_paths.size());
  const std::string title = TranslateText(kDialogTitle);
  const std::string filter = TranslateText(kDialogFilter);
  // With exactly one place left, say 4 of 5 taken, the dialog accepts a single file. Otherwise
  // several may be picked, and addChosen cuts the surplus.
  const bool opened =
      m_maxCount >= 0 && m_maxCount - count == 1
          ? OpenSingleFile(m_chooser, owner, title, "", filter, "",
                           [this](std::string path) { addChosen({std::move(path)}); })
          : OpenFiles(m_chooser, owner, title, "", filter, "",
                      [this](std::vector<std::string> chosen) { addChosen(std::move(chosen)); });
  if (!opened) m_signalChooserMissing.emit(0, nullptr, 0, nullptr);
}

// Takes paths in the order given until the limit; a negative limit means none. With 3 of 5 places
// taken and four new files, the first two are added and the others dropped. Empty paths and ones
// already listed are skipped without using up a place.
void CImageFileChooseBox::addChosen(std::vector<std::string> chosen) {
  for (std::string& path : chosen) {
    if (m_maxCount >= 0 && static_cast<int>(m_paths.size()) >= m_maxCount) break;
    if (path.empty() || std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end()) continue;
    m_paths.push_back(std::move(path));
  }
  refresh();
}

void CImageFileChooseBox::deletePicture(int index) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  // Looks the picture up by the path the slot shows. This is a reference into the slot, and
  // refresh changes it, so it must not be read after that call.
  const std::string& shown = m_items[static_cast<std::size_t>(index)]->path();
  auto found = std::find(m_paths.begin(), m_paths.end(), shown);
  if (found == m_paths.end()) return;
  // Later pictures move up one slot when refresh deals the paths out again.
  m_paths.erase(found);
  refresh();
}

void CImageFileChooseBox::openPicture(int index) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  const CImageFileChooseListItem* item = m_items[static_cast<std::size_t>(index)];
  if (item->state() == CImageFileChooseListItem::kPicture && !item->path().empty()) OpenExplorer(item->path());
}

void CImageFileChooseBox::refresh() {
  const std::size_t count = m_paths.size();
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    CImageFileChooseListItem* item = m_items[i];
    // The path goes before the state: setState is what asks for a repaint, and by then the new
    // thumbnail is in place.
    item->setPath(i < count ? m_paths[i] : std::string());
    item->setState(i < count ? CImageFileChooseListItem::kPicture : CImageFileChooseListItem::kEmpty);
    // Shows one slot more than there are pictures, as the place to add the next. With 2 pictures
    // in 5 slots, slots 0 and 1 hold them, slot 2 offers the add button, and 3 and 4 are gone.
    // With 5 pictures no add slot remains.
    setShown(item, i <= count);
  }
}

xView* createImageFileChooseBox() {
  auto* view = new CImageFileChooseBox();
  view->m_strId = defaultViewId("ImageFileChooseBox", view);
  return view;
}

xView* createImageFileChooseListItem() {
  auto* view = new CImageFileChooseListItem();
  view->m_strId = defaultViewId("ImageFileChooseListItem", view);
  return view;
}
