/*
 * Shows one content page at a time inside the main window and manages the windows opened from it:
 * the firmware question, settings, feedback and the feedback result. Pages come from and go back
 * to the callbacks in m_links, and ShowPage does the exchange. Each secondary window is created on
 * demand, kept in a member pointer while it is open, and forgotten when its closed signal arrives.
 * A later request therefore reuses an open window or builds a new one. CloseAll closes these
 * windows first and the main window last.
 */
#include "loader_xwin/main_window.h"

#include <memory>
#include <utility>

#include "loader_xwin/feedback_msg_box.h"
#include "loader_xwin/feedback_widget.h"
#include "loader_xwin/loader_api_seam.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/msg_box.h"
#include "loader_xwin/settings_window.h"
#include "loader_xwin/translation.h"
#include "xwindow/platform/backend.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xViewGroup.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"
#include "xwindow/window/xWorkStation.h"

namespace {

constexpr const char* kTag = "LOADERUI";
constexpr int kShowToTopAndActivate = 19;

// Decides in ShowPage whether the feedback and settings buttons are visible. The numbers are the
// page constants of loader_msg_processor.cpp: 4 to 6 are the failures, 9 to 11 their retrying
// counterparts.
bool isFailurePage(PageType type) {
  switch (type) {
    case 4: case 5: case 6: case 9: case 10: case 11: return true;
    default: return false;
  }
}

// Pages while the device is busy with firmware or drivers: other windows may cover ours then.
bool endsTopMost(PageType type) { return type == 2 || type == 12; }

// A window of its own that `view` made may be missing: not made, or the view was closed by a
// handler that making the window ran (the loop deletes it then). Such a view is closed, not kept.
bool keptWithItsWindow(xView* view) {
  if (view->getHostWindow() != nullptr) return true;
  view->close();
  return false;
}

std::string marked(const char* key) { return std::string(kTranslationMark) + key; }

}  // namespace

CMainWindow::CMainWindow(Links links) : m_links(std::move(links)) {
  m_feedbackReport.m_signalEnded.connect(this, &CMainWindow::slotOnFeedbackReportEnded);
  loadLayout(kLayout);
}

CMainWindow::~CMainWindow() {
  // The page is handed back by its type, and only if one is shown. This comes before forgetWindow,
  // which ends the links' use of this window.
  if (m_pCurrentPage != nullptr && m_links.releasePage) m_links.releasePage(m_currentType);
  m_pCurrentPage = nullptr;
  if (m_links.forgetWindow) m_links.forgetWindow();
}

void CMainWindow::loadFromXml(pugi::xml_node element) {
  xFrameLayout::loadFromXml(element);
  // Created only once, and before the first page is shown by Refresh below.
  if (m_pWindow == nullptr) createNativeWindow();
  // The casts give null when the layout lacks an element or it has another type. The close button
  // may be missing, but without the content area or either of the other two buttons ShowPage shows
  // nothing.
  m_pBtnSetting = dynamic_cast<xButton*>(findViewById("btnSetting"));
  m_pBtnClose = dynamic_cast<xButton*>(findViewById("btnClose"));
  m_pContentPage = dynamic_cast<xViewGroup*>(findViewById("ContentPage"));
  m_pBtnFeedback = dynamic_cast<xButton*>(findViewById("btnFeedback"));
  if (m_pBtnSetting != nullptr) m_pBtnSetting->m_signalClicked.connect(this, &CMainWindow::slotOnBtnSettingClick);
  if (m_pBtnClose != nullptr) m_pBtnClose->m_signalClicked.connect(this, &CMainWindow::slotOnBtnCloseClick);
  if (m_pBtnFeedback != nullptr) m_pBtnFeedback->m_signalClicked.connect(this, &CMainWindow::slotOnBtnFeedbackClick);
  // Last, because ShowPage needs the pointers found above.
  Refresh();
}

void CMainWindow::createNativeWindow() {
  xWindowManager* manager = currentWindowManager();
  xPlatform::Backend* backend = xPlatform::currentBackend();
  // Without a manager or backend the object exists with no native window, which is why later code
  // tests m_pWindow before using it.
  if (manager == nullptr || backend == nullptr) return;
  // The class carries the station's icon, so the window shows the program's icon too.
  xScreenPixels icon;
  if (xWorkStation* station = findCurrentStation()) {
    const xWorkStation::ClassIcon& classIcon = station->m_classIcon;
    // The icon is used only if the pixel buffer covers the stated size: 64 by 64 needs at least
    // 4096 elements. Otherwise the class is registered with an empty icon. icon.data points into
    // the station's buffer and is not a copy.
    if (classIcon.width > 0 && classIcon.height > 0 &&
        classIcon.pixels.size() >= static_cast<std::size_t>(classIcon.width) * static_cast<std::size_t>(classIcon.height)) {
      icon.data = classIcon.pixels.data();
      icon.width = classIcon.width;
      icon.height = classIcon.height;
      icon.stride = classIcon.width * 4;
    }
  }
  backend->registerWindowClass(kWindowClass, icon);
  // Held by a unique_ptr so that a failed creation frees the object; after release() below, this
  // function no longer deletes it.
  auto window = std::make_unique<xWindowObject>(manager, this);
  window->setFlags(kWindowFlags);
  window->xNativeWindow::setTitle(kTitle);
  if (!window->createNativeWindow(0, kWindowClass)) {
    loaderTrace('E', kTag, "CMainWindow: the native window was not made");
    return;
  }
  xWindowObject* made = window.release();
  if (!manager->attachWindow(this, made, kWindowLayer, nullptr)) return;
  made->setTitle(kTitle);
}

