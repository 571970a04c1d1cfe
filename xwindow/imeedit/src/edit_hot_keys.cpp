#include "xwindow/imeedit/src/edit_hot_keys.h"

// The work station's hot-key table does not exist in this build yet: the keys are entered there
// once it does. Until then only what reaches the hot-key signal is acted on.
bool registerEditHotKeys() { return false; }

void unregisterEditHotKeys() {}
