/*
 * Plays the part of a native window in memory. The recorded seam calls share a pattern: fail once
 * handle_ is 0, record a line, then do their work and tell the sink or the desktop. Scripted
 * events enter below that layer, through changeRect(), setMinimized(), endSystemMove() and
 * destroyFromOutside(), so they reach the sink without a recorded call. The desktop decides about
 * activation and capture, while the window keeps its own visibility, rectangle and minimised
 * state.
 */
#include "xwindow/platform/headless/headless_window.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "xwindow/platform/headless/headless_desktop.h"

namespace xPlatform {

namespace {

const char* showCommandName(ShowCommand command) {
  switch (command) {
    case ShowCommand::Hide: return "Hide";
    case ShowCommand::Show: return "Show";
    case ShowCommand::ShowNormal: return "ShowNormal";
    case ShowCommand::Restore: return "Restore";
    case ShowCommand::ShowNoActivate: return "ShowNoActivate";
    case ShowCommand::ShowAsIs: return "ShowAsIs";
    case ShowCommand::ShowMinimized: return "ShowMinimized";
    case ShowCommand::ShowMinimizedNoActivate: return "ShowMinimizedNoActivate";
  }
  return "?";
}

const char* cursorShapeName(CursorShape shape) {
  switch (shape) {
    case CursorShape::Arrow: return "Arrow";
    case CursorShape::Hand: return "Hand";
    case CursorShape::SizeAll: return "SizeAll";
  }
  return "?";
}

}  // namespace

std::string rectText(const xRect& rect) {
  return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " + std::to_string(rect.right) + " " +
         std::to_string(rect.bottom);
}

// Yields an empty 0 x 0 image for null data or a size that is not positive.
HeadlessImage HeadlessImage::copyOf(const xScreenPixels& source) {
  HeadlessImage image;
  if (source.data == nullptr || source.width <= 0 || source.height <= 0) return image;
  image.width = source.width;
  image.height = source.height;
  image.pixels.resize(static_cast<std::size_t>(source.width) * source.height);
  const auto* row = reinterpret_cast<const unsigned char*>(source.data);
  // The stride counts bytes while pixels is indexed in 32-bit units: at width 3 and stride 16, row
  // 1 starts 16 bytes into the source, and its 12 bytes land at index 3. The padding is left out.
  for (int y = 0; y < source.height; ++y, row += source.stride) {
    std::memcpy(&image.pixels[static_cast<std::size_t>(y) * source.width], row,
                static_cast<std::size_t>(source.width) * sizeof(std::uint32_t));
  }
  return image;
}

HeadlessWindow::HeadlessWindow(std::shared_ptr<HeadlessDesktop> desktop, const WindowParams& params,
                               WindowEventSink& sink)
    : desktop_(std::move(desktop)), params_(params), sink_(sink), rect_(params.rect), title_(params.title) {
  handle_ = desktop_->addWindow(*this);
  topMost_ = (params.flags & kWindowTopMost) != 0;
  // Looked up once, here: a class icon registered later does not reach this window.
  const auto classIcon = desktop_->classIcons.find(params.className.empty() ? "Win32_Win_Obj" : params.className);
  if (classIcon != desktop_->classIcons.end()) icon_ = classIcon->second;
}

HeadlessWindow::~HeadlessWindow() { leaveDesktop(); }

// Does nothing the second time, as when the destructor follows destroyFromOutside(). The handle is
// cleared last because removeWindow() needs it to find the entries.
void HeadlessWindow::leaveDesktop() {
  if (handle_ == 0) return;
  visible_ = false;
  desktop_->removeWindow(*this);
  handle_ = 0;
}

bool HeadlessWindow::presentPixels(const xScreenPixels& pixels, const xRect& dirty) {
  // Checked before record(), so a rejected frame leaves no line in calls().
  if (handle_ == 0 || pixels.data == nullptr || pixels.width <= 0 || pixels.height <= 0) return false;
  record("present " + rectText(dirty));
  presents_.push_back({dirty, HeadlessImage::copyOf(pixels)});
  return true;
}

bool HeadlessWindow::show(ShowCommand command) {
  if (handle_ == 0) return false;
  record(std::string("show ") + showCommandName(command));
  if (command == ShowCommand::Hide) {
    // Hiding a hidden window is recorded but has no other effect.
    if (visible_) {
      visible_ = false;
      desktop_->windowHidden(*this);
    }
    return true;
  }
  // Set first, because the desktop refuses to activate a hidden window.
  visible_ = true;
  bool activates = false;
  switch (command) {
    case ShowCommand::Show:
      activates = true;
      break;
    case ShowCommand::ShowNormal:
    case ShowCommand::Restore:
      setMinimized(false);
      activates = true;
      break;
    case ShowCommand::ShowNoActivate:
      setMinimized(false);
      break;
    case ShowCommand::ShowMinimized:
      setMinimized(true);
      activates = true;
      break;
    case ShowCommand::ShowMinimizedNoActivate:
      setMinimized(true);
      break;
    case ShowCommand::ShowAsIs:
    case ShowCommand::Hide:
      break;
  }
  if (activates) desktop_->activate(*this);
  // True even when the desktop refused the activation.
  return true;
}

bool HeadlessWindow::raise(bool topMost, bool activate) {
  if (handle_ == 0) return false;
  record(std::string("raise ") + (topMost ? "top-most" : "not-top-most") + (activate ? " activate" : ""));
  topMost_ = topMost;
  if (activate) desktop_->activate(*this);
  return true;
}

bool HeadlessWindow::activate() {
  if (handle_ == 0) return false;
  record("activate");
  return desktop_->activate(*this);
}

bool HeadlessWindow::setRect(const xRect& rect) {
  if (handle_ == 0) return false;
  record("setRect " + rectText(rect));
  // An empty rectangle is recorded before it is refused. Otherwise the result is true, even if the
  // sink vetoes the change.
  if (rect.isEmpty()) return false;
  changeRect(rect);
  return true;
}

// Works out whether position, size or both differ, lets the sink veto either through the returned
// bits, and stores the result before sending events. With 0 0 10 10 going to 5 5 25 25 and only
// kRectMove allowed, the window ends at 5 5 15 15 and onSize is not sent.
void HeadlessWindow::changeRect(const xRect& to) {
  const unsigned wanted = (to.topLeft() != rect_.topLeft() ? kRectMove : 0u) | (to.size() != rect_.size() ? kRectSize : 0u);
  if (wanted == kRectNoChange) return;
  const unsigned allowed = sink_.onRectChanging(rect_, to) & wanted;
  xRect next = rect_;
  if ((allowed & kRectMove) != 0) next = next.offsetBy(to.left - next.left, to.top - next.top);
  if ((allowed & kRectSize) != 0) next.setSize(to.size());
  const bool moved = next.topLeft() != rect_.topLeft();
  const bool sized = next.size() != rect_.size();
  rect_ = next;
  if (moved) sink_.onMove(rect_.topLeft());
  // A minimised window hears its new size when it is restored.
  if (sized && !minimized_ && handle_ != 0) sink_.onSize(SizeKind::Restored, rect_.size());
}

// Sends onSize only on a real change. Restoring reports the size in rect_, which may have changed
// while minimised.
void HeadlessWindow::setMinimized(bool minimized) {
  if (minimized_ == minimized) return;
  minimized_ = minimized;
  if (minimized) {
    sink_.onSize(SizeKind::Minimized, {0, 0});
  } else {
    sink_.onSize(SizeKind::Restored, rect_.size());
  }
}

void HeadlessWindow::endSystemMove() {
  if (!inSystemMove_) return;
  inSystemMove_ = false;
  sink_.onSystemMoveEnd();
}

void HeadlessWindow::destroyFromOutside() {
  if (handle_ == 0) return;
  // An unfinished move ends without onSystemMoveEnd.
  inSystemMove_ = false;
  // Leaves first, so that a sink calling back from onDestroyed finds the handle already 0.
  leaveDesktop();
  sink_.onDestroyed();
}

bool HeadlessWindow::parentRect(xRect& rect) const {
  if (handle_ == 0) return false;
  // A handle of 0 or of a destroyed parent finds nothing, as handles start at 1; rect is then left
  // untouched.
  const HeadlessWindow* parent = desktop_->window(params_.parent);
  if (parent == nullptr) return false;
  rect = parent->rect();
  return true;
}

WindowState HeadlessWindow::state() const {
  // Tested first, so a hidden minimised window reports Minimized.
  if (minimized_) return WindowState::Minimized;
  return visible_ ? WindowState::Shown : WindowState::Hidden;
}

bool HeadlessWindow::setTitle(const std::string& title) {
  if (handle_ == 0) return false;
  record("setTitle " + title);
  title_ = title;
  return true;
}

bool HeadlessWindow::setIcon(const xScreenPixels& icon) {
  if (handle_ == 0) return false;
  record("setIcon " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
  icon_ = HeadlessImage::copyOf(icon);
  return true;
}

bool HeadlessWindow::setCursor(CursorShape shape) {
  if (handle_ == 0) return false;
  record(std::string("setCursor ") + cursorShapeName(shape));
  cursor_ = shape;
  // The file and the picture are cleared so that neither outlives the switch to a shape.
  cursorFile_.clear();
  cursorImage_ = {};
  return true;
}

bool HeadlessWindow::setCursorFromFile(const std::string& path) {
  if (handle_ == 0) return false;
  record("setCursorFromFile " + path);
  // As a window system would load it: no file, no cursor.
  std::error_code error;
  // The error_code overload reports failure without throwing. A refused path leaves the previous
  // cursor in place.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  cursorFile_ = path;
  cursorImage_ = {};
  return true;
}

bool HeadlessWindow::setCursorFromImage(const xScreenPixels& image, const xPoint& hotSpot) {
  if (handle_ == 0) return false;
  record("setCursorFromImage " + std::to_string(image.width) + "x" + std::to_string(image.height) + " at " +
         std::to_string(hotSpot.x) + " " + std::to_string(hotSpot.y));
  if (!cursorImageFits(image, hotSpot)) return false;
  cursorImage_ = HeadlessImage::copyOf(image);
  cursorHotSpot_ = hotSpot;
  cursorFile_.clear();
  return true;
}

bool HeadlessWindow::setCapture(bool on) {
  if (handle_ == 0) return false;
  record(std::string("setCapture ") + (on ? "on" : "off"));
  desktop_->setCapture(*this, on);
  return true;
}

bool HeadlessWindow::beginSystemMove() {
  if (handle_ == 0) return false;
  record("beginSystemMove");
  // A repeated call is recorded but does not send onSystemMoveStart again.
  if (inSystemMove_) return true;
  inSystemMove_ = true;
  sink_.onSystemMoveStart();
  return true;
}

bool HeadlessWindow::enableIme(bool on) {
  if (handle_ == 0) return false;
  record(std::string("enableIme ") + (on ? "on" : "off"));
  imeEnabled_ = on;
  return true;
}

// Has no state to change; the recorded line is its only effect.
bool HeadlessWindow::resetIme() {
  if (handle_ == 0) return false;
  record("resetIme");
  return true;
}

bool HeadlessWindow::setImeSpot(const xPoint& point) {
  if (handle_ == 0) return false;
  record("setImeSpot " + std::to_string(point.x) + " " + std::to_string(point.y));
  imeSpot_ = point;
  return true;
}

// The handle check matters because the desktop uses 0 for no active window, which would match a
// destroyed one.
bool HeadlessWindow::isActive() const { return handle_ != 0 && desktop_->activeWindow() == handle_; }

bool HeadlessWindow::hasCapture() const { return handle_ != 0 && desktop_->captureWindow() == handle_; }

}  // namespace xPlatform
