// The window manager: the toolkit's one object between the view trees and what lies outside them.
// Every view and handler finds it as its host window manager: the current one when it was made.
//
// Resources. Layouts and pictures are found by file name ("Settings/settings.xml",
// "progress_bar_bg#DPI.9.png") in the program's compiled table (platform::resources, the table
// handed to useTable()): resolveResourceName, which the application implements, turns the file name
// into a resource name and type; the lookup ignores ASCII case. The bytes belong to the program
// image and live for the process, so nothing is ever freed.
//
// Pictures. A bitmap name may carry "#DPI", which becomes the variant for the display scale
// ("#DPI_100", "#DPI_125", "#DPI_150", "#DPI_200"), and gets the image-name prefix in front. A
// name containing ".svg" goes to the SVG layer first (xsvg_hooks.h) and, when that fails, is
// still tried as a bitmap resource. Files are read only as a fallback and only by absolute path:
// a bare name never reads the working folder, so a file planted there cannot replace a picture.
//
// Windows. A shown root view has a native window (xWindowObject). Work that must not run in the
// middle of a caller's operation is deferred as a window event: at most one pending per id, the
// smallest id processed first, one per wake-up (thread message 11). Views are never deleted
// synchronously: a closed view waits for event 9.
//
// Views. Layout files are loaded with their includes expanded; layout passes lay view trees out
// and collect what their changes cover; a new scale and the disabled state are passed down a
// subtree; events are delivered through handlers, style and the event filter. The monitor table
// and the work areas that place windows are kept here.
//
// UI thread only.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/resources.h"
#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xmessagehandler.h"
#include "xwindow/kernel/xregion.h"
#include "xwindow/kernel/xsignal.h"

class xImage;
class xWindowManager;
class xWindowObject;
struct xMonitorChange;
class xView;
class xViewInterface;
struct xRedrawEntry;
struct xViewEvent;
class xScreen;
class xWin32WinDC;

// The process's window manager, which views and handlers take when they are made: the work
// station's once it has started; tests set their own. Null while there is none.
xWindowManager* currentWindowManager();
// True while `manager` is constructed and not yet destroyed.
bool isWindowManagerAlive(const xWindowManager* manager);
// Paints `view`'s background and content on `surface`, each clipped to `region` and to its own
// rectangle (layout, content) and the surface. False when the content got nothing.
bool paintView(xView* view, xScreen* surface, const xRegion& region);
void setCurrentWindowManager(xWindowManager* manager);

class xWindowManager {
 public:
  xWindowManager();
  virtual ~xWindowManager();
  xWindowManager(const xWindowManager&) = delete;
  xWindowManager& operator=(const xWindowManager&) = delete;

  // ---- Resources ----

  // Turns the file name in `name` into a resource name, in place, and sets its `type`; false when
  // the file names no resource. The application implements it; this one answers false, so without
  // it no resource is found.
  virtual bool resolveResourceName(std::string& name, std::string& type);

  // The resource `name` of `type` in the program's table; null when there is none (or no table).
  const platform::resources::Entry* loadResource(std::string_view name, std::string_view type) const;
  // The resource of the file `fileName` (resolveResourceName, then loadResource); null when the
  // name maps to none or the table does not hold it.
  const platform::resources::Entry* loadNamedResource(const std::string& fileName);
  // Parses the resource of the file `fileName` into `document` (pugixml's default options, the
  // encoding detected; the document keeps its own copy). False when there is no resource, it is
  // empty, or it does not parse.
  bool loadXmlResource(const std::string& fileName, pugi::xml_document& document);

  // ---- Pictures ----

  // Put in front of every bitmap name before the resource lookup ("theme/" turns "arrow.png" into
  // "theme/arrow.png"); empty by default. SVG names do not get it.
  void setImageNamePrefix(const std::string& prefix) { imageNamePrefix_ = prefix; }
  const std::string& imageNamePrefix() const { return imageNamePrefix_; }

