/*
 * Builds the hints that fit a connection error code and shows them one at a time. Refresh reads
 * the code, BuildHints loads the drawings for the scale and device, and ShowCurrentHint puts one
 * sentence with its drawing on the page. Each showing locks switching and starts a single-shot
 * timer that first unlocks and then, after a rest, moves on through SwitchHint, so the rotation
 * keeps itself going. An accepted arrow click takes the same path and restarts the cycle. Refresh
 * does nothing until loadChildren has found the text and drawing views, and closing the page stops
 * the timer.
 */
#include "loader_xwin/failed_page.h"

#include <cmath>

#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/loader_api_seam.h"
#include "loader_xwin/translation.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xWindowManager.h"

namespace {

constexpr const char* kTag = "LOADERUI";

// The timer's two phases after a change.
constexpr int kPhaseUnlock = 1;
constexpr int kPhaseRotate = 2;

// A drawing's place in logical units; y = -1 centres it vertically.
struct PlacedName {
  const char* name;
  int x;
  int y;
};

std::vector<PlacedName> computerPictures(ZRBDeviceType device) {
  std::vector<PlacedName> placed = {
      {"icon_wrong_pc.svg", 35, 15}, {"icon_refresh_line.svg", 86, 116}, {"icon_refresh_line.svg", 271, 116}};
  switch (device) {
    case ZRBDeviceType::third: placed.push_back({"icon_wrong_zrb30_small.svg", 217, 64}); break;
    case ZRBDeviceType::newest: placed.push_back({"icon_wrong_zrb31_small.svg", 217, 64}); break;
    // The first two generations and an unlisted value share this drawing, which has its own
    // offset.
    default: placed.push_back({"icon_wrong_zrb20_small#DPI.png", 215, 70}); break;
  }
  return placed;
}

std::vector<PlacedName> plugInPictures(ZRBDeviceType device) {
  switch (device) {
    case ZRBDeviceType::third:
    case ZRBDeviceType::newest:
      return {{device == ZRBDeviceType::third ? "icon_wrong_zrb30.svg" : "icon_wrong_zrb31.svg", 34, -1},
              {"icon_wrong_insert.svg", 235, -1},
              {"icon_wrong_usb.svg", 270, -1},
              {"icon_wrong_usb_text#DPI.png", 296, 47}};
    default:
      // Beside this drawing the plug parts sit 7 units further left than above: 235, 270 and 296
      // become 228, 263 and 289.
      return {{"icon_wrong_zrb20#DPI.png", 30, -1},
              {"icon_wrong_insert.svg", 228, -1},
              {"icon_wrong_usb.svg", 263, -1},
              {"icon_wrong_usb_text#DPI.png", 289, 47}};
  }
}

int scaledCoordinate(int value, float scale) {
  // The marker -1 must pass unscaled: at scale 2 it would become -2 and count as a real position.
  // Other values are cut to whole pixels, so 35 at 1.5 gives 52.
  return value == -1 ? -1 : static_cast<int>(static_cast<float>(value) * scale);
}

}  // namespace

// The two codes tested by equality lie outside the ranges. The bounds matter: 0x100 is general,
// 0x101 is usb, 0x10100 is already network, and 0x19999 is general again.
FailHintKind HintKindOfCode(int code) {
  if (code == 0x33101 || (code > 0x100 && code < 0x10100)) return FailHintKind::usb;
  if (code == 0x33102 || (code >= 0x10100 && code < 0x19999)) return FailHintKind::network;
  return FailHintKind::general;
}

// ---- CFailImageHintView ----


void CFailImageHintView::SetPictures(const std::vector<HintPicture>& pictures) {
  m_pictures = pictures;
  invalidate();
}

bool CFailImageHintView::paintContent(xPainter& painter) {
  const xRect content = getLocalContentRect();
  for (const HintPicture& picture : m_pictures) {
    // One picture without an image does not keep the others from being drawn.
    if (picture.image.isNull()) continue;
    const int width = picture.image.width();
    const int height = picture.image.height();
    // Centring works inside the content area: a height of 200 with a 120 pixel image starts 40
    // below its top. Any other y is used as it is, without adding the content's top.
    const int top = picture.y == -1 ? content.top + (content.height() - height) / 2 : picture.y;
    xRect place;
    place.setXYWH(picture.x, top, width, height);
    xImage image = picture.image;  // a handle: the painter takes it by reference
    painter.drawImage(place, image);
  }
  return true;
}

xView* CreateFailImageHintView() {
  auto* view = new CFailImageHintView();
  view->m_strId = defaultViewId("FailImageHintView", view);
  return view;
}

void RegisterFailImageHintView() { registerViewClass("CFailImageHintView", &CreateFailImageHintView); }

// ---- CFailedPage ----

CFailedPage::~CFailedPage() { m_hintTimer.stop(); }

void CFailedPage::loadChildren(pugi::xml_node element) {
  CContentPage::loadChildren(element);
  m_pErrorCode = dynamic_cast<xTextView*>(findViewById("txtErrorCode"));
  m_pHint = dynamic_cast<xTextView*>(findViewById("txtHint"));
  m_pSwitchLeft = dynamic_cast<xButton*>(findViewById("btnSwitchLeft"));
  m_pSwitchRight = dynamic_cast<xButton*>(findViewById("btnSwitchRight"));
  m_pHintView = dynamic_cast<CFailImageHintView*>(findViewById("viewImgHint"));
  if (m_pSwitchLeft != nullptr) m_pSwitchLeft->m_signalClicked.connect(this, &CFailedPage::OnLeftClick);
  if (m_pSwitchRight != nullptr) m_pSwitchRight->m_signalClicked.connect(this, &CFailedPage::OnRightClick);
  m_signalClosed.connect(this, &CFailedPage::OnClosed);
}

