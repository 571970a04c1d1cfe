// Puts the edit view in the view-class registry ("EditTextView"); once is enough.
#pragma once

void registerImeEditClasses();