  // The name under which the picture `name` is looked up at `scale`: a name containing ".svg" as
  // it is; otherwise the first "#DPI" followed by "_" and the scale x 100 truncated ("#DPI_125" at
  // 1.25; a second "#DPI" stays), with the image-name prefix in front.
  std::string resolveImageName(const std::string& name, float scale) const;
  // Loads the picture `name` for `scale` into `image`, replacing what it held. A name containing
  // ".svg" is tried first as SVG (an absolute path also as a file: the SVG, else a bitmap); then
  // the resolved name's resource is decoded as a bitmap, a nine-patch when that name contains
  // ".9.". True when the image holds a picture; false (and a null image) otherwise, and false
  // without touching the image for a negative or NaN scale.
  bool loadImage(const std::string& name, xImage& image, float scale);
  // Appends every frame of the animated picture `name` (resolved as a bitmap) to `frames`: from its
  // resource, else, when there is none or it does not decode, from the file of the resolved name
  // if that is an absolute path. True when frames were appended.
  bool loadGifFrames(const std::string& name, std::vector<xImage>& frames, float scale);

  // ---- Layout files ----

  // Parses the layout file `name` (the part before its first ':') into `document` and expands its
  // includes. False, with the error "LoadLayoutDirect load xml file[%s] failed.", when the file
  // does not load or parse; false when the document has no element.
  bool LoadLayoutDirect(const std::string& name, pugi::xml_document& document);
  // expandInclude on `element`, then on its children, depth first; an element replaced by an
  // include is then searched through its new children.
  void expandIncludes(pugi::xml_node element);
  // An include element, <ViewStub layout="file.xml"/> or an element whose tag is a file name
  // (<header.xml/>), becomes the root element of that file: emptied, renamed to the root's tag,
  // given copies of its attributes and children. Attributes of the include other than "layout" are
  // dropped. Refused, leaving the element: a layout name with ':' or an include nested deeper than
  // 32 files ("Unexpected Node:%s"), a file whose root is itself an include ("Unexpected
  // TagName:%s"), a file that does not load.
  void expandInclude(pugi::xml_node element);

  // ---- Laying views out ----

  // A view's layout rectangle changed from `oldRect` to `newRect`. For a view on screen both are
  // added to the layout region, with an error when the view is outside the view being laid out.
  void onViewRectChanged(xView* view, const xRect& oldRect, const xRect& newRect);
  // Lays `view` out in `rect` (window pixels, margins included) as the view being laid out. False
  // for a null or closed view.
  bool layoutViewInBoundRect(xView* view, const xRect& rect);
  // Lays the children of `view` out again in its content rectangle, as the view being laid out.
  void RelayoutViewGroupContent(xView* view);
  // Clears the bound-chain mark of every descendant of `view` (not of `view` itself).
  void clearRelayoutMarks(xView* view);

  // Queues a relayout of `view` (its bound: the parent lays it out; else its content). False when
  // its root has no native window.
  bool RelayoutViews(xView* view, bool bound);
  bool asyncRelayoutViewBound(xView* view);
  bool asyncRelayoutViewContent(xView* view);
  // Takes `view` off the relayout list (it was laid out meanwhile).
  void removeFromRelayoutList(xView* view);
  // Window event 2: lays out every queued view, refusing to run inside itself.
  void onRelayoutView();
  // Places a root view's window (computeWindowRect) and lays the root out in it. `firstPlacement`
  // when the window has just been attached.
  virtual void RelayoutRootView(xView* root, bool firstPlacement);
  // Where a root view's window goes, screen pixels; false keeps the window's rectangle.
  virtual bool computeWindowRect(xView* root, xRect& rect);

  // ---- Window events ----

  // Queues event `id` (1 to 9) with its values and wakes the UI thread; an event of that id
  // already pending keeps its values. A failed wake-up is counted and retried at the next post.
  void PostWindowEvent(int id, std::intptr_t a = 0, std::intptr_t b = 0);
  // Event 1: the deferred-1 signal (a, b) later, on the UI thread.
  void postUserSignal(std::intptr_t a, void* b) { PostWindowEvent(1, a, reinterpret_cast<std::intptr_t>(b)); }
  // Processes the pending event with the smallest id; false when none was pending.
  bool processWindowEvent();
  // Asks the UI thread to process one window event. This one posts thread message 11 to the
  // current thread object; false when there is none.
  virtual bool wakeWindowEvents();
  // Ids pending, smallest first.
  std::vector<int> pendingWindowEvents() const;

