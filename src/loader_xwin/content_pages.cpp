/*
 * Fills the loader's content pages and keeps them up to date. A page picks its layout file by
 * number, and loadChildren then caches the child views by id, with null for those not found.
 * Refresh sets texts and pictures from the page number and the loader's current device type and
 * error code; a language change runs it again, so it has to be repeatable. Thread timers drive the
 * blinking light, the ellipsis and the download polling, and the destructors stop them. Button
 * clicks go out through the page action functions, the desktop helpers or both.
 */
#include "loader_xwin/content_pages.h"

#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/device_pictures.h"
#include "loader_xwin/loader_api_seam.h"
#include "loader_xwin/loader_msg_processor.h"
#include "loader_xwin/page_actions.h"
#include "loader_xwin/page_factory.h"
#include "loader_xwin/translation.h"
#include "xwindow/widget/src/xAnimationBox.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xProgressBar.h"
#include "xwindow/widget/src/xTextView.h"

namespace {

constexpr const char* kTag = "LOADERUI";

// Where the loading pages' ellipsis cycle stands; one for the process, so a new loading page goes on
// from where the last one left it.
int g_ellipsisCounter = 0;

// Null both when the id is missing and when the view found is of another class, so a layout that
// uses the wrong kind of view behaves like one that lacks it. Callers test the cached pointer
// before use.
template <typename Kind>
Kind* findChild(xView* page, const char* id) {
  return dynamic_cast<Kind*>(page->findViewById(id));
}

}  // namespace

const char* PageLayoutFile(PageType type) {
  switch (type) {
    case 1: case 2: case 9: case 10: case 11: case 12: return "page_proceeding.xml";
    case 3: return "page_downloading.xml";
    case 4: return "page_failed.xml";
    case 5: case 6: case 8: return "page_retry.xml";
    case 7: return "page_check_upgrade.xml";
    default: return "";
  }
}

// Collects the conversions of the translation and of the key, in order, and uses the translation
// only when both strings match. A translation holding one "%.7x" passes; one holding "%s" or a
// second '%' differs, and the untranslated key is formatted instead.
std::string FormatWithCode(const char* markedKey, int code) {
  const std::string translated = TranslateText(markedKey);
  auto conversions = [](const std::string& text) {
    std::string found;
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
      // Four characters is the length of "%.7x", the conversion these keys use; substr gives fewer
      // near the end of the text, which then does not match.
      found += text.substr(at, 4);
    }
    return found;
  };
  // Steps over the translation mark, which would otherwise show in the fallback text. The key must
  // therefore begin with the mark.
  const std::string key = markedKey + std::string(kTranslationMark).size();
  const std::string& format = conversions(translated) == conversions(key) ? translated : key;
  return FormatString(format.c_str(), code);
}

// The precision pads with zeros to seven hex digits: 0x33010 reads "0033010".
std::string ErrorCodeLine(int code) { return TranslateText("`?ErrorCode: ") + FormatString("%.7x", code); }

std::string NextEllipsis() {
  static const char* const kCycle[] = {".", "..", "..."};
  // Reads before advancing, so the counter always names the next text. From 2 it returns "..." and
  // wraps to 0; the modulus has to equal the number of entries in kCycle.
  const char* text = kCycle[g_ellipsisCounter];
  g_ellipsisCounter = (g_ellipsisCounter + 1) % 3;
  return text;
}

void ResetEllipsisForTests() { g_ellipsisCounter = 0; }

// ---- CContentPage ----

CContentPage::CContentPage(PageType type) : m_type(type) { ConnectLanguageChanged(this, &CContentPage::OnLanguageChanged); }

// Undoes the language connection made in the constructor and has the factory forget this page.
// Destructors of derived pages run first, so their own timers and animation are stopped by then.
CContentPage::~CContentPage() {
  m_blinkTimer.stop();
  DisconnectLanguageChanged(this, &CContentPage::OnLanguageChanged);
  CPageFactory::GetInstance().Forget(this);
}

