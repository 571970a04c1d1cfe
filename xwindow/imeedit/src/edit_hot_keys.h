// The clipboard keys of a focused edit view. They are entered in the work station's hot-key table,
// which matches them only against key presses delivered to our own focused window (modifiers
// exact, the key consumed); the station hands a match on as the UI thread's hot-key signal
// (value 1: the id). Never a system-wide grab.
#pragma once

enum xEditHotKey : int {
  kEditHotKeyCopy = 1,       // Ctrl+C
  kEditHotKeyPaste = 2,      // Ctrl+V
  kEditHotKeySelectAll = 3,  // Ctrl+A
  kEditHotKeyCut = 4,        // Ctrl+X
};

// Enters ids 1 to 4 (Ctrl+C, V, A, X) in the current station's table; false without a started
// station, or when another id already holds one of the combinations.
bool registerEditHotKeys();
// Removes ids 1 to 4 again; nothing without a started station.
void unregisterEditHotKeys();