  // ---- Windows ----

  // Makes and attaches the native window of a root view; the existing one when it has one. Null
  // for a null or closed view, or one without RootLayoutParams, and when attaching fails.
  xWindowObject* createWindow(xView* root, int layer, unsigned flags, std::uintptr_t parent, xView* master);
  // Gives `root` the new `window`, which it takes in every case but one: false when it could not
  // be attached (then it is destroyed), also when the root has a window already (it keeps that
  // one; its own window offered again is refused and kept), and when a handler run here (the tree's
  // scale handlers and the manager's scale signal, the first layout's rectangle handlers) closed
  // the root or took the window away, which went with it: nothing of the window may be used then.
  // The one case: a window that serves another root is refused and left to that root.
  // Those handlers may hide views (a hidden root keeps its window), close the root or views below
  // the one they run for, but must not delete any view, close another one in a group, or have a
  // listener do so (docs/toolkit.md).
  bool attachWindow(xView* root, xWindowObject* window, int layer, xView* master);
  // Takes the window out of the map and the list and deletes it: at once, or, while any native
  // event handler runs, at the next window event.
  void destroyWindowObject(xWindowObject* window);
  bool bringWindowToTop_helper(xView* root);
  // Null clears the active window.
  void setActiveWindow(xWindowObject* window);
  xWindowObject* activeWindow() const { return m_pActiveWindow; }
  const std::vector<xWindowObject*>& windowList() const { return m_windowList; }
  xWindowObject* findWindow(std::uintptr_t handle) const;
  std::size_t windowCount() const { return m_windowMap.size(); }

  // ---- Showing, hiding, closing ----

  // Flags: 1 bring the window to the top, 2 activate it. False, and the window neither shown nor
  // made active, when the view is closed, or is closed, hidden or loses its window meanwhile, by a
  // listener told it appears or a handler that making or showing the window runs (a root on screen
  // already too: its activation runs handlers); an appear listener may also delete it. True when
  // a listener, or a handler that making the window runs, took the root's window and showed it
  // again in a new window, or added the root to a group on screen, and it is still on screen there.
  // Handlers run by making the window or laying it out must not delete views or close one in a
  // group other than below their own view (attachWindow).
  bool show_helper(xView* view, int flags);
  // False also when a listener told that the view disappears showed it again: that show stands.
  bool hideView(xView* view, bool gone);
  // Marks the subtree, then tells each view a state it still has and its listeners were not told
  // last (m_bToldAppear), so they hear appear and disappear in turn.
  void recursiveViewAppear(xView* view, bool appear);
  virtual void onViewAppear(xView* view, bool appeared);
  void onViewHidden(xView* view);
  // Marks the view and its subtree closed, takes a root's window away, and with `queue` puts the
  // view on the delete list (event 9). Closing the last window quits the UI thread's loop. A child
  // of a parent being destroyed only leaves it: nothing of the parent runs. Listeners told here may
  // delete any view: what went is told nothing more (xViewWatch).
  void closeView(xView* view, bool queue);
  void recursiveViewClosed(xView* view);
  virtual void onViewClosed(xView* view);
  // Event 9: deletes the closed views, the last closed first.
  void deleteClosedViews();
  // Closes every window's root view; each window leaves the list before it is destroyed.
  void closeAllWindows();
  // A view is being destroyed: every reference the manager and its window keep to it goes.
  void forgetDestroyedView(xView* view);

  // ---- Focus and activation ----

