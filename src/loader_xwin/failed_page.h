// Page 4, the failed connection: the error code and one to three hints, each a sentence with a
// small drawing (computer, device, USB plug, the host's hotspot). Which hints depends on the error
// code (USB errors, network errors, others), the drawings on the device generation. The hints
// rotate by themselves every 5 seconds and switch with two arrow buttons. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "loader_xwin/content_pages.h"
#include "xwindow/kernel/ximage.h"

class xButton;
class xTextView;

// One picture of a hint drawing: x and y in pixels of the view, y = -1 centred vertically.
struct HintPicture {
  std::string name;
  xImage image;
  int x = 0;
  int y = 0;
};

struct FailHint {
  std::string key;  // with the translation mark
  std::vector<HintPicture> pictures;
};

// Paints its pictures, in order, each at its place and its own size, over the background the
// layout gives.
class CFailImageHintView : public xView {
 public:
  // Copies the list and redraws.
  void SetPictures(const std::vector<HintPicture>& pictures);
  const std::vector<HintPicture>& GetPictures() const { return m_pictures; }

  bool paintContent(xPainter& painter) override;

 private:
  std::vector<HintPicture> m_pictures;
};

// The view class "CFailImageHintView" in the class registry; the view's default id is
// "@FailImageHintView:<address>".
xView* CreateFailImageHintView();
void RegisterFailImageHintView();

class CFailedPage : public CContentPage {
 public:
  // Switching is ignored this long after a change; then the hint stays until the rotation.
  static constexpr int kSwitchLockMs = 100;
  static constexpr int kRotationRestMs = 4900;

  using CContentPage::CContentPage;
  ~CFailedPage() override;

  void loadChildren(pugi::xml_node element) override;
  void Refresh() override;
  // A new positive scale (beyond the epsilon) rebuilds the drawings for it and keeps the hint.
  bool onScaleChanged(float newScale, float oldScale) override;

  int CurrentHintIndex() const { return m_hintIndex; }
  bool IsSwitchEnabled() const { return m_bEnableSwitch; }
  const std::vector<FailHint>& Hints() const { return m_hints; }

 private:
  void BuildHints(int code, float scale);
  void ShowCurrentHint();
  void SwitchHint(int step, const char* what);
  void OnHintTimer(xKernel::xThreadTimer* timer, int phase);
  int OnLeftClick(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int OnRightClick(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int OnClosed(xSignal* signal, int v1, void* p1, int v2, void* p2);

  xTextView* m_pErrorCode = nullptr;
  xTextView* m_pHint = nullptr;
  xButton* m_pSwitchLeft = nullptr;
  xButton* m_pSwitchRight = nullptr;
  CFailImageHintView* m_pHintView = nullptr;
  int m_hintIndex = 0;
  bool m_bEnableSwitch = true;
  std::vector<FailHint> m_hints;
  xKernel::xThreadTimer m_hintTimer;
};

// Which hints an error code gets.
enum class FailHintKind { usb, network, general };
FailHintKind HintKindOfCode(int code);
