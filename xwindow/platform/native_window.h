// The toolkit's platform seam, window half: the native window a backend makes for a root view,
// and the one interface (WindowEventSink) through which that window's input and state changes
// reach the layer above, which implements it once per window.
//
// Rules every backend keeps:
// - UI thread only, for the windows and for the sink calls.
// - Windows have no system frame: the window rectangle (screen pixels) is the client area.
//   Mouse points and the IME spot are client pixels: (0, 0) is the window's top-left corner.
// - Input and changes that come from outside (the user, the window system) arrive through the UI
//   thread's loop: each is one NativeEvent (backend.h) whose dispatch calls the sink, so at most
//   one toolkit message runs between two of them. Only these calls deliver events before they
//   return, as a window system sends its messages inside the call: setRect, show, raise,
//   activate, beginSystemMove and destruction (see each). Creation delivers nothing.
// - An event whose window has been destroyed by the time it is dispatched is dropped.
// - The layer above never destroys a NativeWindow inside a sink call: it defers the destruction
//   until the call has returned.
// - Destroying a NativeWindow destroys its native window without calling its sink. When it was
//   the active window, the window the desktop activates next hears onActivate(true) inside the
//   destruction.
// - After onDestroyed the object has no handle: nativeHandle() is 0, every operation does nothing
//   and returns false, and the sink is called no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xscreen_window.h"

namespace xPlatform {

// The flag word of a window, fixed at creation.
enum WindowFlags : unsigned {
  kWindowMinimizeBox = 0x01,   // the window system may offer to minimise it
  kWindowDragsByBody = 0x10,   // the layer above drags it from anywhere (nothing for the backend)
  kWindowToolkitFrame = 0x20,  // resizable, frame drawn by the toolkit; a top-level window whatever
                               // 0x40 and 0x80 say
  kWindowChild = 0x40,         // with a parent: a child inside the parent, `rect` in its client
                               // pixels; ignored without a parent
  kWindowPopup = 0x80,         // a pop-up (menus, tips, boxes) rather than an ordinary window
  kWindowExtraStyle = 0x400,   // carried, means nothing here
  kWindowLayered = 0x800,      // per-pixel alpha: presents show the buffer's alpha
  kWindowTopMost = 0x1000,     // starts top-most (above every window that is not); raise() sets
                               // or ends it later
};

inline constexpr unsigned kDefaultWindowFlags = 0x1081;

struct WindowParams {
  std::uintptr_t parent = 0;  // the owner (or, for a child, the container); 0 for none
  std::string className;      // "" means "Win32_Win_Obj"
  unsigned flags = kDefaultWindowFlags;
  xRect rect;                 // screen pixels (a child: the parent's client pixels); may be empty
  std::string title;          // UTF-8
  bool activable = true;      // false: never becomes the active window (a click, show or
                              // activate leaves the active window as it is)
};

// How show() changes visibility, the minimised state and activation. Activation is asked of the
// desktop: a window that is not activable is never activated.
enum class ShowCommand {
  Hide,                     // hidden; when it was active, it is deactivated and the desktop
                            // activates another window
  Show,                     // shown in its current state, activated
  ShowNormal,               // shown, restored when minimised, activated
  Restore,                  // the same as ShowNormal (no window is ever maximised)
  ShowNoActivate,           // shown, restored when minimised, activation unchanged
  ShowAsIs,                 // shown in its current state, activation unchanged
  ShowMinimized,            // shown minimised, activated
  ShowMinimizedNoActivate,  // shown minimised, activation unchanged
};

// state(): one value.
enum class WindowState {
  Minimized = 4,  // minimised, shown or not
  Shown = 16,     // shown and not minimised
  Hidden = 64,    // not shown (never shown yet, or hidden)
};

enum class SizeKind {
  Restored = 0,   // a new size, or back from minimised
  Minimized = 1,  // minimised: the size is 0 x 0; the window rectangle is kept
};

enum class CursorShape { Arrow, Hand, SizeAll };

// What setCursorFromImage takes: pixels of a size of at least 1 x 1 and the hot spot on them.
inline bool cursorImageFits(const xScreenPixels& image, const xPoint& hotSpot) {
  return image.data != nullptr && image.width > 0 && image.height > 0 && image.stride >= image.width * 4 &&
         hotSpot.x >= 0 && hotSpot.y >= 0 && hotSpot.x < image.width && hotSpot.y < image.height;
}

// Mouse key state (the keys held during a mouse event).
enum MouseKeys : unsigned {
  kMouseLeftButton = 0x01,
  kMouseRightButton = 0x02,
  kMouseShift = 0x04,
  kMouseControl = 0x08,
  kMouseMiddleButton = 0x10,
};

// Modifier keys held during a key event; the same bits as hot-key modifiers.
enum KeyModifiers : unsigned {
  kModShift = 0x1,
  kModControl = 0x2,
  kModAlt = 0x4,
  kModWin = 0x8,
};

inline constexpr int kWheelNotch = 120;  // one wheel step; down is negative
inline constexpr std::size_t kImeMaxUnits = 256;  // the longest composition or result text

struct MouseInput {
  xPoint point;       // client pixels; outside the window only while it holds the capture
  unsigned keys = 0;  // MouseKeys
};

struct KeyInput {
  int virtualKey = 0;      // Windows virtual-key code (virtual_keys.h); backends translate
  unsigned modifiers = 0;  // KeyModifiers
  bool repeat = false;     // key-down only: the key was down already (auto-repeat)
};

// What onRectChanging lets happen.
enum RectChange : unsigned {
  kRectNoChange = 0,
  kRectMove = 0x1,
  kRectSize = 0x2,
};

// The layer above's side of one native window. Every call comes on the UI thread, from the
// dispatch of a native event or from inside a call listed in the header comment.
class WindowEventSink {
 public:
  virtual ~WindowEventSink() = default;

