// The application's widgets in the toolkit's class registries, under their class names: the
// drop-down combo box, the edit hint handler, the edit scroll control, the upload waiting view,
// the combo row painter, the multi-line edit with scroll, the hover and tool-tip handlers and the
// tab bar. Layouts name the views without one leading 'x' ("EditScrollCtrl", "TabBar", ...).
#pragma once

// Idempotent; before any layout is loaded.
void RegisterAppWidgetClasses();
