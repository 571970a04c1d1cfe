// One shown root view's window: what the window manager keeps for it (root view, focus view,
// rectangle, scale, layer), its redraw bookkeeping, and the native window of the platform seam
// whose events it turns into view events, one handler per event.
//
// Moves and sizes happen only through the toolkit (setWindowRect), the system move started from
// the drag area, or a master's move: the guard (onRectChanging) refuses any other. The object is
// never deleted inside one of its own handlers: the window manager defers it. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "xwindow/platform/native_window.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowRedrawRegion.h"

class CImeInputReceiver;
struct xImeInput;
class xWindowManager;
struct xMouseEvent;

// State bits of xWindowObject::m_state.
enum xWindowStateBits : int {
  xWindowVisible = 1,
  xWindowHasMaster = 2,
  xWindowInList = 4,
};

// Follower bits (xWindowObject::m_followerBits), set by the application.
enum xFollowerBits : int {
  xMovesFollowers = 2,
  xFollowsMaster = 4,
};

class xWindowObject : public xWindowRedrawRegion, public xNativeWindow, public xPlatform::WindowEventSink {
 public:
  xWindowObject(xWindowManager* manager, xView* rootView);
  // Unbinds the IME receiver and destroys the native window.
  ~xWindowObject() override;

  // Makes the native window unless there is one: at the window rectangle, under `parent` (its
  // master for placement, following and the guard), class "Win32_Win_Obj" unless named. Makes
  // the drawing surface. False when the platform refused.
  bool createNativeWindow(std::uintptr_t parent, const std::string& className = std::string());
  // Moves and sizes the window; its move and size handling runs inside the call. The same
  // rectangle only lays the root view out again.
  virtual void setWindowRect(const xRect& rect);
  // The object goes: through its window manager, which forgets it and deletes it at once or,
  // inside one of its handlers, at the next window event; without a manager it is deleted here.
  // Made with new only; not to be used after the call.
  virtual void release();

  // ---- xNativeWindow ----
  // False, and the native window neither shown nor made active, when a handler that raising it
  // runs (its activation) hid or closed the root or took this window away.
  bool show(int flags) override;
  bool redraw(const xRect& rect) override;
  void close() override;
  void forgetView(xView* view) override;
  bool setTitle(const std::string& title) override;
  bool getParentWindowRect(xRect& rect) const override;
  std::uintptr_t getHandle() const override;
  int getState() const override;
  xView* getRootView() override { return m_pRootView; }
  void updateCapture() override;
  bool setCursorFromResource(const std::string& id) override;
  bool setCursorFromFile(const std::string& path) override;
  bool setCursorKind(int kind) override;
  bool setArrowCursor() override;

  bool enableIme(bool on);
  xPlatform::NativeWindow* native() const { return m_pNative.get(); }
  std::uintptr_t parentHandle() const { return m_parentHandle; }

  // Paints the paint list into the surface and presents it.
  void paintNow();
  // True while the point (window pixels) is in the drag area: no mouse-accepting view there, and
  // the whole window drags or the drag view holds the point.
  bool isInDragArea(const xPoint& point);

  // ---- Native events (xPlatform::WindowEventSink) ----
  void onMouseMove(const xPlatform::MouseInput& input) override;
  void onMouseDown(const xPlatform::MouseInput& input) override;
  void onMouseUp(const xPlatform::MouseInput& input) override;
  void onDoubleClick(const xPlatform::MouseInput& input) override;
  void onMouseWheel(const xPlatform::MouseInput& input, int delta) override;
  void onMouseLeave() override;
  bool onKeyDown(const xPlatform::KeyInput& input) override;
  bool onKeyUp(const xPlatform::KeyInput& input) override;
  void onChar(char16_t unit) override;
  void onImeStartComposition() override;
  void onImeComposition(const std::u16string& text, int caret) override;
  void onImeResult(const std::u16string& text) override;
  void onImeEndComposition() override;
  void onActivate(bool active) override;
  unsigned onRectChanging(const xRect& from, const xRect& to) override;
  void onMove(const xPoint& topLeft) override;
  void onSize(xPlatform::SizeKind kind, const xPoint& size) override;
  void onSystemMoveStart() override;
  void onSystemMoveEnd() override;
  void onPaint() override;
  void onDisplayChange() override;
  void onCloseRequest() override;
  void onDestroyed() override;

  // ---- What the window manager keeps ----
  // Never the same for two windows of the process (the first is 1): it tells this window from a
  // later one made at its address once it is freed.
  const std::uint64_t m_serial;
  xWindowManager* m_pManager;
  xView* m_pRootView;
  xView* m_pFocusView = nullptr;
  xRect m_rectWindow;  // screen pixels
  float m_scale = 1.0f;
  bool m_bOverlap = true;
  bool m_bActivable = true;
  int m_state = 0;  // xWindowStateBits
  int m_layer = 20;
  int m_followerBits = 0;
  CImeInputReceiver* m_pImeReceiver = nullptr;
  // Set once the window manager let it go: its handlers do nothing until it is deleted.
  bool m_bDetached = false;

 private:
  // Counts the handlers running, so the manager defers deleting the object.
  class HandlerScope;

  // Hands characters and composition on to the bound receiver, when there is one.
  void toImeReceiver(const xImeInput& input);
  // The manager holds an input block (xWindowManager::blockInput).
  bool inputBlocked() const;
  // Mouse routing, client pixels: the topmost view under the point that accepts (respectively
  // tracks) the mouse, is on screen and enabled.
  xView* hitTestAcceptable(const xPoint& point);
  xView* hitTestTrackable(const xPoint& point);
  void enterChain(xView* target, const xPoint& point);
  void leaveChain(xView* view, const xPoint& point);
  void updateHover(const xPoint& point);
  void moveFollowers(int dx, int dy);
  bool movePermitted() const;
  bool sizePermitted() const;

  std::unique_ptr<xPlatform::NativeWindow> m_pNative;
  std::uintptr_t m_parentHandle = 0;
  unsigned m_permission = 0;  // xPlatform::RectChange bits of the toolkit's own move or size
  bool m_bInMove = false;
  xPoint m_savedSize{-1, -1};
  bool m_bMovingFollowers = false;
  bool m_bMinimized = false;
};