  // Mouse: only the left button presses; the others arrive as key state.
  virtual void onMouseMove(const MouseInput& input) = 0;
  virtual void onMouseDown(const MouseInput& input) = 0;
  virtual void onMouseUp(const MouseInput& input) = 0;
  // A second press close in time and place to the first, in place of its down.
  virtual void onDoubleClick(const MouseInput& input) = 0;
  // `delta`: multiples of kWheelNotch, positive away from the user.
  virtual void onMouseWheel(const MouseInput& input, int delta) = 0;
  // The pointer has left the window.
  virtual void onMouseLeave() = 0;

  // Keys of the window that has the keyboard focus. True: handled; for a key-down no characters
  // follow. A key the input method took arrives as the virtual key VK_PROCESSKEY (229).
  virtual bool onKeyDown(const KeyInput& input) = 0;
  virtual bool onKeyUp(const KeyInput& input) = 0;
  // One UTF-16 unit of the text a key-down produced when onKeyDown returned false, or of text
  // the input method commits without composing; a surrogate pair is two calls.
  virtual void onChar(char16_t unit) = 0;

  // Input-method composition. Texts are UTF-16, at most kImeMaxUnits units.
  virtual void onImeStartComposition() = 0;
  // The text being composed and the caret in it (UTF-16 units; -1 when there is none). An empty
  // text with caret -1: the input method dropped the composition.
  virtual void onImeComposition(const std::u16string& text, int caret) = 0;
  // The committed text; onImeEndComposition follows when the composition ends with it.
  virtual void onImeResult(const std::u16string& text) = 0;
  virtual void onImeEndComposition() = 0;

  // The window became the active window (true) or stopped being it (false). The one losing it
  // hears first.
  virtual void onActivate(bool active) = 0;

  // Before the window is moved or sized, by setRect or by the window system: answers the parts
  // that may happen (RectChange bits); the others are kept. A backend that cannot refuse a change
  // the window system has made already reports it without asking.
  virtual unsigned onRectChanging(const xRect& from, const xRect& to) = 0;
  // The window's top-left corner moved to `topLeft` (screen pixels).
  virtual void onMove(const xPoint& topLeft) = 0;
  // The client size changed, or the window was minimised (0 x 0) or restored.
  virtual void onSize(SizeKind kind, const xPoint& size) = 0;
  // The user drags the window by the window system's own move (beginSystemMove) from start to
  // end; onMove follows it.
  virtual void onSystemMoveStart() = 0;
  virtual void onSystemMoveEnd() = 0;

