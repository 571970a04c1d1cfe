// A root view's window: creation, the operations the window manager asks of it, paint.
#include "xwindow/window/xWindowObject.h"

#include <atomic>
#include <memory>

#include "xwindow/kernel/xgraphic_screen.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/platform/backend.h"
#include "xwindow/window/CImeInputReceiver.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"

using xPlatform::ShowCommand;

namespace {

// Windows may be made on more than one UI thread.
std::atomic<std::uint64_t> g_lastSerial{0};

// The picture as a bitmap of its pixel size: its own bitmap, or its SVG drawn (within the
// rasteriser's size bound).
std::shared_ptr<xGraphic> bitmapOf(xImage& image) {
  // The rasteriser's own result is not needed: the caller tests the returned pointer for null.
  if (!image.bitmap()) (void)rasterizeSvgImage(image);
  return image.bitmap();
}

}  // namespace

xWindowObject::xWindowObject(xWindowManager* manager, xView* rootView)
    : m_serial(++g_lastSerial), m_pManager(manager), m_pRootView(rootView) {}

xWindowObject::~xWindowObject() {
  // The receiver is unbound while the native window still exists. The surface goes next because it
  // was built on the raw pointer to that window, which must outlive it.
  if (m_pImeReceiver != nullptr) m_pImeReceiver->unbind();
  m_pSurface.reset();
  m_pNative.reset();
}

bool xWindowObject::createNativeWindow(std::uintptr_t parent, const std::string& className) {
  // A repeated call succeeds without looking at its arguments: the parent and class of the first
  // successful call stay.
  if (m_pNative != nullptr) return true;
  xPlatform::Backend* backend = xPlatform::currentBackend();
  if (backend == nullptr) return false;
  m_parentHandle = parent;
  // Cleared before the flags are copied into the parameters, so a window without a parent is made
  // without this bit.
  if (parent == 0) m_flags &= ~0x40u;
  xPlatform::WindowParams params;
  params.parent = parent;
  params.className = className;
  params.flags = m_flags;
  params.rect = m_rectWindow;
  params.title = m_strTitle;
  params.activable = m_bActivable;
  // This object is passed as the event sink, and m_pNative is set only after the call returns: a
  // handler run from inside it still finds no native window and a handle of 0.
  m_pNative = backend->createWindow(params, *this);
  if (m_pNative == nullptr) return false;
  if (m_pSurface == nullptr) m_pSurface = std::make_unique<xWin32WinDC>(m_pNative.get());
  return true;
}

void xWindowObject::setWindowRect(const xRect& rect) {
  if (m_pNative == nullptr || getHandle() == 0 || rect.isEmpty()) return;
  // With no change of size there is nothing for the size handling to react to, so the root is laid
  // out directly, in client coordinates: a window 400 by 300 at (100, 50) gives its root 400 by
  // 300 at (0, 0).
  if (m_pNative->rect() == rect) {
    m_rectWindow = rect;
    if (m_pRootView != nullptr) m_pManager->layoutViewInBoundRect(m_pRootView, {0, 0, rect.width(), rect.height()});
    return;
  }
  // Saved and put back rather than zeroed, because setRect runs handlers inside the call: a nested
  // setWindowRect must leave the outer call its bits.
  const unsigned saved = m_permission;
  // Only what really differs is permitted. Going from (100, 50) to (120, 50) at the same size sets
  // the move bit alone, so the guard still refuses a size change.
  if (rect.topLeft() != m_pNative->rect().topLeft()) m_permission |= xPlatform::kRectMove;
  if (rect.size() != m_pNative->rect().size()) m_permission |= xPlatform::kRectSize;
  m_pNative->setRect(rect);
  m_permission = saved;
}

void xWindowObject::release() {
  // Deleting it directly would leave the manager (and a handler running now) holding it.
  if (m_pManager != nullptr) {
    m_pManager->destroyWindowObject(this);
  } else {
    delete this;
  }
}

bool xWindowObject::show(int flags) {
  if (m_pNative == nullptr || getHandle() == 0) return false;
  // Read before raising, which may itself change the native state; the choice of command below
  // depends on how the window was at the start.
  const bool wasVisible = m_pNative->state() != xPlatform::WindowState::Hidden;
  // Hiding wins over every other flag given with it.
  if ((flags & xShowHide) != 0) {
    m_state &= ~xWindowVisible;
    return m_pNative->show(ShowCommand::Hide);
  }
  m_state |= xWindowVisible;
  const bool activate = (flags & xShowActivate) != 0;
  if ((flags & xShowToTop) != 0) {
    m_pNative->raise((m_flags & 0x1000) != 0, activate && m_bActivable);
    // Taking the activation runs handlers (the window losing it tells its hovered view the mouse
    // left): one that hid or closed the root or took this window away ends the show. Taken inside
    // a handler, the object lives on until the next window event.
    if (m_bDetached || (m_state & xWindowVisible) == 0) return false;
  }
  // The first match decides, so minimizing beats raising when both come with activation. With
  // flags 0, a hidden activable window gets Show and a visible one ShowNoActivate. The activate
  // flag alone on a visible window falls through to ShowAsIs.
  ShowCommand command;
  if (activate && (flags & xShowMinimize) != 0) {
    command = ShowCommand::ShowMinimized;
  } else if (activate && (flags & xShowToTop) != 0) {
    command = ShowCommand::ShowNormal;
  } else if (!activate && (flags & xShowMinimize) != 0) {
    command = ShowCommand::ShowMinimizedNoActivate;
  } else if (!activate && (flags & xShowRestore) != 0) {
    command = ShowCommand::Restore;
  } else if (!wasVisible) {
    command = m_bActivable ? ShowCommand::Show : ShowCommand::ShowNoActivate;
  } else {
    command = (flags == 0 || (flags & xShowToTop) != 0) ? ShowCommand::ShowNoActivate : ShowCommand::ShowAsIs;
  }
  return m_pNative->show(command);
}