// The base call comes first because the lookups need the child views it creates. Derived pages
// keep the same order by calling this version before their own lookups.
void CContentPage::loadChildren(pugi::xml_node element) {
  xFrameLayout::loadChildren(element);
  m_pDeviceImage = findChild<xImageView>(this, "imageZRB20");
  m_pLightBox = findViewById("boxLight");
  // The positions in m_pLights must agree with the index DeviceLightIndex returns, since
  // RefreshDevice compares the two directly.
  m_pLights[0] = findViewById("ImageZRB20Light");
  m_pLights[1] = findViewById("ImageZRB30Light");
  m_pLights[2] = findViewById("ImageZRB31Light");
}

bool CContentPage::LoadLayout() { return loadLayout(PageLayoutFile(m_type)); }

void CContentPage::Refresh() { RefreshDevice(); }

void CContentPage::SetDeviceImage() {
  if (m_pDeviceImage != nullptr) m_pDeviceImage->setSrc(DeviceImageName(loaderApi().getDeviceType()));
}

void CContentPage::RefreshDevice() {
  const ZRBDeviceType device = loaderApi().getDeviceType();
  SetDeviceImage();
  // Only the box is needed for blinking; the timer starts even if one of the lights is missing.
  if (m_pLightBox != nullptr) m_blinkTimer.start(kBlinkIntervalMs, this, &CContentPage::OnBlink);
  if (m_pLights[0] == nullptr || m_pLights[1] == nullptr || m_pLights[2] == nullptr) return;
  // An index outside 0 to 2 matches no light, and the loop then hides all three.
  const int lit = DeviceLightIndex(device);
  for (int index = 0; index < 3; ++index) {
    if (index == lit) {
      m_pLights[index]->show();
    } else {
      m_pLights[index]->hide(true);
    }
  }
}

// Toggles the box and not the single lights, so the light chosen by RefreshDevice stays chosen. At
// 666 ms a tick, a full on and off cycle takes 1332 ms.
void CContentPage::OnBlink(xKernel::xThreadTimer* /*timer*/, int /*value*/) {
  if (m_pLightBox == nullptr) return;
  if (m_pLightBox->isVisible()) {
    m_pLightBox->hide(true);
  } else {
    m_pLightBox->show();
  }
}

int CContentPage::OnLanguageChanged(xSignal* /*signal*/, int /*v1*/, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  // Refresh is virtual, so this one slot renews the texts of the derived pages as well.
  Refresh();
  return 0;
}

// ---- CProceedPage ----

CProceedPage::~CProceedPage() {
  if (m_pAnimation != nullptr) m_pAnimation->stop();
}

void CProceedPage::loadChildren(pugi::xml_node element) {
  CContentPage::loadChildren(element);
  m_pUpgradeImage = findChild<xImageView>(this, "imageUpgrade");
  m_pText = findChild<xTextView>(this, "txtLoading");
  m_pAnimation = findChild<xAnimationBox>(this, "boxAnimation");
}


