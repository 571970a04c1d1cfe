/*
 * Connects an edit view's text target with the window that holds it. attachInputer() gives the
 * target one inputer, binds it to the window and switches the input method on or off. From then on
 * the window's events arrive in receive(), which turns them into calls on the target and then
 * moves the candidates to the caret. Without an inputer the target's forwarding calls do nothing
 * or return false.
 */
#include "xwindow/imeedit/src/CImeInput.h"

#include "xwindow/platform/backend.h"
#include "xwindow/platform/native_window.h"
#include "xwindow/window/xWindowObject.h"

CImeTarget::CImeTarget() = default;

// CImeInputer is still incomplete where the header declares CImeTarget, so the unique_ptr's
// deletion is compiled here.
CImeTarget::~CImeTarget() = default;

void CImeTarget::setImeEnabled(bool enabled) {
  if (m_pInputer != nullptr) m_pInputer->setEnabled(enabled);
}

void CImeTarget::attachInputer(xView* view, bool imeEnabled) {
  if (view == nullptr || m_pInputer != nullptr) return;
  m_pInputer = std::make_unique<CImeInputer>();
  m_pInputer->attach(this, view);
  m_pInputer->setEnabled(imeEnabled);
}

void CImeTarget::detachInputer() {
  if (m_pInputer == nullptr) return;
  m_pInputer->detach();
  m_pInputer.reset();
}

bool CImeTarget::endComposition() { return m_pInputer != nullptr && m_pInputer->endComposition(); }

bool CImeTarget::filterKey(int key) { return m_pInputer != nullptr && m_pInputer->filterKey(key); }

CImeInputer::~CImeInputer() = default;

void CImeInputer::attach(CImeTarget* target, xView* view) {
  m_pTarget = target;
  BindHostWindow(view);
}

// The input method is switched off while the window is still bound. Once the target is null,
// receive() and placeImeWindows() return at their first check.
void CImeInputer::detach() {
  imeAssociateContext(false);
  unbind();
  m_pTarget = nullptr;
}

bool CImeInputer::filterKey(int /*key*/) { return false; }

// True even with no target or window, so CImeTarget::endComposition() is false only when no
// inputer is attached.
bool CImeInputer::endComposition() {
  if (m_pTarget != nullptr) m_pTarget->onEndComposition();
  xWindowObject* window = boundWindow();
  if (window != nullptr && window->native() != nullptr) window->native()->resetIme();
  return true;
}

void CImeInputer::setEnabled(bool enabled) {
  imeAssociateContext(enabled);
  if (enabled) placeImeWindows();
}

void CImeInputer::placeImeWindows() {
  xWindowObject* window = boundWindow();
  if (m_pTarget == nullptr || window == nullptr || window->native() == nullptr) return;
  const xRect caret = m_pTarget->getImeCaretRect();
  window->native()->setImeSpot({caret.left, caret.bottom});
}

void CImeInputer::receive(const xImeInput& input) {
  if (m_pTarget == nullptr || boundWindow() == nullptr) return;
  switch (input.kind) {
    case xImeInput::Char:
      // Keys nobody handled type only printable ASCII; other text comes as a commit.
      if (input.unit < 0x20 || input.unit > 0x7E) return;
      m_pTarget->onImeChar(input.unit);
      break;
    case xImeInput::Result: {
      const std::u16string result = input.text.substr(0, xPlatform::kImeMaxUnits);
      // Empty text goes on only while something is being composed, which the empty composition
      // passed with it then replaces.
      if (result.empty() && !m_pTarget->isComposing()) return;
      m_pTarget->onInputChange(result, std::u16string(), -1);
      break;
    }
    case xImeInput::Composition: {
      const std::u16string composition = input.text.substr(0, xPlatform::kImeMaxUnits);
      if (composition.empty() && !m_pTarget->isComposing()) return;
      // The end of the text is passed as -1: for three units, carets 0 to 2 stay as they are,
      // while 3, 7 or -2 become -1.
      const int caret =
          input.caret < 0 || input.caret >= static_cast<int>(composition.size()) ? -1 : input.caret;
      m_pTarget->onInputChange(std::u16string(), composition, caret);
      break;
    }
    case xImeInput::EndComposition:
      // Composition done without a commit: what was shown goes.
      if (!m_pTarget->isComposing()) return;
      m_pTarget->onInputChange(std::u16string(), std::u16string(), -1);
      break;
    case xImeInput::StartComposition:
      return;
  }
  // The call above may have moved the caret. The early returns skip this, as they told the target
  // nothing.
  placeImeWindows();
}

std::u16string getClipboardText() {
  xPlatform::Backend* backend = xPlatform::currentBackend();
  return backend != nullptr ? backend->clipboardText() : std::u16string();
}

bool setClipboardText(const std::u16string& text) {
  xPlatform::Backend* backend = xPlatform::currentBackend();
  return backend != nullptr && backend->setClipboardText(text);
}
