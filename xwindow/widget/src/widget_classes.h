// The widget classes in the class registries: the views "TextView", "Button", "ImageView",
// "ProgressBar", "RadioButton", "ScrollBar", "AnimationBox", "ListView", "ComboBox" and the
// handlers "CHintTextHandle", "ComboBoxHandler", "ValueHandler".
// Nothing registers itself: the toolkit's set-up (and each test) calls this once or more.
#pragma once

// Idempotent.
void registerWidgetClasses();