void CMainWindow::Refresh() { ShowPage(1); }

void CMainWindow::ShowPage(PageType type) {
  // The log names every page asked for, in order (a repeat refreshes the shown one).
  loaderTrace('I', kTag, "CMainWindow ShowPage:%d", static_cast<int>(type));
  if (m_pContentPage == nullptr || m_pBtnFeedback == nullptr || m_pBtnSetting == nullptr) return;
  if (m_pCurrentPage != nullptr) {
    // Asking for the shown page again refreshes it in place, without removing and adding the view.
    if (m_currentType == type) {
      if (m_links.refreshPage) m_links.refreshPage(m_pCurrentPage);
      return;
    }
    // Taken out of the content area before its owner gets it back, so the view tree never holds a
    // released page.
    m_pContentPage->removeChildView(m_pCurrentPage);
    if (m_links.releasePage) m_links.releasePage(m_currentType);
    // Cleared before the new page is fetched. If getPage yields nothing the area stays empty, and
    // the next request for the same type tries again instead of refreshing. m_currentType keeps
    // its old value then, but it is read only while a page is set.
    m_pCurrentPage = nullptr;
  }
  xView* page = m_links.getPage ? m_links.getPage(type) : nullptr;
  if (page == nullptr) return;
  m_pCurrentPage = page;
  m_currentType = type;
  m_pContentPage->addChildView(page);
  if (isFailurePage(type)) {
    m_pBtnFeedback->show();
    m_pBtnSetting->show();
  } else {
    m_pBtnFeedback->hide(true);
    m_pBtnSetting->hide(true);
  }
  // Acts only while the flag is still set, so moving from page 2 to page 12 does not raise the
  // window a second time. ShowPage does not set the flag again for later pages.
  if (endsTopMost(type) && m_pWindow != nullptr && (m_pWindow->flags() & kTopMostFlag) != 0) {
    m_pWindow->setFlags(m_pWindow->flags() & ~kTopMostFlag);
    show(kShowToTopAndActivate);
  }
}

void CMainWindow::SetProgress(int percent) {
  if (m_pCurrentPage != nullptr && m_links.setPageProgress) m_links.setPageProgress(m_pCurrentPage, percent);
}

void CMainWindow::CloseAll() {
  // m_pMsgBox is not cleared here; slotOnMsgBoxClosed does that when the box reports its closing.
  if (m_pMsgBox != nullptr) m_pMsgBox->close();
  if (m_pSettingsWindow != nullptr) {
    SettingsWindow* settings = m_pSettingsWindow;
    // Disconnected and cleared before close(), so this closing does not call slotOnSettingsClosed;
    // the local copy keeps the window reachable.
    settings->m_signalClosed.disconnect(this, &CMainWindow::slotOnSettingsClosed);
    m_pSettingsWindow = nullptr;
    settings->close();
  }
  if (m_pFeedbackWidget != nullptr) m_pFeedbackWidget->close();
  if (m_pFeedbackMsgBox != nullptr) m_pFeedbackMsgBox->close();
  m_pFeedbackWidget = nullptr;
  m_pFeedbackMsgBox = nullptr;
  close();
}

void CMainWindow::Redraw() { invalidate(true); }

void CMainWindow::ShowMsgBoxOnQueue() {
  show(xShowToTop | xShowActivate);
  loaderTrace('I', kTag, "CMainWindow ShowMsgBoxOnQueue");
  if (!m_links.processorState) return;
  // A version error only brings the window up; without a processor nobody would hear the answer.
  const int state = m_links.processorState();
  if (state == kNoProcessor || state == 2) return;
  // An open box is reused. A new one is made with the main window's handle, so it needs the native
  // window to exist.
  if (m_pMsgBox == nullptr) {
    if (m_pWindow == nullptr) return;
    auto* box = new CMsgBoxWindow(m_pWindow->getHandle(), {m_links.processorState, m_links.requestRomUpdate});
    if (!keptWithItsWindow(box)) return;
    m_pMsgBox = box;
    m_pMsgBox->m_signalClosed.connect(this, &CMainWindow::slotOnMsgBoxClosed);
  }
  m_pMsgBox->SetText(marked("The firmware versions between the Zorbelle and the host are mismatched."));
  m_pMsgBox->SetButtonText(marked("Yes"));
  m_pMsgBox->show(kShowToTopAndActivate);
  m_pMsgBox->invalidate(true);
}