void CFailedPage::Refresh() {
  if (m_pErrorCode == nullptr || m_pHint == nullptr || m_pHintView == nullptr) return;
  const int code = loaderApi().getConnectErrorCode();
  m_pErrorCode->setText(FormatWithCode("`?Connection to host failed(ErrorCode:%.7x)", code));
  BuildHints(code, getScale(0));
  m_hintIndex = 0;
  ShowCurrentHint();
}

bool CFailedPage::onScaleChanged(float newScale, float oldScale) {
  // Returning here avoids reloading every drawing, and restarting the rotation, for a scale that
  // has not really changed.
  if (newScale <= 0 || std::fabs(newScale - oldScale) <= xScaleEpsilon) return false;
  CContentPage::onScaleChanged(newScale, oldScale);
  // The images were loaded for the old scale, so they are loaded again. m_hintIndex is left alone,
  // which keeps the same hint on show.
  BuildHints(loaderApi().getConnectErrorCode(), newScale);
  ShowCurrentHint();
  return true;
}

void CFailedPage::BuildHints(int code, float scale) {
  m_hints.clear();
  // The old hints are already gone at this point, so without a window manager the list stays empty
  // and ShowCurrentHint leaves the views as they are.
  if (scale <= 0 || m_pHostWinMgr == nullptr) return;
  const ZRBDeviceType device = loaderApi().getDeviceType();
  auto hint = [&](const std::string& key, const std::vector<PlacedName>& placed) {
    FailHint made;
    made.key = key;
    for (const PlacedName& entry : placed) {
      HintPicture picture;
      picture.name = entry.name;
      picture.x = scaledCoordinate(entry.x, scale);
      picture.y = scaledCoordinate(entry.y, scale);
      // The load result is not checked here; paintContent skips a null image.
      m_pHostWinMgr->loadImage(picture.name, picture.image, scale);
      made.pictures.push_back(std::move(picture));
    }
    m_hints.push_back(std::move(made));
  };
  // A USB or network code gives one hint, any other code three, and that count decides whether the
  // arrow buttons are shown.
  switch (HintKindOfCode(code)) {
    case FailHintKind::usb:
      hint("`?conenct fail usb-type tip", computerPictures(device));
      break;
    case FailHintKind::network:
      hint("`?conenct fail net-type tip", plugInPictures(device));
      break;
    case FailHintKind::general:
      hint(loaderApi().isHostNeedWiFiAdapter()
               ? "`?Please enable the host's Wireless AP, or confirm that the wireless adapter is inserted."
               : "`?Please enable the host's Wireless AP.",
           {{"icon_wrong_hotspot.svg", 61, -1}});
      hint("`?Try to plug the Zorbelle into the host to re-pair.", plugInPictures(device));
      hint("`?Try using another Zorbelle or computer.", computerPictures(device));
      break;
  }
}

void CFailedPage::ShowCurrentHint() {
  if (m_pHint != nullptr && m_pHintView != nullptr && !m_hints.empty()) {
    for (xButton* button : {m_pSwitchLeft, m_pSwitchRight}) {
      if (button == nullptr) continue;
      if (m_hints.size() == 1) {
        button->hide(true);
      } else {
        button->show();
      }
    }
    // The index can outlive a longer list: 2 from three general hints is out of range once a
    // rebuild yields a single USB hint, and falls back to 0.
    if (m_hintIndex < 0 || m_hintIndex >= static_cast<int>(m_hints.size())) m_hintIndex = 0;
    const FailHint& hint = m_hints[static_cast<std::size_t>(m_hintIndex)];
    m_pHint->setText(hint.key);
    m_pHintView->SetPictures(hint.pictures);
  }
  // The lock and the timer belong together: only the timer's unlock phase opens switching again,
  // so this runs even when there was no hint to show.
  m_bEnableSwitch = false;
  m_hintTimer.startSingleShotWithValue(kSwitchLockMs, kPhaseUnlock, this, &CFailedPage::OnHintTimer);
}

void CFailedPage::SwitchHint(int step, const char* what) {
  if (!m_bEnableSwitch) {
    loaderTrace('I', kTag, "%s switch button click, bEnableSwicth:%d", what, 0);
    return;
  }
  const int count = static_cast<int>(m_hints.size());
  // The remainder of a negative number is negative in C++, so count is added before the second
  // remainder. With three hints, left from 0 gives -1, then 2; right from 2 gives 3, then 0.
  if (count > 0) m_hintIndex = ((m_hintIndex + step) % count + count) % count;
  ShowCurrentHint();
}

void CFailedPage::OnHintTimer(xKernel::xThreadTimer* /*timer*/, int phase) {
  if (phase == kPhaseUnlock) {
    m_bEnableSwitch = true;
    // The rest starts only after the unlock, so one hint stays for 100 + 4900 = 5000 ms when
    // nobody clicks.
    m_hintTimer.startSingleShotWithValue(kRotationRestMs, kPhaseRotate, this, &CFailedPage::OnHintTimer);
  } else {
    // The unlock phase has already run, so SwitchHint lets this step through, and its
    // ShowCurrentHint starts the timer for the next round.
    SwitchHint(1, "right");
  }
}

int CFailedPage::OnLeftClick(xSignal* /*signal*/, int /*v1*/, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  SwitchHint(-1, "left");
  return 0;
}

int CFailedPage::OnRightClick(xSignal* /*signal*/, int /*v1*/, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  SwitchHint(1, "right");
  return 0;
}

int CFailedPage::OnClosed(xSignal* /*signal*/, int /*v1*/, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  m_signalClosed.disconnect(this, &CFailedPage::OnClosed);
  // Without this the timer would go on rotating hints on a closed page.
  m_hintTimer.stop();
  return 0;
}
