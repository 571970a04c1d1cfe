// A window's input context of the XIM input method: its composition, kept from the method's draw
// callbacks, and the text a key press types. The method's callbacks come while Xlib reads its
// messages, outside any dispatch: each sink call they make is handed to `post`, which queues it as
// a native event of the window.
#pragma once

#include "xwindow/platform/x11/x11_xlib.h"

#include <functional>
#include <string>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/platform/native_window.h"

namespace xPlatform {

class X11InputContext {
 public:
  using SinkCall = std::function<void(WindowEventSink&)>;
  using Post = std::function<void(SinkCall)>;

  // Off (unfocused) at first. Composition is drawn by us when the method offers it (preedit
  // callbacks), else not at all (the method shows nothing, commits only).
  X11InputContext(XIM method, Window window, Post post);
  ~X11InputContext();
  X11InputContext(const X11InputContext&) = delete;
  X11InputContext& operator=(const X11InputContext&) = delete;

  bool valid() const { return context_ != nullptr; }
  // The events the method wants of the window besides ours.
  long filterEvents() const;
  void setFocus(bool on);
  // Drops the composition; the method's own callbacks tell the rest.
  void reset();
  // Where the method's windows go; ignored while composing.
  void setSpot(const xPoint& point);
  // The UTF-8 text of a key press (committed text for a press without a key).
  std::string lookup(XKeyEvent& event);
  bool composing() const { return composing_; }
  // The method ended the composition: the end is held back until the commit that usually follows
  // it has been told (result first, then the end). True once, when an end was held.
  bool takeHeldEnd();
  bool holdsEnd() const { return heldEnd_; }
  // The method or the display has gone: the context is never touched again; returns it (for
  // X11Backend::abandon).
  XIC release();

 private:
  static int onStart(XIC context, XPointer self, XPointer data);
  static void onDone(XIC context, XPointer self, XPointer data);
  static void onDraw(XIC context, XPointer self, XPointer data);
  static void onCaret(XIC context, XPointer self, XPointer data);
  void postComposition();

  XIC context_ = nullptr;
  Post post_;
  bool composing_ = false;
  bool heldEnd_ = false;
  std::u32string composition_;
  int caret_ = -1;
};

// UTF-16 of `text`, cut to kImeMaxUnits units without splitting a surrogate pair.
std::u16string imeText(const std::u16string& text);

}  // namespace xPlatform
