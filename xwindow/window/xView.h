// The view: every visible element of the toolkit is an xView, a node of a view tree with its own
// layout parameters (LayoutParams), its parameters for its parent (LayoutParamsInParent), a
// rectangle in the pixels of its native window, a background, an optional style, a chain of
// handlers and three signals. A view without a parent is a root view; only a root view owns a
// native window, and its RootLayoutParams place that window on a monitor.
//
// Sizes are logical units, turned into pixels with the view's scale (getScale): the scale of the
// monitor its root view is on, int(value x scale + 0.5) per term.
//
// A view takes the current window manager when it is made (none while there is none: then it
// measures at scale 1, loads no layout and dispatches nothing). UI thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "xwindow/kernel/xdrawable.h"
#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xViewEvent.h"
#include "xwindow/window/xViewTree.h"
#include "xwindow/window/xXmlLoader.h"

class xPainter;
class xStyle;
class xViewHandler;
class xViewInterface;
class xWindowObject;

// Scales closer than this are the same scale.
inline constexpr float xScaleEpsilon = 0.00001f;

enum xVisibility : int {
  xInvisible = 0,
  xVisible = 1,
  xGone = 2,  // takes no space in its layout
};

// Which of the window manager's lists hold the view (bits of xView::m_asyncListType).
enum xAsyncListType : int {
  xInRelayoutList = 1,
  xInRedrawList = 2,
  xInDeleteList = 4,
};

class xView : public xXmlLoader, public xViewTree, public LayoutParams {
 public:
  xView();
  // Unlinks a view still in a tree, deletes its children (warning for those not closed), its
  // parameters in the parent and its handlers; never its style. A view that is not closed is
  // closed first (see operator delete); one closed with an ancestor and deleted before it only
  // leaves its parent, which lays nothing out.
  ~xView() override;

  // Views are made with new and go with delete, which marks the view as being destroyed and closes
  // a view that is not closed as close() would, without queuing, while it is still whole: its
  // overrides and its own slots run, and a group's children are closed before its destructor
  // deletes any. A view not made with new is closed by ~xView, after its derived part is gone (so
  // a group that owns children through members is made with new).
  // A delete of a view whose deletion is already under way (by a listener told of that close) is
  // refused with a warning. Views are never made as arrays: delete[] could not close them first.
  // ~xView logs an error for a view that ends on screen without delete.
  static void operator delete(xView* view, std::destroying_delete_t);
  static void* operator new[](std::size_t) = delete;
  static void operator delete[](void*) = delete;

  // ---- Loading from layout XML ----

  // The view's loading; an xView reached as an xXmlLoader loads this way too.
  void load(pugi::xml_node element) override { loadFromXml(element); }
  // "id", then the children and the view's own attributes (as xXmlLoader::load), then the
  // parameters in the parent, then ancestors' onDescendantLoaded while attributes are left;
  // leftovers are reported ("Unknow attribute: %s of %s").
  // A group on screen announces each child as it is loaded, and a listener told that the child
  // appears may delete or close the group: the loading of this view then ends at once. An override that
  // goes on after its base's loadChildren or loadFromXml checks that the view is left (xViewWatch).
  virtual void loadFromXml(pugi::xml_node element);
  // As xXmlLoader::loadChildren, ending when the view went or was closed.
  void loadChildren(pugi::xml_node element) override;
  // The LayoutParams attributes, "background" (a colour, else an image name loaded at the first
  // scale change), "style", "focusable", "clickable", "overlap", "disable", "mouseAcceptable",
  // "mouseTrackable", "mouseTrackScreenArea", "respAreaType", then "visibility".
  void loadAttributes(pugi::xml_node element) override;
  // A handler class attached and loaded; an unknown name emits the window manager's
  // unknown-element signal.
  void loadChildElement(pugi::xml_node element) override;
  // Fills this view from the layout file `layoutName` (the part before the first ':'; its root
  // element's own tag is not looked at). False without a window manager or when the file does not
  // load, leaving the view unchanged, and when the view went or was closed while it loaded. A view with a parent
  // then gets its scale dispatched.
  bool loadLayout(const std::string& layoutName);

