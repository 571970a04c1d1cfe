/*
 * Turns what an X input method reports during composition into sink calls, and key events into
 * UTF-8 text. The method calls onStart, onDraw, onCaret and onDone, which edit composition_ and
 * caret_ and pass the results on through post_. Text and caret are kept in code points, because
 * XIM counts in characters, and become UTF-16 only when posted. onDone posts nothing itself: it
 * leaves the end in heldEnd_, for takeHeldEnd(), the next onStart or reset() to deal with. Without
 * a context the public calls do nothing or return empty values.
 */
#include "xwindow/platform/x11/x11_input_context.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "foundation/strings.h"

namespace xPlatform {

namespace {

// XIMText in the locale's multibyte encoding or as wide characters, as code points.
std::u32string codePointsOf(const XIMText* text) {
  // An absent or empty text gives an empty string, which onDraw uses as a plain deletion.
  std::u32string points;
  if (text == nullptr || text->length == 0) return points;
  if (text->encoding_is_wchar) {
    if (text->string.wide_char == nullptr) return points;
    for (unsigned short i = 0; i < text->length; ++i) points += static_cast<char32_t>(text->string.wide_char[i]);
    return points;
  }
  const char* bytes = text->string.multi_byte;
  if (bytes == nullptr) return points;
  std::mbstate_t state{};
  // text->length counts characters, not bytes, so the multibyte string is measured up to its
  // terminator.
  std::size_t left = std::strlen(bytes);
  while (left > 0) {
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, bytes, left, &state);
    // An invalid or cut-off sequence costs one byte and yields one U+FFFD, and the conversion
    // state starts afresh. In a UTF-8 locale the bytes 61 FF 62 become three code points: a,
    // U+FFFD, b.
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      points += U'\uFFFD';
      state = {};
      ++bytes;
      --left;
      continue;
    }
    if (used == 0) break;
    points += static_cast<char32_t>(wide);
    bytes += used;
    left -= used;
  }
  return points;
}

