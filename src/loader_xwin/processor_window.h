// What the loader message processor needs of the main window: the few operations it drives, so a
// test can record them and the processor never reaches into the window's views.
#pragma once

#include <cstdint>

// A content page number: 1 connecting, 2 firmware upgrading, 3 software loading, 4 connection
// failed with hints, 5 firmware update failed (retry), 6 load failed (retry), 7 firmware upgrade
// question, 8 no software on the host (help), 9 connection failed and reconnecting, 10 load failed
// and reconnecting, 11 firmware update failed and reconnecting, 12 drivers updating.
using PageType = std::int32_t;

class IProcessorWindow {
 public:
  virtual ~IProcessorWindow() = default;

  // Shows that page (asking for the shown one only refreshes it).
  virtual void ShowPage(PageType type) = 0;
  // Hands a percentage to the current page (only the loading page acts on it).
  virtual void SetProgress(int percent) = 0;
  // Closes the main window with its message box and the other windows; ends the process.
  virtual void CloseAll() = 0;
  virtual void Redraw() = 0;
  // Queues the message box (or only brings the window forward, by the processor's state).
  virtual void ShowMsgBoxOnQueue() = 0;
  virtual bool IsLoadPageShown() const = 0;
};