  bool setFocus_helper(xView* view);
  void releaseFocusOnViewDisappear(xView* view);
  xView* findFocusable(xView* view, bool forward);
  xView* getDefaultFocus(xView* view);
  // Event 4.
  void applyActivationChange();
  // Event 5.
  void applyFocusChange();
  virtual void onWindowActivate(xView* root, bool active);
  virtual void onViewStateChanged(xView* view, bool focused);
  xView* activeRootView() const;
  xView* activeFocusView() const;
  xView* currentFocusView() const { return m_pFocusView; }
  xView* lastActivatedRoot() const { return m_pLastActiveRoot; }

  // ---- Keys and display ----

  // A key-down for the active window's focus view: from the root down to it; Enter clicks a
  // clickable focus view nobody handled. True when handled.
  bool dispatchKeyDown(int keyCode);
  // Every key of our windows, down or up. This one sends a down to dispatchKeyDown and an up from
  // the root down to the focus view (and the key signal).
  virtual bool onKeyEvent(int keyCode, bool down, bool repeat, unsigned modifiers);
  // A display change reached the window of `root`: the desktop work area is read again; then,
  // when the window is shown and the monitor table is not empty, the table is rebuilt and every
  // window that is not minimised follows its monitor (xWindowManager_display_change.cpp): a new
  // scale is applied, a moved or resized monitor moves its windows (a follower moves with its
  // master instead), and a moved window is pushed back into its monitor's work area; a removed
  // monitor's windows go to the primary monitor. A change that leaves no monitor moves nothing and
  // keeps the table. m_signalDisplayChanged follows.
  virtual void onDisplayChanged(xView* root);
  // The window's scale becomes `newScale` and the tree gets the change; with `relayout` the window
  // is placed again, keeping its position. Root views with RootLayoutParams only.
  void setViewScale(xView* root, float newScale, float oldScale, bool relayout);

  // ---- Redraw and paint ----

  // Redraws `rect` of `view` with the views above it.
  void exposeView(xView* view, const xRect& rect, bool quiet);
  void exposeWholeView(xView* view, bool quiet);
  void exposeRegion(xView* view, const xRegion& region);
  // Redraws `rect` of `view` alone (its children count as above it).
  void redrawView(xView* view, const xRect& rect);
  void redrawVisibleView(xView* view);
  // Redraws what a disappearing view covered.
  void unexposeView(xView* view);
  void addRedrawCount(int count);
  // Event 7: paints every visible window with pending redraws.
  void redrawDirtyWindows();
  void paintWindowTree(xWindowObject* window, xView* root, xWin32WinDC* surface);
  // The colour of resizable windows' 1-pixel outline.
  static xColor outlineColor();
  void setOutlineColor(xColor color);

  // ---- Queries ----

  xView* getTopMostVisibleChild(xView* view);
  xView* findViewAbove(xView* view, bool skipChildren);

  // ---- State through a subtree ----

  // Offers a new scale to `view` (and, when `recursive`, first to its whole subtree, children
  // before parents): its handlers in chain order until one answers true, else its style, else
  // the view itself (when there is no style or it answers false). A root view first emits
  // m_signalScaleChanged (0, null, 0, root). A handler may close views below its view, which the
  // walk has passed, but not the view itself or another one in a group: the walk would miss the
  // later siblings.
  void dispatchScaleChange(xView* view, float newScale, float oldScale, bool recursive);
  // Sets the effective disabled state of `view` and passes it to the children whose state differs
  // and which are not disabled by their own attribute. False for null.
  bool recursiveViewDisable(xView* view, bool disable);

  // ---- Events ----

  // Offers `event` to the view's handlers in chain order, its style, the event filter and last the
  // view's onEvent; the first that answers true ends the delivery (true).
  bool dispatchViewEvent(xView* view, xViewEvent& event);
  // dispatchViewEvent on the outermost ancestor, then on each ancestor down to `view` itself,
  // until one handles the event.
  bool dispatchEventFromRoot(xView* view, xViewEvent& event);
  // The application's filter: sees every delivered event after the view's handlers and style.
  // Not owned; null removes it.
  void setEventFilter(xViewInterface* filter) { m_pEventFilter = filter; }
  xViewInterface* eventFilter() const { return m_pEventFilter; }