// Converts to UTF-16 and translates the caret from code points to units. The loop runs one step
// past the last point so that a caret at the very end is found; one out of range gives -1. For
// U+1F600 followed by "a" with caret 1, the units are D83D DE00 0061 and caretUnits is 2.
std::u16string utf16Of(const std::u32string& points, int caret, int& caretUnits) {
  std::u16string units;
  caretUnits = -1;
  for (std::size_t i = 0; i <= points.size(); ++i) {
    if (static_cast<int>(i) == caret) caretUnits = static_cast<int>(units.size());
    if (i == points.size()) break;
    const char32_t c = points[i];
    if (c >= 0x10000 && c <= 0x10FFFF) {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
  }
  return units;
}

// XIMCallback holds every callback as an XIMProc; Xlib calls each with its own signature.
template <typename Function>
XIMProc callback(Function function) {
  return reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

// Cuts the text to kImeMaxUnits. If the last unit kept is a high surrogate it goes too, because
// its other half would be lost, so the result can be one unit shorter than the limit.
std::u16string imeText(const std::u16string& text) {
  if (text.size() <= kImeMaxUnits) return text;
  std::size_t cut = kImeMaxUnits;
  if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
  return text.substr(0, cut);
}

X11InputContext::X11InputContext(XIM method, Window window, Post post) : post_(std::move(post)) {
  if (method == nullptr) return;
  XIMStyles* styles = nullptr;
  bool callbacks = false;
  // XGetIMValues returns null on success, otherwise the name of the argument that failed.
  if (XGetIMValues(method, XNQueryInputStyle, &styles, nullptr) == nullptr && styles != nullptr) {
    for (unsigned short i = 0; i < styles->count_styles; ++i) {
      if (styles->supported_styles[i] == (XIMPreeditCallbacks | XIMStatusNothing)) callbacks = true;
    }
    XFree(styles);
  }
  if (callbacks) {
    XIMCallback start{reinterpret_cast<XPointer>(this), callback(&X11InputContext::onStart)};
    XIMCallback done{reinterpret_cast<XPointer>(this), callback(&X11InputContext::onDone)};
    XIMCallback draw{reinterpret_cast<XPointer>(this), callback(&X11InputContext::onDraw)};
    XIMCallback caret{reinterpret_cast<XPointer>(this), callback(&X11InputContext::onCaret)};
    // The nested list holds pointers to the four local structures, so they must stay alive until
    // XCreateIC has returned. The list itself is ours to free.
    XVaNestedList preedit = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
                                                XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret, nullptr);
    context_ = XCreateIC(method, XNInputStyle, XIMPreeditCallbacks | XIMStatusNothing, XNClientWindow, window,
                         XNFocusWindow, window, XNPreeditAttributes, preedit, nullptr);
    XFree(preedit);
  }
  // Reached when the method lacks the callback style or refused to create such a context. In this
  // style no preedit callbacks are registered, so lookup() is the only source of text.
  if (context_ == nullptr) {
    context_ = XCreateIC(method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                         XNFocusWindow, window, nullptr);
  }
  // A new context starts unfocused; setFocus(true) turns it on.
  if (context_ != nullptr) XUnsetICFocus(context_);
}

X11InputContext::~X11InputContext() {
  if (context_ != nullptr) XDestroyIC(context_);
}

// Hands the context over without destroying it, and the destructor then leaves it alone. A
// composition in progress is forgotten without an end being posted. The context's callbacks still
// carry this object's address.
XIC X11InputContext::release() {
  XIC released = context_;
  context_ = nullptr;
  composing_ = false;
  heldEnd_ = false;
  composition_.clear();
  return released;
}

// The events the input method needs the window to select besides its own; 0 without a context.
long X11InputContext::filterEvents() const {
  long mask = 0;
  if (context_ != nullptr) XGetICValues(context_, XNFilterEvents, &mask, nullptr);
  return mask;
}

void X11InputContext::setFocus(bool on) {
  if (context_ == nullptr) return;
  if (on) {
    XSetICFocus(context_);
  } else {
    XUnsetICFocus(context_);
  }
}

void X11InputContext::reset() {
  if (context_ == nullptr) return;
  // The uncommitted text returned is freed, not delivered. The flags are read only after this
  // call: should the method run onDone during it, composing_ has become heldEnd_, and either one
  // leads to a single end below.
  char* dropped = Xutf8ResetIC(context_);
  if (dropped != nullptr) XFree(dropped);
  // Not every method says the composition ended: it has.
  if (composing_ || heldEnd_) {
    composing_ = false;
    heldEnd_ = false;
    composition_.clear();
    caret_ = -1;
    post_([](WindowEventSink& sink) { sink.onImeEndComposition(); });
  }
}

void X11InputContext::setSpot(const xPoint& point) {
  // Moving the spot mid-composition makes libX11 wait for the server's answer and hold back the
  // preedit of the key being composed until the next key: the spot waits for the next composition.
  if (context_ == nullptr || composing_) return;
  XPoint spot{static_cast<short>(point.x), static_cast<short>(point.y)};
  XVaNestedList attributes = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  XSetICValues(context_, XNPreeditAttributes, attributes, nullptr);
  XFree(attributes);
}

// Returns the text a key press commits, empty when it gives only a keysym or nothing. The event
// must be a KeyPress, as Xutf8LookupString requires.
std::string X11InputContext::lookup(XKeyEvent& event) {
  if (context_ == nullptr) return {};
  char buffer[64];
  KeySym keysym = NoSymbol;
  Status status = XLookupNone;
  int length = Xutf8LookupString(context_, &event, buffer, sizeof buffer, &keysym, &status);
  // On overflow the returned length is the number of bytes needed, and the text is still there for
  // a second call. A commit of 30 characters of three bytes each needs 90, more than the 64 in
  // buffer.
  if (status == XBufferOverflow) {
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    length = Xutf8LookupString(context_, &event, large.data(), length, &keysym, &status);
    if (status == XLookupChars || status == XLookupBoth) return std::string(large.data(), static_cast<std::size_t>(length));
    return {};
  }
  if (status == XLookupChars || status == XLookupBoth) return std::string(buffer, static_cast<std::size_t>(length));
  return {};
}

void X11InputContext::postComposition() {
  int caretUnits = -1;
  const std::u16string text = imeText(utf16Of(composition_, caret_, caretUnits));
  // imeText() may have cut the text before the caret, which then moves to the new end. A caret of
  // -1 passes through unchanged.
  if (caretUnits > static_cast<int>(text.size())) caretUnits = static_cast<int>(text.size());
  // Text and caret are captured by value, so later edits of composition_ do not alter a call that
  // is still queued.
  post_([text, caretUnits](WindowEventSink& sink) { sink.onImeComposition(text, caretUnits); });
}

// Reads and clears the flag together, so a held end is handed out once. A caller that gets true
// has to post the end, as onStart does.
bool X11InputContext::takeHeldEnd() {
  const bool held = heldEnd_;
  heldEnd_ = false;
  return held;
}

int X11InputContext::onStart(XIC, XPointer self, XPointer) {
  auto* context = reinterpret_cast<X11InputContext*>(self);
  // The end of the previous composition must reach the sink before the new start. A repeated start
  // while composing posts nothing.
  if (context->takeHeldEnd()) context->post_([](WindowEventSink& sink) { sink.onImeEndComposition(); });
  if (!context->composing_) context->post_([](WindowEventSink& sink) { sink.onImeStartComposition(); });
  context->composing_ = true;
  return -1;  // no limit on the composition's length
}

void X11InputContext::onDone(XIC, XPointer self, XPointer) {
  auto* context = reinterpret_cast<X11InputContext*>(self);
  // After reset() the end has been posted already, so a late done is ignored instead of producing
  // a second one.
  if (!context->composing_) return;
  context->composing_ = false;
  context->composition_.clear();
  context->caret_ = -1;
  context->heldEnd_ = true;
}

void X11InputContext::onDraw(XIC, XPointer self, XPointer data) {
  auto* context = reinterpret_cast<X11InputContext*>(self);
  const auto* draw = reinterpret_cast<const XIMPreeditDrawCallbackStruct*>(data);
  if (draw == nullptr) return;
  std::u32string& text = context->composition_;
  // The change range is in characters and is clamped to the text, because replace() throws on a
  // start past the end. With "abcde", first 3 and length 4, the length becomes 2; inserting "X"
  // gives "abcX".
  const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, draw->chg_first)), text.size());
  const std::size_t length =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(0, draw->chg_length)), text.size() - first);
  text.replace(first, length, codePointsOf(draw->text));
  context->caret_ = draw->caret;
  if (!context->composing_) return;
  // An emptied text is still posted, with no caret, so the sink clears what it shows; the
  // composition itself goes on until onDone.
  if (text.empty()) {
    context->caret_ = -1;
  }
  context->postComposition();
}

// Moves the caret within 0 to the composition's size. Directions not handled here, such as up or
// by word, leave it where it is and post nothing.
void X11InputContext::onCaret(XIC, XPointer self, XPointer data) {
  auto* context = reinterpret_cast<X11InputContext*>(self);
  auto* caret = reinterpret_cast<XIMPreeditCaretCallbackStruct*>(data);
  if (caret == nullptr) return;
  const int size = static_cast<int>(context->composition_.size());
  switch (caret->direction) {
    case XIMForwardChar:
      context->caret_ = std::min(size, context->caret_ + 1);
      break;
    case XIMBackwardChar:
      context->caret_ = std::max(0, context->caret_ - 1);
      break;
    case XIMLineStart:
      context->caret_ = 0;
      break;
    case XIMLineEnd:
      context->caret_ = size;
      break;
    case XIMAbsolutePosition:
      context->caret_ = std::clamp(caret->position, 0, size);
      break;
    default:
      return;
  }
  // XIM expects the resulting position back in the same structure.
  caret->position = context->caret_;
  if (context->composing_) context->postComposition();
}

}  // namespace xPlatform