  // Shows a value; the default logs that it has none to show.
  virtual void showValue(const std::string& value);

  // ---- Events ----

  // Calls the hook of the event's type; false for any other type.
  virtual bool onEvent(xViewEvent& event);
  virtual bool onKeyDown(int /*keyCode*/) { return false; }
  virtual bool onKeyUp(int /*keyCode*/) { return false; }
  virtual bool onKeyLongPress(int /*keyCode*/) { return false; }
  virtual bool onMouseMove(xMouseEvent& /*event*/) { return false; }
  virtual bool onMouseEnter(xMouseEvent& /*event*/) { return false; }
  virtual bool onMouseLeave(xMouseEvent& /*event*/) { return false; }
  virtual bool onMouseWheel(xMouseWheelEvent& /*event*/) { return false; }
  virtual bool onMouseDown(xMouseEvent& /*event*/) { return false; }
  virtual bool onMouseUp(xMouseEvent& /*event*/) { return false; }
  virtual bool onMouseDoubleClick(xMouseEvent& /*event*/) { return false; }
  virtual bool onActivate(bool /*active*/) { return false; }
  virtual bool onCustomEvent(int /*value*/) { return false; }
  virtual bool onFocusChanged(bool /*focused*/) { return false; }
  virtual bool onFocusMove(xView* /*newFocus*/, xView* /*oldFocus*/) { return false; }
  virtual bool onDisplayChanged() { return false; }
  virtual void onClick() {}

  // ---- Measurement and layout ----

  // The content size of a wrap_content view, in pixels; groups compute it from their children,
  // a plain view warns and gives 0.
  virtual int wrapContentWidth();
  virtual int wrapContentHeight();
  // Places the children inside `contentRect` (window pixels); a plain view has none to place.
  virtual void layoutChildren(const xRect& /*contentRect*/) {}
  // The size of a custom-sized view: the first handler that answers, else the style; 0 when
  // neither does.
  virtual int customWidth();
  virtual int customHeight();
  // Called by setLayoutRect after m_rectLayout changed; the style's hook by default. It must not
  // change m_rectLayout.
  virtual bool onRectChanged(const xRect& oldRect);
  // Queues a relayout of the children; false when nothing was queued. Nothing is queued for a
  // plain view, nor while the tree has no native window (its window lays it out when placed).
  virtual bool relayoutContent() { return false; }

  // The scale: the monitor named by the root's RootLayoutParams when the monitor table knows it
  // (and its scale is not 0), else `defaultScale`. Measurement and margins pass 1; paddings of
  // content rectangles pass 0, so a view whose root is on no known monitor has no padding there.
  float getScale(float defaultScale);

  const xRect& getLayoutRect() const { return m_rectLayout; }
  // The layout rectangle moved to (0, 0).
  xRect getLocalRect() const;
  // The layout rectangle less the scaled paddings (getScale(0)); the same relative to the view.
  xRect getContentRect();
  xRect getLocalContentRect();
  // The layout rectangle clipped by the content rectangles of all ancestors (their paddings at
  // their root's scale, 1 when it has none); cached until the view is laid out again.
  xRect getVisibleRect();

  // The size without margins: a fixed size scaled, custom from customWidth, anything else
  // wrapContentWidth plus the scaled paddings. Likewise the height.
  int measureWidth();
  int measureHeight();
  // The measured size plus the scaled margins of that axis (each rounded on its own).
  int getOuterWidth();
  int getOuterHeight();
  // The outer size in `available` pixels: custom as customWidth (no margins), wrap_content as
  // getOuterWidth, match_parent as `available`, a fixed size as one rounding of width plus
  // margins (with a warning when it is below 1).
  int calcLayoutWidth(int available);
  int calcLayoutHeight(int available);

