// The main window "Brellium": a 560 x 360 top-most window dragged by its whole body, with the
// product's title, the feedback, settings and close buttons and one content area that shows the
// page the loader message processor picks. It owns the windows opened from it (message box,
// settings, feedback, result box) and the problem report in flight, which outlives the feedback
// window; closing it closes them and ends the program. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "loader_xwin/feedback_report.h"
#include "loader_xwin/processor_window.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/window/xFrameLayout.h"

class CFeedbackMessageBox;
struct FeedbackResult;
class CFeedbackWidget;
class CMsgBoxWindow;
class SettingsWindow;
class xButton;
class xViewGroup;

class CMainWindow : public xFrameLayout,
                    public xKernel::xSlotHandler,
                    public xKernel::xTimerHandler,
                    public IProcessorWindow {
 public:
  static constexpr const char* kLayout = "main_window.xml";
  static constexpr const char* kWindowClass = "Main_Cooperation_Win_Obj";
  static constexpr const char* kTitle = "Brellium";
  // Top-most (0x1000), dragged by its body (0x10), toolkit frame (0x20), minimise box (0x1).
  static constexpr unsigned kWindowFlags = 0x1031;
  static constexpr unsigned kTopMostFlag = 0x1000;
  static constexpr int kWindowLayer = 20;
  // processorState's answer when there is no processor.
  static constexpr int kNoProcessor = -1;

  // What the window needs of the loader message processor and the page factory.
  struct Links {
    // The processor's state (0, 1 firmware question open, 2 version error); kNoProcessor or
    // empty: no processor.
    std::function<int()> processorState;
    std::function<void(bool accept)> requestRomUpdate;
    // The window is going: the processor must not reach it any more.
    std::function<void()> forgetWindow;
    // The factory's page of that type (made, loaded and refreshed on first request), or null.
    std::function<xView*(PageType)> getPage;
    // Closes the factory's page of that type and forgets it.
    std::function<void(PageType)> releasePage;
    std::function<void(xView* page)> refreshPage;
    std::function<void(xView* page, int percent)> setPageProgress;
  };

  // Loads "main_window.xml": makes the native window and shows page 1 in the content area.
  explicit CMainWindow(Links links);
  // Closes the current page and lets the processor forget the window.
  ~CMainWindow() override;

  // ---- IProcessorWindow ----
  // The same type again refreshes the shown page; another replaces it (the old one released).
  // Failure pages (4, 5, 6, 9, 10, 11) show the feedback and settings buttons, the others hide
  // them; pages 2 and 12 end the window's top-most state for good.
  void ShowPage(PageType type) override;
  // To the current page; nothing without one.
  void SetProgress(int percent) override;
  void CloseAll() override;
  void Redraw() override;
  // Brings the window forward and opens the firmware message box, except after a version error
  // (processor state 2) and without a processor (no link to its state, or kNoProcessor).
  void ShowMsgBoxOnQueue() override;
  bool IsLoadPageShown() const override { return m_pCurrentPage != nullptr && m_currentType == 3; }

  // Makes the settings window on the first request, then only brings it forward.
  void ShowSettingsWindow();
  // Makes the feedback window once (placed by the window whose root id is `masterId`) and shows
  // it again on later requests; its result opens the result box. A window made while a report
  // runs waits for that report.
  void ShowFeedbackWidget(const std::string& masterId);
  // Shows page 1.
  void Refresh();

  xView* currentPage() const { return m_pCurrentPage; }
  PageType currentPageType() const { return m_pCurrentPage != nullptr ? m_currentType : 0; }
  CMsgBoxWindow* msgBox() const { return m_pMsgBox; }
  CFeedbackWidget* feedbackWidget() const { return m_pFeedbackWidget; }
  CFeedbackMessageBox* feedbackResultBox() const { return m_pFeedbackMsgBox; }
  SettingsWindow* settingsWindow() const { return m_pSettingsWindow; }
  CFeedbackReport& feedbackReport() { return m_feedbackReport; }

  // ---- xView ----
  // The toolkit's loading, then the native window, the buttons' connections and page 1.
  void loadFromXml(pugi::xml_node element) override;

 private:
  void createNativeWindow();
  int slotOnBtnSettingClick(xSignal* signal, int, void*, int, void*);
  int slotOnBtnCloseClick(xSignal* signal, int, void*, int, void*);
  int slotOnBtnFeedbackClick(xSignal* signal, int, void*, int, void*);
  int slotOnMsgBoxClosed(xSignal* signal, int, void*, int, void*);
  int slotOnFeedbackClosed(xSignal* signal, int, void*, int, void*);
  // (0, result record, 0, null) from the feedback window: the result box.
  int slotOnFeedbackResult(xSignal* signal, int, void* record, int, void*);
  void showFeedbackResult(const FeedbackResult& result);
  // (0, FeedbackReportEnd*, 0, null): to the feedback window when one is open, else straight to
  // the result box.
  int slotOnFeedbackReportEnded(xSignal* signal, int, void* end, int, void*);
  int slotOnFeedbackMsgBoxClosed(xSignal* signal, int, void*, int, void*);
  int slotOnSettingsFeedbackRequest(xSignal* signal, int, void*, int, void*);
  int slotOnSettingsClosed(xSignal* signal, int, void*, int, void*);

  xButton* m_pBtnSetting = nullptr;
  xButton* m_pBtnClose = nullptr;
  CMsgBoxWindow* m_pMsgBox = nullptr;
  xViewGroup* m_pContentPage = nullptr;
  xView* m_pCurrentPage = nullptr;
  PageType m_currentType = 0;
  SettingsWindow* m_pSettingsWindow = nullptr;
  CFeedbackWidget* m_pFeedbackWidget = nullptr;
  CFeedbackMessageBox* m_pFeedbackMsgBox = nullptr;
  xButton* m_pBtnFeedback = nullptr;
  Links m_links;
  CFeedbackReport m_feedbackReport;
};
