// The content pages the main window shows, one at a time, by page number (PageType): the base
// with the device picture and its blinking light, the proceeding page (connecting, updating,
// reconnecting, drivers), the loading page with its progress, the retry page (retry or help
// centre) and the firmware question. The failed page (4) lives in failed_page.h; pages are made by
// CPageFactory (page_factory.h).
//
// Every page is a frame layout loaded from its layout file; its texts carry the translation mark
// and are translated when set; a view the layout lacks is skipped. Pages refresh themselves when
// the language changes. UI thread only; the timers are toolkit thread timers.
#pragma once

#include <string>

#include "loader_xwin/processor_window.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/window/xFrameLayout.h"

class xAnimationBox;
class xButton;
class xImageView;
class xProgressBar;
class xTextView;

class CContentPage : public xFrameLayout, public xKernel::xSlotHandler, public xKernel::xTimerHandler {
 public:
  static constexpr int kBlinkIntervalMs = 666;

  explicit CContentPage(PageType type);
  ~CContentPage() override;

  PageType GetPageType() const { return m_type; }

  // After the toolkit's own loading: the page's views by id.
  void loadChildren(pugi::xml_node element) override;
  // Texts and pictures for the page number (again).
  virtual void Refresh();
  // A percentage; only the loading page acts on it.
  virtual void SetProgress(int /*percent*/) {}
  // Loads the page's layout file; false when it does not load.
  virtual bool LoadLayout();

  bool IsBlinking() const { return m_blinkTimer.isActive(); }

 protected:
  // The device picture and the lit light for the loader's device type; the blink timer (re)started.
  void RefreshDevice();
  void SetDeviceImage();

  PageType m_type;
  xImageView* m_pDeviceImage = nullptr;
  xKernel::xThreadTimer m_blinkTimer;
  xView* m_pLightBox = nullptr;
  xView* m_pLights[3] = {nullptr, nullptr, nullptr};  // ZRB20, ZRB30, ZRB31

 private:
  int OnLanguageChanged(xSignal* signal, int v1, void* p1, int v2, void* p2);
  void OnBlink(xKernel::xThreadTimer* timer, int value);
};

// Pages 1, 2, 9, 10, 11 and 12.
class CProceedPage : public CContentPage {
 public:
  using CContentPage::CContentPage;
  ~CProceedPage() override;

  void loadChildren(pugi::xml_node element) override;
  void Refresh() override;

 private:
  xImageView* m_pUpgradeImage = nullptr;
  xTextView* m_pText = nullptr;
  // Looked up as "boxAnimation"; the layout's own animation box runs by itself under another id.
  xAnimationBox* m_pAnimation = nullptr;
};

// Page 3: the download's progress and a running ellipsis.
class CLoadPage : public CContentPage {
 public:
  static constexpr int kEllipsisIntervalMs = 500;
  static constexpr int kProgressIntervalMs = 20;

  using CContentPage::CContentPage;
  ~CLoadPage() override;

  void loadChildren(pugi::xml_node element) override;
  void SetProgress(int percent) override;

  bool IsPolling() const { return m_progressTimer.isActive(); }
  bool IsEllipsisRunning() const { return m_ellipsisTimer.isActive(); }

 private:
  void OnEllipsis(xKernel::xThreadTimer* timer, int value);
  void OnProgress(xKernel::xThreadTimer* timer, int value);

  xTextView* m_pContent = nullptr;
  xTextView* m_pEllipsis = nullptr;
  xProgressBar* m_pProgress = nullptr;
  xKernel::xThreadTimer m_ellipsisTimer;
  xKernel::xThreadTimer m_progressTimer;
};

// Pages 5, 6 and 8: the failure with its code and one button (retry, or the help centre).
class CRetryPage : public CContentPage {
 public:
  using CContentPage::CContentPage;

  void loadChildren(pugi::xml_node element) override;
  void Refresh() override;

 private:
  int slotOnBtnReUpdateClick(xSignal* signal, int v1, void* p1, int v2, void* p2);

  xTextView* m_pText = nullptr;
  xTextView* m_pErrorCode = nullptr;
  xButton* m_pButton = nullptr;
  xTextView* m_pVersion = nullptr;
};

// Page 7: the firmware question.
class CCheckUpgradePage : public CContentPage {
 public:
  using CContentPage::CContentPage;

  void loadChildren(pugi::xml_node element) override;

 private:
  int OnContinueClick(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int OnUpgradeClick(xSignal* signal, int v1, void* p1, int v2, void* p2);

  xButton* m_pContinue = nullptr;
  xButton* m_pUpgrade = nullptr;
};

// The layout file of a page number; "" for a number that makes no page.
const char* PageLayoutFile(PageType type);
// The translation of a marked key with one "%.7x", formatted with the code. A table text whose
// conversions are not the key's falls back to the key, so no table text can make the format read
// what it was not given.
std::string FormatWithCode(const char* markedKey, int code);
// The error-code line: the translated "ErrorCode: " followed by the code in "%.7x".
std::string ErrorCodeLine(int code);
// The next text of the loading pages' ellipsis (".", "..", "...", then again), one cycle for the
// whole process.
std::string NextEllipsis();
void ResetEllipsisForTests();