  // Lays the view out in `outerRect` (window pixels, margins included): the layout rectangle
  // becomes it less the scaled margins; when that changed the window manager is told,
  // onRectChanged runs, and the children are laid out in the content rectangle. Nothing without a
  // window manager.
  void setLayoutRect(const xRect& outerRect);

  // True when `point` (window pixels) lies in the response area (the content rectangle for
  // respAreaType 1, else the layout rectangle) within the visible rectangle.
  bool hitTest(const xPoint& point);

  // ---- On screen ----

  // Shows the view (flags: 1 bring its window to the top, 2 activate it); a root view gets its
  // window made. A view that was gone has its parent lay it out again. False when a listener told
  // that it appears closed, hid or deleted it, or a handler that making, laying out or showing the
  // window runs (its activation, for a root on screen already too) closed or hid it or took its
  // window; such handlers must not delete views or close one in a group other than below their
  // own view (see xWindowManager::attachWindow).
  bool show(int flags = 0);
  // Hides the view: gone (takes no space) or invisible. False when a listener told that it
  // disappears showed it again.
  bool hide(bool gone = false);
  // Closes the view and queues it for deletion on the UI thread.
  void close();
  // Repaints the visible rectangle: with the views above it, or the view alone.
  void invalidate(bool withViewsAbove = true);
  void redrawRect(const xRect& rect, bool withViewsAbove = true);

  // ---- Focus ----

  // Focus queries against the active window's focus view (and the manager's current one).
  bool isFocused();
  bool hasFocus();
  bool isFocusWithin();
  bool hasFocusWithin();
  // Directions 1, 3, 5 forward, 2, 4 backward: focuses the first focusable view of the subtree,
  // else getDefaultFocusView. False for another direction or a target that cannot take it.
  virtual bool moveFocus(int direction);
  virtual xView* getDefaultFocusView() { return this; }
  // When the focus of the root's window lies in this subtree it moves to the nearest ancestor
  // that can take it (or none); true when it was there.
  bool dropFocusFromSubtree();

  // ---- Relayout ----

  // Queues what this view's change needs: the outermost wrap_content ancestor's bound, else a
  // redraw of the view alone. Nothing for a closed view or one without a root window.
  virtual void requestRelayout();
  // Marks the chain to the outermost wrap_content ancestor and queues its bound relayout; false
  // when nothing was queued.
  bool relayoutWrapContentParent();
  // Checks which monitor the root's window is on (`rect`, else the window's placement) and applies
  // a new scale to the tree when it changed. Root views only.
  void UpdateWindowScreen(const xRect& rect, bool useStoredScale = true, bool relayout = true);
  // Moves and sizes the root's window to `rect` (screen pixels); the logical rectangle becomes
  // `rect` over the window's scale ("setGeometry get dpi failed" when it is 0 or below, and it is
  // left). Root views with a window only.
  void setGeometry(const xRect& rect);

  // ---- Tree ----

  // Appends `child`, gives it its parameters in this view, lays the content out again, and sends
  // the child's subtree this view's scale (old 0) when the scale is known. False, with nothing
  // added, for a null child and for one push_child refuses (closed or being deleted among them).
  // A root child's window goes first, also when the child is refused.
  bool addChildView(xView* child);
  // A child just linked under this view: while this view is on screen and the child visible, the
  // child's subtree appears and is exposed (when it has a rectangle already). False when a listener
  // told of it deleted this view: the caller touches nothing of it then.
  bool announceChild(xView* child);
  // Unlinks and deletes every child; a child that was not closed is warned about.
  void removeAllChildren();
  // Depth first: this view, then the children in order; null when no id equals.
  xView* findViewById(const std::string& id);
  // The parameters in the parent, made on demand: by the parent's createLayoutParams (offered to
  // its checkLayout when they exist), or RootLayoutParams for a root view.
  LayoutParamsInParent* getLayoutInParent();
  // The root view's native window; null while it has none.
  xWindowObject* getHostWindow();