  // While a block is held, the windows ignore the user's input (mouse buttons, moves and wheel,
  // keys, characters, composition, close requests): a program that must be answered first (a
  // chooser) is open. Drawing, timers and everything the program itself does go on. Blocks count.
  void blockInput() { ++m_nInputBlocks; }
  void unblockInput() {
    if (m_nInputBlocks > 0) --m_nInputBlocks;
  }
  bool isInputBlocked() const { return m_nInputBlocks > 0; }

  // ---- Monitors and work areas ----

  struct Monitor {
    float scale = 0;  // 1, 1.25, 1.5 or 2
    xRect monitorRect;  // screen pixels
    xRect workArea;
    bool primary = false;  // as the backend flags it
  };
  // The monitor table, by device name.
  void clearMonitors() { m_monitors.clear(); }
  void addMonitor(const std::string& name, const Monitor& monitor) { m_monitors[name] = monitor; }
  const std::map<std::string, Monitor>& monitors() const { return m_monitors; }
  // Rebuilds the table from the current backend's monitors, each at its snapped DPI scale
  // (xPlatform::snapDpiScale). Without a backend the table is left empty.
  void refreshMonitors();
  // Reads the desktop work area from the current backend again (kept as it was without one).
  void refreshWorkArea();
  // The name of the monitor in the table sharing the largest area with `rect`; false, `name`
  // untouched, when `rect` is empty or on no monitor.
  bool getMonitorNameOfRect(const xRect& rect, std::string& name) const;
  // The primary monitor of the table: the one flagged, else the one holding (0, 0); false when
  // there is neither.
  bool getPrimaryMonitorName(std::string& name) const;
  // The same rule on any table.
  static bool primaryMonitorOf(const std::map<std::string, Monitor>& table, std::string& name);
  // The monitor of the window whose root view has the id `rootViewId` (its rectangle's largest
  // intersection); false when there is no such window or it is on no monitor.
  bool getMonitorNameOfWindow(const std::string& rootViewId, std::string& name) const;
  // The scale of the monitor `name`; 0 for an unknown name.
  float getMonitorScale(const std::string& name) const;
  // The work area of the monitor `name`; empty for an unknown name.
  xRect getMonitorWorkArea(const std::string& name) const;
  // The work area of the monitor of the window whose root view has the id `rootViewId`, else the
  // desktop work area.
  xRect getWindowWorkArea(const std::string& rootViewId) const;
  // The desktop work area (screen pixels): as last set, else read from the backend when first
  // asked for.
  xRect getDesktopWorkArea() const;
  void setWorkArea(const xRect& workArea) {
    m_rectDesktopWorkArea = workArea;
    m_bWorkAreaKnown = true;
  }

  // ---- Signals ----

  // (0, view, 0, element): a child element of `view` that names no handler class (`element` is a
  // pugi::xml_node*, valid during the emission). The application may build something from it.
  xSignal m_signalUnknownElement;
  // (0, null, 0, root view): before a scale change is dispatched into a root view.
  xSignal m_signalScaleChanged;
  // (active flag, null, 0, null) when a root view's window is activated or deactivated.
  xSignal m_signalActivation;
  // (1 focused / 0 unfocused, null, 0, view); (2, null, 0, view) when the active focus view moved.
  xSignal m_signalFocusState;
  // (a, b as pointer, 0, null) when window event 1, 3, 6 or 8 is processed.
  xSignal m_signalDeferred1;
  xSignal m_signalDeferred3;
  xSignal m_signalDeferred6;
  xSignal m_signalDeferred8;
  // (0, null, 0, null) after windows were adapted to a display change.
  xSignal m_signalDisplayChanged;
  // (view, null, 0, null) when a view is closed; not for one a listener of its own closed signal deleted.
  xSignal m_signalViewClosed;
  // (0, null, 0, null) after a relayout pass that changed something.
  xSignal m_signalLayoutChanged;
  // (key, 1, 0, manager) for a key-down nobody handled; (key, 0, 0, null) for every key-up.
  xSignal m_signalKey;

