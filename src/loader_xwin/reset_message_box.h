// The reset box: asks whether the device should be reset ("Tips", a text, Cancel and Reset). Reset
// emits the reset-confirmed signal and closes the box; Cancel and the close button only close it.
// Layout "Settings/reset_msg_box.xml". UI thread only.
#pragma once

#include <cstdint>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/window/xFrameLayout.h"

class xButton;

class CResetMessageBox : public xFrameLayout, public xKernel::xSlotHandler {
 public:
  static constexpr const char* kLayout = "Settings/reset_msg_box.xml";
  // Top-most (0x1000), pop-up (0x80), toolkit frame (0x20).
  static constexpr unsigned kWindowFlags = 0x10A0;
  static constexpr int kWindowLayer = 20;

  // `masterHandle`: the native window that owns the box.
  explicit CResetMessageBox(std::uintptr_t masterHandle);

  // Loads the layout and makes the native window; false when either failed.
  bool Load();

  xButton* cancelButton() const { return m_pBtnCancel; }
  xButton* resetButton() const { return m_pBtnReset; }
  xButton* closeButton() const { return m_pBtnClose; }

  // Emitted with no values when the user confirms; the box closes right after.
  xSignal m_signalResetConfirmed;

  // ---- xView ----
  // The toolkit's loading, then the buttons.
  void loadChildren(pugi::xml_node element) override;

 private:
  int onCloseClicked(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onResetClicked(xSignal* signal, int v1, void* p1, int v2, void* p2);

  std::uintptr_t m_masterHandle;
  xButton* m_pBtnCancel = nullptr;
  xButton* m_pBtnReset = nullptr;
  xButton* m_pBtnClose = nullptr;
};