  // The window system lost the window's pixels (it was uncovered or mapped): present again.
  virtual void onPaint() = 0;
  // Monitors, their areas or their DPI changed (Backend::monitors() answers anew).
  virtual void onDisplayChange() = 0;
  // The user asked the window system to close the window; it stays until the layer above acts.
  virtual void onCloseRequest() = 0;
  // The native window was destroyed from outside; the object has no handle from now on.
  virtual void onDestroyed() = 0;
};

// One native window. Made by Backend::createWindow: hidden, at its rectangle, not active, no
// capture, arrow cursor, input method off. As an xScreenWindow it is the surface's window
// (presentPixels of the buffer, dirty rectangle). Operations answer false without a handle.
class NativeWindow : public xScreenWindow {
 public:
  // Shows, hides, minimises or restores, as the command says. Inside the call: onSize when the
  // minimised state changes, then onActivate of the windows whose activation changes.
  virtual bool show(ShowCommand command) = 0;
  // Puts the window on top of the others. `topMost`: it stays above every window that is not
  // top-most, from now on; false ends that. With `activate`, as activate(). Nothing is moved.
  virtual bool raise(bool topMost, bool activate) = 0;
  // Makes the window the active (foreground) window: inside the call, onActivate(false) of the
  // one that was, then onActivate(true). False when it is hidden or not activable.
  virtual bool activate() = 0;

  // Moves and sizes the window (screen pixels; a child's in its parent's client pixels). Inside
  // the call: onRectChanging, then onMove when the position changed and onSize when the size
  // changed; on return both are done and rect() is current. The same rectangle delivers nothing.
  // False for an empty rectangle.
  virtual bool setRect(const xRect& rect) = 0;
  // The window rectangle: empty without a handle. Minimising keeps it.
  virtual xRect rect() const = 0;
  // The rectangle of the parent given at creation; false without one or when it is gone.
  virtual bool parentRect(xRect& rect) const = 0;
  virtual WindowState state() const = 0;

  // UTF-8.
  virtual bool setTitle(const std::string& title) = 0;
  // The window's icon, in the present format (premultiplied ARGB32); copied.
  virtual bool setIcon(const xScreenPixels& icon) = 0;

  // The cursor while the pointer is over the window, from now on.
  virtual bool setCursor(CursorShape shape) = 0;
  // A cursor file (.cur/.ani or a theme cursor file); false, with the cursor unchanged, when it
  // cannot be loaded.
  virtual bool setCursorFromFile(const std::string& path) = 0;
  // A cursor of the picture `image` (premultiplied ARGB32, copied; shown at its pixel size) whose
  // point is `hotSpot` (pixels of the picture). False, with the cursor unchanged, for an empty
  // picture or a hot spot outside it.
  virtual bool setCursorFromImage(const xScreenPixels& image, const xPoint& hotSpot) = 0;

  // While on, every mouse event goes to this window, wherever the pointer is; only one window
  // holds the capture, and destroying or hiding it releases it.
  virtual bool setCapture(bool on) = 0;
  // Call while handling onMouseDown: the window follows the pointer until the button is
  // released, by the window system's own move (onSystemMoveStart inside the call, onMove and
  // onSystemMoveEnd later).
  virtual bool beginSystemMove() = 0;

  // Input method for this window: on or off (off at creation: keys arrive without composition).
  virtual bool enableIme(bool on) = 0;
  // Drops the current composition without committing it.
  virtual bool resetIme() = 0;
  // Where the input method shows its candidates: the caret's left-bottom corner, client pixels.
  virtual bool setImeSpot(const xPoint& point) = 0;
};

}  // namespace xPlatform