// Page 1 alone blinks: its box is shown before the base starts the timer, so the first phase is
// the visible one. The other numbers get the device picture with the box hidden and no timer
// started.
void CProceedPage::Refresh() {
  if (m_type == 1) {
    if (m_pLightBox != nullptr) m_pLightBox->show();
    CContentPage::Refresh();
  } else {
    SetDeviceImage();
    if (m_pLightBox != nullptr) m_pLightBox->hide(true);
  }
  // Checked after the picture and light are done, so a layout without these two views still shows
  // the device.
  if (m_pText == nullptr || m_pUpgradeImage == nullptr) return;
  switch (m_type) {
    case 1:
      loaderTrace('I', kTag, "CProceedPage connecting");
      m_pText->setText("`?Connecting to the host...");
      m_pUpgradeImage->hide(false);
      break;
    case 2:
      loaderTrace('I', kTag, "CProceedPage firm upgrading");
      m_pText->setText("`?Firmware updating. It will take about 1 min. Please do not remove the Zorbelle.");
      m_pUpgradeImage->show();
      break;
    case 9:
    case 10:
    case 11: {
      loaderTrace('I', kTag, "CProceedPage connecting");
      const char* key = m_type == 9    ? "`?Connection to host failed(ErrorCode:%.7x), reconnecting"
                        : m_type == 10 ? "`?Load failed(ErrorCode:%.7x), reconnecting"
                                       : "`?Firmware update failed(ErrorCode:%.7x), reconnecting";
      // The code is read at each refresh, so a language change shows the error code current at
      // that moment.
      m_pText->setText(FormatWithCode(key, loaderApi().getConnectErrorCode()));
      m_pUpgradeImage->hide(false);
      break;
    }
    case 12:
      loaderTrace('I', kTag, "CProceedPage driver upgrading");
      // Each sentence is a key of its own, so both are translated before they are joined.
      m_pText->setText(TranslateText("`?Drviers updating now, this will take a while.") + "\n" +
                       TranslateText("`?The software will restart several times. Please don't plug off Zorbelle."));
      m_pUpgradeImage->show();
      break;
    default:
      break;
  }
}

// ---- CLoadPage ----

CLoadPage::~CLoadPage() {
  loaderTrace('I', kTag, "CLoadPage StopEllipsisTimer");
  m_ellipsisTimer.stop();
  loaderTrace('I', kTag, "CLoadPage StopProgressTimer");
  m_progressTimer.stop();
}

// The timers start here and not in Refresh, so a language change does not restart them.
void CLoadPage::loadChildren(pugi::xml_node element) {
  CContentPage::loadChildren(element);
  m_pContent = findChild<xTextView>(this, "txtContent");
  m_pEllipsis = findChild<xTextView>(this, "txtEllipsis");
  m_pProgress = findChild<xProgressBar>(this, "progressBarDownload");
  if (m_pProgress != nullptr && m_pProgress->isVisible()) m_pProgress->setValue(0, false);
  loaderTrace('I', kTag, "CLoadPage StartProgressTimer");
  m_progressTimer.start(kProgressIntervalMs, this, &CLoadPage::OnProgress);
  loaderTrace('I', kTag, "CLoadPage StartEllipsisTimer");
  m_ellipsisTimer.start(kEllipsisIntervalMs, this, &CLoadPage::OnEllipsis);
}

void CLoadPage::SetProgress(int percent) {
  if (m_pProgress != nullptr) m_pProgress->setValue(percent, false);
}

void CLoadPage::OnEllipsis(xKernel::xThreadTimer* /*timer*/, int /*value*/) {
  if (m_pEllipsis == nullptr) {
    m_ellipsisTimer.stop();
    return;
  }
  // The shared counter advances even while the view is hidden; only the drawing is skipped. A full
  // cycle takes three ticks, 1.5 seconds.
  const std::string text = NextEllipsis();
  if (m_pEllipsis->isVisible()) m_pEllipsis->setText(text);
}

// Runs every 20 ms, about 50 times a second, so whatever it calls on the UI thread has to stay
// short.
void CLoadPage::OnProgress(xKernel::xThreadTimer* /*timer*/, int /*value*/) { PageUpdateDownloadProgress(); }

// ---- CRetryPage ----

void CRetryPage::loadChildren(pugi::xml_node element) {
  CContentPage::loadChildren(element);
  m_pText = findChild<xTextView>(this, "txtRetry");
  m_pErrorCode = findChild<xTextView>(this, "txtErrorCode");
  m_pButton = findChild<xButton>(this, "btnRetry");
  m_pVersion = findChild<xTextView>(this, "txtVersion");
  // One slot serves the three retry pages; it tells them apart by m_type when clicked.
  if (m_pButton != nullptr) m_pButton->m_signalClicked.connect(this, &CRetryPage::slotOnBtnReUpdateClick);
}