// The rectangle only decides whether to paint at all; what gets painted is the paint list.
bool xWindowObject::redraw(const xRect& rect) {
  if (m_pNative == nullptr || getHandle() == 0 || rect.isEmpty()) return false;
  // No system paint message here: the window paints and presents at once.
  paintNow();
  return true;
}

void xWindowObject::paintNow() {
  if (m_pSurface == nullptr || !m_pSurface->hasBackBuffer()) {
    m_paintList.clear();
    return;
  }
  m_pSurface->beginPaint();
  // Painting a view may change the list, which would upset a loop over the member itself. The copy
  // points to the same entries, so one invalidated meanwhile is still skipped.
  const auto paintList = m_paintList;
  for (const auto& entry : paintList) {
    if (!entry->valid || entry->view == nullptr) continue;
    paintView(entry->view, m_pSurface.get(), entry->region);
    // Tested again because painting may have cleared the entry's view.
    if (entry->view != nullptr) entry->view->m_asyncListType &= ~xInRedrawList;
  }
  m_paintList.clear();
  if ((m_flags & 0x20) != 0) {
    // Only where this paint touched the surface.
    const xRegion touched = m_pSurface->dirtyRegion();
    m_pSurface->setClipRegion(touched, false);
    // The surface is kept between paints, so the line width is put back after the outline.
    const int lineWidth = m_pSurface->getLineWidth();
    m_pSurface->setLineWidth(1);
    m_pSurface->drawRect({0, 0, m_pSurface->width() - 1, m_pSurface->height() - 1}, xWindowManager::outlineColor());
    m_pSurface->setLineWidth(lineWidth);
  }
  m_pSurface->present();
  m_pSurface->endPaint();
}

// The native window is only hidden here and goes with the destructor, so the handle stays valid
// after closing.
void xWindowObject::close() {
  reset();
  xNativeWindow::close();
  if (m_pNative != nullptr) m_pNative->show(ShowCommand::Hide);
  m_state &= ~xWindowVisible;
}

// For views that are closed or destroyed. Hiding a view calls the base version directly instead,
// so that the root and focus pointers survive it.
void xWindowObject::forgetView(xView* view) {
  xNativeWindow::forgetView(view);
  if (m_pRootView == view) m_pRootView = nullptr;
  if (m_pFocusView == view) m_pFocusView = nullptr;
}

bool xWindowObject::setTitle(const std::string& title) {
  xNativeWindow::setTitle(title);
  return m_pNative != nullptr && m_pNative->setTitle(title);
}

bool xWindowObject::getParentWindowRect(xRect& rect) const {
  return m_pNative != nullptr && m_pNative->parentRect(rect);
}

std::uintptr_t xWindowObject::getHandle() const { return m_pNative != nullptr ? m_pNative->nativeHandle() : 0; }

int xWindowObject::getState() const {
  if (m_pNative == nullptr || getHandle() == 0) return 0;
  return static_cast<int>(m_pNative->state());
}

void xWindowObject::updateCapture() {
  // Capture lasts only while the pressed view asks to track the mouse beyond the window, so this
  // must run again whenever the pressed view changes. The platform is called only when the answer
  // differs from the last one.
  const bool wanted = m_pPressedView != nullptr && m_pPressedView->m_bMouseTrackScreenArea;
  if (wanted == m_bCapture) return;
  m_bCapture = wanted;
  if (m_pNative != nullptr) m_pNative->setCapture(wanted);
}

bool xWindowObject::setCursorFromResource(const std::string& id) {
  if (m_pNative == nullptr || getHandle() == 0 || m_pManager == nullptr) return false;
  xImage image;
  if (!m_pManager->loadImage(id, image, m_scale)) {
    xLog(xLogError, "setCursorFromResource %s: no such picture", id.c_str());
    return false;
  }
  const std::shared_ptr<xGraphic> bitmap = bitmapOf(image);
  if (!bitmap) return false;
  cairo_surface_t* surface = bitmap->surface();
  // These pixels are not copied here: they point into the cairo surface, which the local shared
  // pointer keeps alive until the platform call returns. The stride is in bytes and may exceed
  // four times the width, so rows must be stepped by it.
  xScreenPixels pixels;
  pixels.data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
  pixels.width = cairo_image_surface_get_width(surface);
  pixels.height = cairo_image_surface_get_height(surface);
  pixels.stride = cairo_image_surface_get_stride(surface);
  return m_pNative->setCursorFromImage(pixels, xPoint{0, 0});
}

bool xWindowObject::setCursorFromFile(const std::string& path) {
  return m_pNative != nullptr && m_pNative->setCursorFromFile(path);
}

bool xWindowObject::setCursorKind(int kind) {
  // Kind 0 leaves the cursor as it is and reports false; a kind other than the two named below
  // gets the arrow.
  if (kind == 0 || m_pNative == nullptr) return false;
  const auto shape = kind == xCursorHand      ? xPlatform::CursorShape::Hand
                     : kind == xCursorSizeAll ? xPlatform::CursorShape::SizeAll
                                              : xPlatform::CursorShape::Arrow;
  return m_pNative->setCursor(shape);
}

bool xWindowObject::setArrowCursor() {
  return m_pNative != nullptr && m_pNative->setCursor(xPlatform::CursorShape::Arrow);
}

bool xWindowObject::enableIme(bool on) { return m_pNative != nullptr && m_pNative->enableIme(on); }