  // ---- Defaults of new views ----

  xColor m_colorDefaultBackground{0xFF000000};  // painted by views without overlap or background
  bool m_bDefaultOverlap = true;

  // The view being laid out (layoutViewInBoundRect, RelayoutViewGroupContent) and the union of the
  // rectangles changed meanwhile.
  xView* m_pLayoutingView = nullptr;
  xRegion m_rgnLayout;
  bool m_bRelayoutRunning = false;
  bool m_bLayoutChanged = false;
  int m_nRedrawWindows = 0;  // windows with pending redraws

  std::vector<xView*> m_listRelayoutViews;
  std::vector<xView*> m_listDeleteViews;

 private:
  // Starts a layout pass over `view`, warning (`what`) when one is running or left changes behind.
  void beginLayoutPass(xView* view, const char* what);
  void endLayoutPass();
  // `view`'s part of the work: collectRedraw and coverAbove (redraw); the window-list order.
  void collectRedraw(xView* start, xRegion& region, std::vector<xRedrawEntry>& entries);
  bool coverAbove(xView* first, xRegion& region, std::vector<xRedrawEntry>& entries);
  void mergeInto(xWindowObject* window, std::vector<xRedrawEntry>& entries);
  void insertByLayer(xWindowObject* window);
  void removeFromList(xWindowObject* window);
  // show_helper's first show of a root without a window: makes the window. Empty when the show
  // goes on in it; else what show answers, as a handler that making the window ran ended the root,
  // hid it, or showed it again elsewhere.
  std::optional<bool> makeWindowToShow(xView* root, int flags);
  // Settles a root whose show a listener or handler ended: true when it is on screen all the same,
  // shown again in a window of its own, or added to a group on screen whose root has a window (that
  // stands). Left on screen without either, it is told here that it disappears (a later show gives
  // it a window), and false.
  bool settleEndedShow(xView* root);
  void deleteDetachedWindows();
  // The window of the root view with the id `rootViewId`; null when none is shown.
  xWindowObject* findWindowOfRoot(const std::string& rootViewId) const;
  // Moves, rescales and pushes back one window after a display change.
  void adaptToDisplayChange(xWindowObject* window, const std::map<std::string, xMonitorChange>& changes);

  struct PendingEvent {
    int id;
    std::intptr_t a;
    std::intptr_t b;
  };
  std::vector<PendingEvent> m_pendingEvents;  // sorted by id
  int m_nFailedWakes = 0;
  // Receives the wake-up message on the UI thread when no station does.
  class WakeHandler : public xKernel::xMessageHandler {
   public:
    explicit WakeHandler(xWindowManager& manager) : manager_(manager) {}
    int onWake(xKernel::xThreadMessage* message);

   private:
    xWindowManager& manager_;
  };
  std::unique_ptr<WakeHandler> m_pWakeHandler;

  std::unordered_map<std::uintptr_t, xWindowObject*> m_windowMap;
  std::vector<xWindowObject*> m_windowList;  // by descending layer
  std::vector<xWindowObject*> m_detachedWindows;  // destroyed inside a handler, deleted later
  xWindowObject* m_pActiveWindow = nullptr;
  xView* m_pLastActiveRoot = nullptr;
  xView* m_pFocusView = nullptr;
  int m_nHandlerDepth = 0;  // native-event handlers running
  friend class xWindowObject;

  std::string imageNamePrefix_;
  std::map<std::string, Monitor> m_monitors;
  mutable xRect m_rectDesktopWorkArea;
  mutable bool m_bWorkAreaKnown = false;
  xViewInterface* m_pEventFilter = nullptr;
  int m_nInputBlocks = 0;
  void expandIncludesBelow(pugi::xml_node element);

  // Include files being loaded now (a file inside a file inside ...), include walks running, and
  // whether an include went too deep during them.
  int m_includeDepth = 0;
  int m_includeWalks = 0;
  bool m_bIncludeTooDeep = false;
};
