#include "xwindow/imeedit/src/edit_hot_keys.h"

#include "xwindow/platform/native_window.h"
#include "xwindow/window/xWorkStation.h"

namespace {

struct EditHotKeyEntry {
  xEditHotKey id;
  int virtualKey;
};

constexpr EditHotKeyEntry kEditHotKeys[] = {
    {kEditHotKeyCopy, 'C'},
    {kEditHotKeyPaste, 'V'},
    {kEditHotKeySelectAll, 'A'},
    {kEditHotKeyCut, 'X'},
};

}  // namespace

// Fields also live where no station runs (layouts built and tested on their own): without one
// there is no table, and only what reaches the hot-key signal is acted on.
bool registerEditHotKeys() {
  xWorkStation* station = findCurrentStation();
  if (station == nullptr) return false;
  bool all = true;
  for (const EditHotKeyEntry& entry : kEditHotKeys) {
    if (!station->registerHotKey(entry.id, xPlatform::kModControl, entry.virtualKey)) all = false;
  }
  return all;
}

void unregisterEditHotKeys() {
  xWorkStation* station = findCurrentStation();
  if (station == nullptr) return;
  for (const EditHotKeyEntry& entry : kEditHotKeys) station->unregisterHotKey(entry.id);
}