void CMainWindow::ShowSettingsWindow() {
  loaderTrace('I', kTag, "CMainWindow ShowSettingsWindow");
  if (m_pSettingsWindow == nullptr) {
    // The settings window has no owner window: it stays when the main window is minimised.
    auto* settings = new SettingsWindow();
    settings->Init();
    // Checked before the pointer is stored and the signals are connected, so a window closed by
    // the check leaves nothing behind in this object. The feedback widget and both boxes follow
    // the same order.
    if (!keptWithItsWindow(settings)) return;
    m_pSettingsWindow = settings;
    settings->m_signalFeedbackRequest.connect(this, &CMainWindow::slotOnSettingsFeedbackRequest);
    settings->m_signalClosed.connect(this, &CMainWindow::slotOnSettingsClosed);
  }
  m_pSettingsWindow->show(kShowToTopAndActivate);
  BringToForeground(m_pSettingsWindow);
}

void CMainWindow::ShowFeedbackWidget(const std::string& masterId) {
  loaderTrace('I', kTag, "CMainWindow ShowFeedbackWidget");
  if (m_pFeedbackWidget == nullptr) {
    auto* widget = new CFeedbackWidget(CFeedbackWidget::kTabProblem);
    widget->loadLayout(CFeedbackWidget::kLayout);
    // masterId is used only when a widget is made; a call while one is open just shows it again
    // with the id it was given first.
    widget->Initialize(masterId, m_feedbackReport);
    if (!keptWithItsWindow(widget)) return;
    m_pFeedbackWidget = widget;
    m_pFeedbackWidget->m_signalClosed.connect(this, &CMainWindow::slotOnFeedbackClosed);
    m_pFeedbackWidget->m_signalResult.connect(this, &CMainWindow::slotOnFeedbackResult);
  }
  m_pFeedbackWidget->show(kShowToTopAndActivate);
}

int CMainWindow::slotOnFeedbackClosed(xSignal*, int, void*, int, void*) {
  m_pFeedbackWidget = nullptr;
  return 0;
}

int CMainWindow::slotOnFeedbackResult(xSignal*, int, void* record, int, void*) {
  // The signal carries an untyped pointer: whoever emits it must pass a FeedbackResult, as nothing
  // here can check the type.
  if (record != nullptr) showFeedbackResult(*static_cast<const FeedbackResult*>(record));
  return 0;
}

void CMainWindow::showFeedbackResult(const FeedbackResult& result) {
  // One box at a time: a box still up shows the newer outcome.
  if (m_pFeedbackMsgBox == nullptr) {
    auto* box = new CFeedbackMessageBox(result.owner);
    if (!keptWithItsWindow(box)) return;
    m_pFeedbackMsgBox = box;
    m_pFeedbackMsgBox->m_signalClosed.connect(this, &CMainWindow::slotOnFeedbackMsgBoxClosed);
  }
  m_pFeedbackMsgBox->ShowResult(result, kShowToTopAndActivate);
}

int CMainWindow::slotOnFeedbackReportEnded(xSignal*, int, void* end, int, void*) {
  // Closing everything: no box comes up any more.
  if (end == nullptr || m_bClosed) return 0;
  const FeedbackReportEnd& reportEnd = *static_cast<const FeedbackReportEnd*>(end);
  if (m_pFeedbackWidget != nullptr) {
    // An open widget receives the end of the report itself; its m_signalResult leads back to the
    // same box through slotOnFeedbackResult.
    m_pFeedbackWidget->OnReportEnded(reportEnd);
  } else {
    // The window that sent the report was closed meanwhile: the box alone tells the outcome.
    showFeedbackResult(CFeedbackWidget::ResultOf(reportEnd, 0, nullptr));
  }
  return 0;
}

int CMainWindow::slotOnFeedbackMsgBoxClosed(xSignal*, int, void*, int, void*) {
  // Forgetting the box makes the next result create a new one, with that result's owner.
  m_pFeedbackMsgBox = nullptr;
  return 0;
}

int CMainWindow::slotOnBtnSettingClick(xSignal*, int, void*, int, void*) {
  ShowSettingsWindow();
  return 0;
}

int CMainWindow::slotOnBtnCloseClick(xSignal*, int, void*, int, void*) {
  loaderTrace('I', kTag, "CMainWindow slotOnBtnCloseClick");
  CloseAll();
  return 0;
}

int CMainWindow::slotOnBtnFeedbackClick(xSignal*, int, void*, int, void*) {
  ShowFeedbackWidget(m_strId);
  return 0;
}

int CMainWindow::slotOnSettingsFeedbackRequest(xSignal*, int, void*, int, void*) {
  // Passes the settings window's own m_strId, whereas the main window's feedback button passes the
  // main window's. The pointer is tested because it is cleared once settings closes.
  if (m_pSettingsWindow != nullptr) ShowFeedbackWidget(m_pSettingsWindow->m_strId);
  return 0;
}

int CMainWindow::slotOnSettingsClosed(xSignal*, int, void*, int, void*) {
  m_pSettingsWindow = nullptr;
  return 0;
}

int CMainWindow::slotOnMsgBoxClosed(xSignal*, int, void*, int, void*) {
  // Runs for a close by the user as well as for the one from CloseAll. The next firmware question
  // then builds a new box.
  m_pMsgBox = nullptr;
  return 0;
}