void CRetryPage::Refresh() {
  CContentPage::Refresh();
  // The texts are set only when all four views exist; the device picture and light are already
  // refreshed by then.
  if (m_pText == nullptr || m_pErrorCode == nullptr || m_pButton == nullptr || m_pVersion == nullptr) return;
  const int code = loaderApi().getConnectErrorCode();
  switch (m_type) {
    case 5:
      loaderTrace('I', kTag, "CRetryPage upgrade");
      m_pText->setText("`?Firmware update failed. Please retry or re-plug the Zorbelle.");
      m_pButton->setText("`?Re-Update");
      break;
    case 6:
      loaderTrace('I', kTag, "CRetryPage download");
      // The disk that is full is the one the application's data lives on; Linux has no drive
      // letter to name, so the plain text stands.
      m_pText->setText(code == 0x33010
                           ? "`?Disk is full. Please release the space and click \"Re-Download\" button"
                           : "`?Load failed. Please retry or re-plug the Zorbelle.");
      m_pButton->setText("`?Re-Download");
      break;
    case 8:
      loaderTrace('I', kTag, "CRetryPage download");
      // Page 8 picks its text by error code: 0x33105 and 0x33001 have their own, and any other
      // code gets the text about no available software.
      if (code == 0x33105) {
        m_pText->setText("`?Load failed. Please contact your administrator or click Help Center to get "
                                "assistance from Quorvane support.");
      } else if (code == 0x33001) {
        m_pText->setText("`?It is not supported by the device firmware version, please contact your "
                                "administrator or click Help Center to get assistance from Quorvane support.");
      } else {
        m_pText->setText("`?The host has no available software. Please contact your administrator or click "
                                "Help Center to get assistance from Quorvane support.");
      }
      m_pButton->setText("`?Help Center");
      break;
    default:
      break;
  }
  // The same numbers as in the switch above. For another number the button and error line are left
  // as they are, and only the version is written.
  if (m_type == 5 || m_type == 6 || m_type == 8) {
    m_pButton->show();
    m_pErrorCode->show();
    m_pErrorCode->setText(ErrorCodeLine(code));
  }
  m_pVersion->setText(TranslateText("`?Version: ") + loaderApi().getVersion());
}

int CRetryPage::slotOnBtnReUpdateClick(xSignal* /*signal*/, int /*v1*/, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  // Without a message processor the click does nothing, on page 8 too.
  if (CLoaderMsgProcessor::FindInstance() == nullptr) return 0;
  switch (m_type) {
    case 5:
      loaderTrace('I', kTag, "CRetryPage slotOnBtnReUpdateClick");
      PageRetryUpdate();
      break;
    case 6:
      loaderTrace('I', kTag, "CRetryPage slotOnBtnReUpdateClick");
      PageRetryDownload();
      break;
    case 8:
      OpenHelpCenter();
      break;
    default:
      break;
  }
  return 0;
}

// ---- CCheckUpgradePage ----

void CCheckUpgradePage::loadChildren(pugi::xml_node element) {
  CContentPage::loadChildren(element);
  m_pContinue = findChild<xButton>(this, "btnContinue");
  m_pUpgrade = findChild<xButton>(this, "btnUpgrade");
  if (m_pContinue != nullptr) m_pContinue->m_signalClicked.connect(this, &CCheckUpgradePage::OnContinueClick);
  if (m_pUpgrade != nullptr) m_pUpgrade->m_signalClicked.connect(this, &CCheckUpgradePage::OnUpgradeClick);
}

int CCheckUpgradePage::OnContinueClick(xSignal* /*signal*/, int /*v1*/, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  // Both answers go to the same request and differ only in the flag: false to continue, true to
  // upgrade.
  PageRequestRomUpdate(false);
  return 0;
}

int CCheckUpgradePage::OnUpgradeClick(xSignal* /*signal*/, int /*v1*/, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  PageRequestRomUpdate(true);
  return 0;
}