  // Inserts `handler` into the chain by priority and calls its onAttach. Null, a handler already
  // in a chain, or one already attached here (warned) is not inserted again.
  void attachHandler(xViewHandler* handler);

  // ---- State ----

  // Disables (or enables) the view by its own attribute; the effective state is that or the
  // parent's, and a change goes through the subtree (xWindowManager::recursiveViewDisable).
  void setDisable(bool disable);
  bool isDisabled() const { return m_bDisabled; }
  bool isVisible() const { return m_visibility == xVisible; }
  // On screen: visible, with every ancestor visible and its window shown.
  bool isAppeared() const { return m_bAppear; }

  // ---- Scale and painting ----

  // A new scale reaches the view: false for a scale of 0 or below or one within 0.00001 of the
  // old one. The background image, when the view has one by name, is loaded for the new scale
  // (unless it holds a picture and the old scale is 0).
  virtual bool onScaleChanged(float newScale, float oldScale);
  // Sends the view its current scale (old 0) when it has one, to itself alone.
  void refreshScale();
  // The style's background hook, else drawBackground over the local rectangle; true.
  virtual bool paintBackground(xPainter& painter);
  // The style's content hook; false without a style.
  virtual bool paintContent(xPainter& painter);
  // Without overlap the view replaces the pixels of `localRect` with its background (the window
  // manager's default colour when it has none); with overlap it paints its background over them.
  void drawBackground(xPainter& painter, const xRect& localRect);

  // ---- Data ----
  // Public: the window manager, the layouts and the native windows keep them with the view.

  std::string m_strId;
  std::string m_strBgImageName;  // a background given by picture name, loaded per scale
  xDrawable m_drawableBg;
  int m_focusable = -1;  // -1 auto, 0 false, 1 true
  int m_visibility = xVisible;
  int m_respAreaType = 0;  // 1: the mouse responds only inside the content rectangle

  xSignal m_signalClicked;
  xSignal m_signalAppearChanged;
  xSignal m_signalClosed;

  xRect m_rectLayout;   // window pixels
  xRect m_rectVisible;  // cache of getVisibleRect; empty while not computed
  std::unique_ptr<LayoutParamsInParent> m_pLayoutInParent;
  xWindowObject* m_pWindow = nullptr;  // a shown root view's native window
  xStyle* m_pStyle = nullptr;          // not owned
  xViewHandler* m_pHandler = nullptr;  // first of the chain, owned

  bool m_bClosed = false;
  // Its deletion has begun: a child's close never calls into it, and a second delete is refused.
  bool m_bDestroying = false;
  bool m_bAppear = false;
  // What its appear-changed listeners were told last: they hear only changes of it.
  bool m_bToldAppear = false;
  bool m_bDisabled = false;  // effective: the own attribute or an ancestor's
  // Relayout marks.
  bool m_bContentRelayout = false;
  bool m_bBoundRelayout = false;
  bool m_bRedrawWholeContent = false;
  bool m_bBoundChainMark = false;  // on a chain a pending bound relayout will lay out
  int m_asyncListType = 0;          // xAsyncListType bits

  bool m_bRedrawOnFocus = true;
  bool m_bClickable = false;
  bool m_bOverlap = true;  // from the window manager's default
  bool m_bMouseAcceptable = false;
  bool m_bMouseTrackable = false;
  bool m_bMouseInside = false;
  bool m_bMouseTrackScreenArea = false;
  bool m_bDisable = false;  // the view's own attribute

 private:
  // The first handler's answer to `hook`, else the style's; 0 when neither answers.
  int customSize(bool (xViewInterface::*hook)(xView*, int&));
  // The paddings scaled by `scale`, as a rectangle of four insets.
  xRect scaledPaddings(float scale) const;
  // Clears the cached visible rectangles of the view and its subtree.
  void forgetVisibleRects();
  // The close of a view deleted before it was closed: as close(), without queuing.
  void closeOnDeletion();
};

// The registered creator of "xView".
xView* createPlainView();
